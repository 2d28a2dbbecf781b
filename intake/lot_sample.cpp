/*
 * Gathers each drive's latest eraser outcome from the station's log database and draws each lot's
 * verification sample from those outcomes and the intake store. station_drive_outcomes walks the
 * database's used slots, reads each clear-layout machine's log data file and folds every record
 * into a map keyed by intake_key of the serial. lot_status counts a lot's drives as passed, failed
 * or not erased against that map and hands the passed serials to draw_sample, whose order depends
 * only on the seed made from the salt and lot name. The salt must exist first, which
 * save_intake_salted ensures.
 */
#include "intake/lot_sample.h"

#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "model/machine_kind.h"
#include "util/file_io.h"
#include "util/hex.h"
#include "util/sha256.h"
#include "util/text.h"

#include <algorithm>
#include <random>

namespace kt42r {

namespace {

std::string sha256_of(std::string_view text)
{
    return sha256_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void note_records(const MachineInfo& info, const LogDataRecords& records, DriveOutcomes& outcomes)
{
    const std::string machine_id = machine_text(info.machine_id());
    for (std::size_t i = 0; i < records.count; ++i)
        note_drive_outcome(decode_record(RecordLayout::Clear, records.record(i)), machine_id, outcomes);
}

}  // namespace

void note_drive_outcome(const RecordSummary& s, const std::string& machine_id, DriveOutcomes& outcomes)
{
    // A record without a serial cannot be bound to an intake drive and is skipped.
    if (s.serial.empty())
        return;
    // record_no + 1 gives the number as printed.
    DriveOutcome o{s.passed, summary_time_text(s), machine_id, s.record_no + 1, s.serial};
    auto [at, added] = outcomes.try_emplace(intake_key(s.serial), o);
    // The later start text wins, and on equal text the record noted last; an undated record's
    // empty text sorts before any date, so a dated record replaces it.
    if (!added && at->second.started <= o.started)
        at->second = std::move(o);
}

std::string new_sample_salt()
{
    std::random_device random;
    std::string salt;
    // Each value from the random source yields up to eight hex digits, four bits apiece, until 32
    // are made.
    while (salt.size() < 32) {
        const unsigned v = random();
        for (int k = 0; k < 8 && salt.size() < 32; ++k)
            salt += hex_char(v >> (4 * k));
    }
    return salt;
}

bool save_intake_salted(const std::string& folder, IntakeStore& store, std::string& error)
{
    // The salt is made only once; a store holding one keeps it, so earlier seeds stay the same.
    if (store.salt.empty())
        store.salt = new_sample_salt();
    return save_intake(folder, store, error);
}

std::string lot_seed(std::string_view salt, std::string_view lot)
{
    // intake_key makes the seed ignore letter case and outer blanks of the lot name.
    return sha256_of(std::string(salt) + "\n" + intake_key(lot)).substr(0, 16);
}

std::size_t sample_size(std::size_t pass_drives)
{
    // 21 passes give (105+99)/100 = 2, 20 passes give 199/100 = 1; max keeps at least one.
    return pass_drives == 0 ? 0 : std::max<std::size_t>(1, (pass_drives * SAMPLE_PERCENT + 99) / 100);
}

std::vector<std::string> draw_sample(std::string_view seed, std::vector<std::string> pass_serials)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    for (std::string& serial : pass_serials)
        keyed.emplace_back(sha256_of(std::string(seed) + "\n" + serial), std::move(serial));
    // Pairs sort by hash hex first, then by serial on equal hashes.
    std::sort(keyed.begin(), keyed.end());
    // Only shrinks: sample_size never exceeds its count.
    keyed.resize(sample_size(keyed.size()));
    std::vector<std::string> sample;
    for (auto& k : keyed)
        sample.push_back(std::move(k.second));
    return sample;
}

bool station_drive_outcomes(const std::string& database_folder, DriveOutcomes& outcomes, std::string& error)
{
    // Cleared first; on failure outcomes keeps what was read before it.
    outcomes.clear();
    const std::string db_path = join_path(database_folder, LOG_DATABASE_FILE_NAME);
    LogDatabase db;
    if (const int code = db.open_database(db_path); code != 0) {
        error = db_path + ": " + database_error_text(code);
        return false;
    }
    for (int i = 0; i < db.slot_count(); ++i) {
        if (!db.slot_used(i))
            continue;
        const MachineInfo info = db.slot_record(i);
        if (machine_traits(info.deviceType()).records != RecordLayout::Clear)
            continue;
        const std::string path = logdata_file_path(database_folder, info.machine_id());
        LogDataRecords records;
        const int code = read_logdata_file(path, records);
        if (code == 1)
            continue;  // a machine that has stored nothing yet
        if (code != 0) {
            error = path + ": " + database_error_text(code);
            return false;
        }
        note_records(info, records, outcomes);
    }
    return true;
}

LotStatus lot_status(const IntakeStore& store, std::string_view lot, const DriveOutcomes& outcomes)
{
    LotStatus status;
    // The trimmed argument stands until a stored drive supplies its own spelling.
    status.lot = std::string(trim_blanks(lot));
    // lot_seed keys the name, so the given spelling gives the same seed as the stored one.
    status.seed = lot_seed(store.salt, status.lot);
    std::vector<std::string> passed;
    for (const IntakeDrive& d : store.drives) {
        if (!same_key(d.lot, lot))
            continue;
        if (status.drives++ == 0)
            status.lot = std::string(trim_blanks(d.lot));  // the name as stored
        // Looked up by intake_key, the key note_drive_outcome stores under.
        const auto found = outcomes.find(intake_key(d.serial));
        if (found == outcomes.end())
            ++status.not_erased;
        else if (found->second.passed)
            passed.push_back(d.serial);
        else
            ++status.fail;
    }
    status.pass = passed.size();
    status.sample = draw_sample(status.seed, std::move(passed));
    return status;
}

}  // namespace kt42r
