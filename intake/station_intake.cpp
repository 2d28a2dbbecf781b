/*
 * Loads a working folder's intake store together with the station's latest per-drive outcomes, and
 * works out which drives are in their lot's verification sample. load_station_intake fills a
 * StationIntake in a fixed order: the store first, then the outcomes, then the set of sampled lot
 * and serial keys. The outcomes and the sample are skipped when the store holds no drives.
 * intake_lookup wraps a shared StationIntake in a closure for the reports, and
 * station_intake_lookup loads the intake and wraps it in one call. certificate_lot builds a lot's
 * summary from the same store and outcomes.
 */
#include "intake/station_intake.h"

#include "logstore/log_database.h"
#include "util/file_io.h"

#include <utility>

namespace kt42r {

namespace {

// The loader and the lookup both build keys here, so the two sides match only while both go
// through this function.
std::string sample_key(std::string_view lot, std::string_view serial)
{
    return intake_key(lot) + "\n" + intake_key(serial);
}

}  // namespace

bool station_outcomes(const std::string& work_dir, DriveOutcomes& outcomes, std::string& error)
{
    // Cleared first, so a missing database or a failed read leaves no outcomes from an earlier
    // call.
    outcomes.clear();
    const std::string database = join_path(work_dir, LOG_DATABASE_DIR);
    // A missing database file is not an error: the result is true with no outcomes.
    return !file_exists(join_path(database, LOG_DATABASE_FILE_NAME)) ||
           station_drive_outcomes(database, outcomes, error);
}

bool load_station_intake(const std::string& work_dir, StationIntake& intake, std::string& error)
{
    // Reset first, so a failure part way through leaves no stale drives, outcomes or sample.
    intake = StationIntake{};
    if (!load_intake(work_dir, intake.store, error))
        return false;
    if (intake.store.drives.empty())
        return true;
    if (!station_outcomes(work_dir, intake.outcomes, error))
        return false;
    // Lots are deduplicated by key, so lot_status runs once per lot. Three drives in lot "A" give
    // one call. Drives with an empty lot are skipped.
    std::set<std::string> lots;
    for (const IntakeDrive& d : intake.store.drives)
        if (!d.lot.empty() && lots.insert(intake_key(d.lot)).second)
            for (const std::string& serial : lot_status(intake.store, d.lot, intake.outcomes).sample)
                intake.sampled.insert(sample_key(d.lot, serial));
    return true;
}

std::string sample_check_text(const SampleVerification* check)
{
    if (!check)
        return "in its lot's verification sample, not checked yet";
    return check->result + ": checked by " + check->verifier + " on " + check->when + " (" + check->method + ")";
}

DriveIntakeLookup intake_lookup(std::shared_ptr<const StationIntake> intake)
{
    // The closure owns the shared intake, so the intake lives as long as any copy of the lookup
    // does.
    return [intake = std::move(intake)](const std::string& serial) {
        const IntakeDrive* d = intake->store.find(serial);
        if (!d)
            return DriveIntake{};
        DriveIntake out{d->customer, d->lot, d->asset_tag, d->destination, d->media, {}};
        // A drive outside its lot's sample keeps an empty sample_check.
        if (intake->sampled.count(sample_key(d->lot, d->serial)))
            out.sample_check = sample_check_text(intake->store.verification(d->lot, d->serial));
        return out;
    };
}

bool station_intake_lookup(const std::string& work_dir, DriveIntakeLookup& lookup, std::string& error)
{
    auto intake = std::make_shared<StationIntake>();
    if (!load_station_intake(work_dir, *intake, error))
        return false;
    // A store without drives yields an empty lookup that callers can test. The result is still
    // true.
    lookup = intake->store.drives.empty() ? DriveIntakeLookup{} : intake_lookup(std::move(intake));
    return true;
}

std::optional<CertificateLot> certificate_lot(const StationIntake& intake, std::string_view lot)
{
    const LotStatus status = lot_status(intake.store, lot, intake.outcomes);
    if (status.drives == 0)
        return std::nullopt;
    CertificateLot out;
    out.name = status.lot;
    out.seed = status.seed;
    out.drives = status.drives;
    out.pass = status.pass;
    out.fail = status.fail;
    out.not_erased = status.not_erased;
    // Customers are joined with ", ", and a name already in the text is not added again. "North",
    // "South", "North" gives "North, South".
    for (const IntakeDrive& d : intake.store.drives)
        if (same_key(d.lot, lot) && !d.customer.empty() && out.customer.find(d.customer) == std::string::npos)
            out.customer += (out.customer.empty() ? "" : ", ") + d.customer;
    for (const std::string& serial : status.sample) {
        const SampleVerification* v = intake.store.verification(lot, serial);
        // A sampled drive with no recorded verification gets only its serial, with the other
        // fields empty.
        out.sample.push_back(v ? CertificateLotCheck{serial, v->verifier, v->method, v->when, v->result}
                               : CertificateLotCheck{serial, {}, {}, {}, {}});
    }
    return out;
}

}  // namespace kt42r
