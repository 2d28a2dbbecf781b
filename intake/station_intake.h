// The intake as the reports read it: the working folder's store together
// with what the station's logs say of each drive, so that a drive's page
// and JSON record carry its customer, lot, asset tag, media type,
// destination and, for a drive of its lot's sample, the second check.
#pragma once

#include "intake/intake_store.h"
#include "intake/lot_sample.h"
#include "reports/certificate.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kt42r {

struct StationIntake {
    IntakeStore store;
    DriveOutcomes outcomes;
    // "lot LF serial" (intake_key of both) of every sampled drive.
    std::set<std::string> sampled;
};

// The latest record of each drive on work_dir's erasers (none without a
// database).
bool station_outcomes(const std::string& work_dir, DriveOutcomes& outcomes, std::string& error);

// The store of work_dir and the logs of work_dir/DATABASE. A folder
// without a store gives an empty intake, and one without a database
// drives that were never erased.
bool load_station_intake(const std::string& work_dir, StationIntake& intake, std::string& error);

// The lookup the certificates and the JSON export ask.
DriveIntakeLookup intake_lookup(std::shared_ptr<const StationIntake> intake);

// The lookup of work_dir's intake as it stands (empty without drives);
// false with the reason when it cannot be read.
bool station_intake_lookup(const std::string& work_dir, DriveIntakeLookup& lookup, std::string& error);

// The page's words for a sampled drive's check (null: not checked yet).
std::string sample_check_text(const SampleVerification* check);

// The lot's figures and sample for its summary page; nullopt when no drive
// is bound to the lot.
std::optional<CertificateLot> certificate_lot(const StationIntake& intake, std::string_view lot);

}  // namespace kt42r
