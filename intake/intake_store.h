// The station's intake: what is known of each drive before or after it is
// erased, bound by its serial (customer, lot, asset tag, media type and
// intended destination), and the checks of each lot's verification sample.
// Kept in the station's working folder as CR LF CSV files (docs/intake.md),
// each replaced whole and atomically, so a failed write or import leaves the
// rows as they were:
//   kt42r-intake.csv         serial,customer,lot,asset_tag,media,destination
//   kt42r-verifications.csv  lot,serial,verifier,method,result,when
//   kt42r-sample.salt        32 hex digits: the station's part of each lot's seed
// Serials, lots, customers and asset tags match whatever their ASCII letter
// case and blanks at either end.
#pragma once

#include "model/record_codec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r {

inline constexpr const char* INTAKE_FILE = "kt42r-intake.csv";
inline constexpr const char* VERIFICATIONS_FILE = "kt42r-verifications.csv";
inline constexpr const char* SAMPLE_SALT_FILE = "kt42r-sample.salt";

struct IntakeDrive {
    std::string serial;
    std::string customer;
    std::string lot;
    std::string asset_tag;
    MediaType media = MediaType::Unknown;
    std::string destination;
};

// What a check of a sampled drive found.
inline constexpr std::string_view VERIFICATION_RESULTS[] = {"PASS", "FAIL"};

// A second person's check of a sampled drive.
struct SampleVerification {
    std::string lot;
    std::string serial;
    std::string verifier;
    std::string method;
    std::string result;  // "PASS" or "FAIL"
    std::string when;    // "2024-03-08T09:05:07Z" or with an offset
};

struct IntakeStore {
    std::vector<IntakeDrive> drives;  // in the order first given
    std::vector<SampleVerification> verifications;
    std::string salt;  // 32 hex digits; empty: no sample drawn yet

    const IntakeDrive* find(std::string_view serial) const;
    const SampleVerification* verification(std::string_view lot, std::string_view serial) const;
};

// A serial, lot or name as compared: without blanks at either end, ASCII
// letters in lower case.
std::string intake_key(std::string_view text);
// Whether two serials, lots or names are the same.
bool same_key(std::string_view a, std::string_view b);

// Reads the folder's files (missing ones are empty); false with the file,
// its line and what is wrong. Files over 16 MiB are refused.
bool load_intake(const std::string& folder, IntakeStore& store, std::string& error);

// Writes the folder's files, each atomically.
bool save_intake(const std::string& folder, const IntakeStore& store, std::string& error);

// Drives from a CSV text whose first row names the columns, in any order:
// serial (required), customer, lot (or order), asset_tag (or asset, asset
// tag), media (or media type: HDD, SSD, SSHD, unknown or empty) and
// destination; letter case, blanks, '-' and '_' in the names do not count.
// Every row holds one field per column; a serial is given once. false with
// the line of the first fault.
bool parse_intake_drives(std::string_view text, std::vector<IntakeDrive>& drives, std::string& error);

struct IntakeMerge {
    std::size_t added = 0;
    std::size_t replaced = 0;
};
// Puts drives into the store: one with a serial the store has replaces it.
IntakeMerge merge_intake(IntakeStore& store, std::vector<IntakeDrive> drives);

// A search of the intake: empty texts do not filter, the others match the
// whole text (same_key).
struct IntakeFilter {
    std::string customer = {};
    std::string lot = {};
    std::string asset_tag = {};

    bool empty() const { return customer.empty() && lot.empty() && asset_tag.empty(); }
};
std::vector<std::string> matching_serials(const IntakeStore& store, const IntakeFilter& filter);

// One "field=value" edit of a drive (the column names above, serial aside).
bool set_intake_field(IntakeDrive& drive, std::string_view name, std::string_view value, std::string& error);

// A drive as edited by hand (kt42r-intake set, the window's Lot dialog):
// the serial read as an import reads it, the store's drive of that serial
// or a new one, then each FIELD=VALUE edit. false naming the field at
// fault ("serial: ...", "asset_tag: at most 200 bytes").
struct IntakeEdit {
    std::string field;
    std::string value;
};
bool edited_intake_drive(const IntakeStore& store, std::string_view serial, const std::vector<IntakeEdit>& edits,
                         IntakeDrive& drive, std::string& error);

// The UTC seconds of a check's time ("2024-03-08T09:05:07Z" or with an
// offset: "2024-03-08T10:05:07+01:00"); false for any other text.
bool check_time_seconds(std::string_view text, std::int64_t& utc_seconds);
// The time of a check made now, in UTC: "2024-03-08T09:05:07Z".
std::string check_time_now();

// A verification as it would be stored; false naming the field at fault.
bool check_verification(const SampleVerification& v, std::string& error);

}  // namespace kt42r
