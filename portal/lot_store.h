// Lots and customers as the stations' intake on central has them
// (central/intake_sync.h), for the lot, customers and drive pages and the
// API: each lot's drives with their latest eraser record on central, the
// lot's figures by the intake's own rule (intake/lot_sample.h), the sample
// the station drew and each drive's latest check, the station's or one
// recorded in the portal. Every read takes who asks: a scope of
// customers sees only its own customers' drives, and a lot none of whose
// drives it may see is not there.
#pragma once

#include "central/pg_connection.h"
#include "intake/lot_sample.h"
#include "portal/drive_store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r::portal {

using Scope = std::optional<std::vector<std::string>>;

// The longest lot name a page or call asks for (the intake's field limit).
inline constexpr std::size_t LOT_NAME_MAX = 200;

// Where a check of a sampled drive was recorded.
inline constexpr const char* PORTAL_CHECK_PLACE = "portal";
std::string station_check_place(const std::string& station);

// A drive's intake as one station sent it, and its lot's check: the
// latest of the station's and the portal's (portal_verifications).
struct DriveIntakeRow {
    std::string station, serial, customer, lot, asset_tag, media, destination;
    bool sampled = false;
    std::optional<SampleVerification> check;
    std::string recorded;  // where check was recorded: "station NAME" or "portal"
    std::string note;      // a portal check's note
};

struct LotDrive {
    DriveIntakeRow intake;
    std::optional<DriveRecord> latest;  // its latest eraser record on central
};

struct LotView {
    std::string lot;  // as the intake writes it
    std::string seed;  // the sample's, as the station drew it
    std::vector<std::string> customers;
    std::vector<LotDrive> drives;  // by serial
    LotStatus figures;             // drives, pass, fail, not_erased
    std::vector<std::string> sample;  // serials in draw order

    // The drive of a serial (as intake compares it); null when none.
    const LotDrive* drive(std::string_view serial) const;
};

struct LotRow {
    std::string lot, lot_key;
    std::vector<std::string> customers;
    std::size_t drives = 0;
};

class LotReader {
public:
    explicit LotReader(central::PgConnection& db) : db_(db) {}

    // found false when no drive of the lot is in scope.
    bool read(const std::string& lot, const Scope& scope, LotView& out, bool& found);
    // Up to limit lots after the key given ("": from the start), by key.
    bool list(const Scope& scope, const std::string& after_key, int limit, std::vector<LotRow>& out);
    // The intake of a record's drive (its serial as the record shows
    // it); none when no station bound it.
    bool drive_intake(const std::string& serial, std::optional<DriveIntakeRow>& out);

    const std::string& error() const { return db_.error(); }

private:
    bool intake_rows(const std::string& where, const std::vector<std::string>& params,
                     std::vector<DriveIntakeRow>& out);
    bool latest_records(LotView& view);

    central::PgConnection& db_;
};

// The lot page's and the API's link of a lot (path: another of its pages).
std::string lot_link(const std::string& lot, const char* path = "/lot");

}  // namespace kt42r::portal
