/*
 * Reads, checks, edits and writes the station's intake: the drive table, the verification table
 * and the sample salt. Imports and loads pass text through parse_csv, map each header name onto
 * DRIVE_COLUMNS and fill IntakeDrive fields through set_column. Hand edits use set_column too, so
 * an edited value meets the same rules as an imported one. Serials, lots and names are compared
 * through intake_key throughout. load_intake builds a new store and hands it over only when every
 * file reads; save_intake writes in DRIVE_COLUMNS and VERIFICATION_HEADER order, so what it writes
 * reads back through the same parsers.
 */
#include "intake/intake_store.h"

#include "intake/csv_table.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <iterator>
#include <optional>

namespace kt42r {

namespace {

// read_text asks for one byte more than this, so a file of exactly this size is taken and any
// larger one is caught.
constexpr std::size_t MAX_FILE_BYTES = 16 * 1024 * 1024;
// Length a stored salt must have; load_salt refuses any other.
constexpr std::size_t SALT_DIGITS = 32;

// A column name as compared: lower case, without blanks, '-' and '_'.
std::string column_key(std::string_view name)
{
    // Trims first, then drops inner blanks, '-' and '_' as well, so "Asset Tag", "asset-tag" and
    // "ASSET_TAG" all give "assettag".
    std::string key;
    for (char c : trim_blanks(name))
        if (c != ' ' && c != '-' && c != '_')
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// ---- The drive columns -------------------------------------------------

using DriveText = std::string* (*)(IntakeDrive&);

// A column of the drive table; text reaches the IntakeDrive string member the column fills, while
// media, having no string member, is parsed in set_column instead.
struct DriveColumn {
    const char* name;     // as the store writes it
    // Aliases are written already in key form, since drive_column compares them with the header's
    // key without passing them through column_key.
    const char* aliases;  // other names of an import's header, '|' between
    DriveText text;       // null: media
};

// This order is the column order save_intake writes and must match drive_row; serial is the first
// entry, which header_columns and set_intake_field find by address.
const DriveColumn DRIVE_COLUMNS[] = {
    {"serial", "serialnumber", [](IntakeDrive& d) { return &d.serial; }},
    {"customer", "", [](IntakeDrive& d) { return &d.customer; }},
    {"lot", "order", [](IntakeDrive& d) { return &d.lot; }},
    {"asset_tag", "asset", [](IntakeDrive& d) { return &d.asset_tag; }},
    {"media", "mediatype", nullptr},
    {"destination", "", [](IntakeDrive& d) { return &d.destination; }},
};

const DriveColumn* drive_column(std::string_view header)
{
    const std::string key = column_key(header);
    for (const DriveColumn& c : DRIVE_COLUMNS) {
        if (key == column_key(c.name))
            return &c;
        // Walks the '|'-separated aliases; an empty alias string skips the loop.
        for (std::string_view rest = c.aliases; !rest.empty();) {
            // find gives npos after the last alias, which min turns into the remaining size;
            // remove_prefix is capped the same way so the walk ends after the last alias.
            const std::size_t bar = std::min(rest.find('|'), rest.size());
            if (key == rest.substr(0, bar))
                return &c;
            rest.remove_prefix(std::min(bar + 1, rest.size()));
        }
    }
    // A header matching no name or alias gives null, which callers report as unknown.
    return nullptr;
}

bool set_column(IntakeDrive& drive, const DriveColumn& column, std::string_view value, std::string& error)
{
    // Trimmed before the check, so blanks at either end never reach the drive.
    value = trim_blanks(value);
    if (!printable_utf8_line(value)) {
        error = std::string(column.name) + ": UTF-8 text without control characters";
        return false;
    }
    if (column.text) {
        *column.text(drive) = std::string(value);
        return true;
    }
    // An empty media field means Unknown, which is also how drive_row writes Unknown, so a saved
    // table reads back the same.
    if (value.empty()) {
        drive.media = MediaType::Unknown;
        return true;
    }
    if (media_type_named(value, drive.media))
        return true;
    // Only the first 40 bytes of the value appear in the message.
    error = "media: HDD, SSD, SSHD or unknown, not \"" + machine_text(value.substr(0, 40)) + "\"";
    return false;
}

CsvRow drive_row(const IntakeDrive& d)
{
    // Field order follows DRIVE_COLUMNS, matching the header save_intake writes.
    return {d.serial, d.customer, d.lot, d.asset_tag, d.media == MediaType::Unknown ? "" : media_type_name(d.media),
            d.destination};
}

// The columns a header names, in its order; false naming one that is
// unknown, given twice, or a header without serial.
bool header_columns(const CsvRow& header, std::vector<const DriveColumn*>& columns, std::string& error)
{
    columns.clear();
    for (const std::string& name : header) {
        const DriveColumn* c = drive_column(name);
        if (!c) {
            error = "unknown column \"" + machine_text(name.substr(0, 40)) +
                    "\" (serial, customer, lot, asset_tag, media, destination)";
            return false;
        }
        // Duplicates are found by column, not by spelling, so "lot" and "order" in one header
        // count as one column named twice.
        if (std::find(columns.begin(), columns.end(), c) != columns.end()) {
            error = std::string("column ") + c->name + " is named twice";
            return false;
        }
        columns.push_back(c);
    }
    // DRIVE_COLUMNS[0] is serial; an empty header also fails here.
    if (columns.empty() || std::find(columns.begin(), columns.end(), &DRIVE_COLUMNS[0]) == columns.end()) {
        error = "the first row names the columns and one of them is serial";
        return false;
    }
    return true;
}

// ---- The verifications ---------------------------------------------------

const char* const VERIFICATION_HEADER[] = {"lot", "serial", "verifier", "method", "result", "when"};

CsvRow verification_row(const SampleVerification& v)
{
    // Same order as VERIFICATION_HEADER.
    return {v.lot, v.serial, v.verifier, v.method, v.result, v.when};
}

}  // namespace

// "2024-03-08T09:05:07Z" or "2024-03-08T09:05:07+01:00".
bool check_time_seconds(std::string_view t, std::int64_t& utc_seconds)
{
    // digits checks bounds itself, so it returns false rather than reading past a short text.
    const auto digits = [&t](std::size_t at, std::size_t n) {
        return at + n <= t.size() &&
               std::all_of(t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(at + n),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // Reads the two digits at at; used only on positions digits has already checked.
    const auto number = [&t](std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
    // Fixed positions: date in 0-9, 'T' at 10, time in 11-18, zone from 19; a size of at least 20
    // leaves room for one zone byte.
    if (t.size() < 20 || !digits(0, 4) || t[4] != '-' || !digits(5, 2) || t[7] != '-' || !digits(8, 2) ||
        t[10] != 'T' || !digits(11, 2) || t[13] != ':' || !digits(14, 2) || t[16] != ':' || !digits(17, 2))
        return false;
    // Day is 1 to 31 for every month, hour up to 23, minute and second up to 59.
    if (number(5) < 1 || number(5) > 12 || number(8) < 1 || number(8) > 31 || number(11) > 23 ||
        number(14) > 59 || number(17) > 59)
        return false;
    const std::string_view zone = t.substr(19);
    // An offset is exactly six bytes, "+HH:MM" or "-HH:MM", hours up to 14; because of &&,
    // number(20) and number(23) run only after their digits are checked.
    const bool offset = zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(20, 2) && zone[3] == ':' &&
                        digits(23, 2) && number(20) <= 14 && number(23) <= 59;
    if (zone != "Z" && !offset)
        return false;
    LocalTime civil;
    // The four-digit year is read as two pairs: "2024" gives 20*100+24.
    civil.year = number(0) * 100 + number(2);
    civil.month = number(5);
    civil.day = number(8);
    civil.hour = number(11);
    civil.minute = number(14);
    civil.second = number(17);
    // Minutes east of UTC: "+01:00" gives 60, "-05:30" gives -330, "Z" gives 0.
    const int east = offset ? (zone[0] == '-' ? -1 : 1) * (number(20) * 60 + number(23)) : 0;
    // Subtracting the offset gives UTC: 10:05:07+01:00 becomes the seconds of 10:05:07 minus 3600,
    // those of 09:05:07Z.
    utc_seconds = seconds_from_civil(civil) - std::int64_t{east} * 60;
    return true;
}

std::string check_time_now()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const LocalTime t = civil_from_seconds(static_cast<std::int64_t>(now));
    // Always the "Z" form that check_time_seconds accepts.
    return strprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

namespace {

// ---- Files -------------------------------------------------------------

// The file's text; a missing file is an empty text.
bool read_text(const std::string& path, std::string& text, std::string& error)
{
    text.clear();
    // A missing file is not an error: text stays empty and callers treat it as holding no rows.
    if (!file_exists(path))
        return true;
    std::vector<std::uint8_t> bytes;
    // Reading up to one byte past the limit tells a file over 16 MiB from one of exactly 16 MiB.
    if (!read_whole_file(path, bytes, MAX_FILE_BYTES + 1) || bytes.size() > MAX_FILE_BYTES) {
        error = path + ": cannot be read (or is over 16 MiB)";
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool load_verifications(const std::string& path, std::vector<SampleVerification>& out, std::string& error)
{
    std::string text;
    std::vector<CsvRow> rows;
    std::vector<std::size_t> lines;
    if (!read_text(path, text, error))
        return false;
    // lines receives each row's starting line, so faults below can name it.
    if (!parse_csv(text, rows, error, {}, &lines)) {
        error = path + ": " + error;
        return false;
    }
    // out is cleared only after the text parsed; an empty file gives no rows and an empty out.
    out.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CsvRow& r = rows[i];
        std::string why;
        // Row 0 must be the header as VERIFICATION_HEADER spells it; later rows must hold six
        // fields and pass check_verification.
        if (i == 0 && !std::equal(r.begin(), r.end(), std::begin(VERIFICATION_HEADER), std::end(VERIFICATION_HEADER)))
            why = "the first row is not lot,serial,verifier,method,result,when";
        else if (i > 0 && r.size() != std::size(VERIFICATION_HEADER))
            why = std::to_string(r.size()) + " fields, not 6";
        else if (i > 0) {
            SampleVerification v{r[0], r[1], r[2], r[3], r[4], r[5]};
            if (check_verification(v, why))
                out.push_back(std::move(v));
        }
        // The first faulty row ends the load; out then holds only the rows accepted before it.
        if (!why.empty()) {
            error = path + ": line " + std::to_string(lines[i]) + ": " + why;
            return false;
        }
    }
    return true;
}

bool load_salt(const std::string& path, std::string& salt, std::string& error)
{
    std::string text;
    if (!read_text(path, text, error))
        return false;
    const std::string_view line = strip_line_end(text);
    const bool hex = std::all_of(line.begin(), line.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    // An empty file is accepted and leaves the salt empty; otherwise the line must be 32
    // lower-case hex digits with at most two bytes after it, room for CR LF.
    if (!text.empty() && (line.size() != SALT_DIGITS || !hex || text.size() > line.size() + 2)) {
        error = path + ": not 32 hex digits and a line end";
        return false;
    }
    salt = std::string(line);
    return true;
}

bool write_text(const std::string& path, const std::string& text, std::string& error)
{
    // write_file_atomic replaces the file whole, so a failed write leaves the old contents.
    if (write_file_atomic(path, text.data(), text.size()))
        return true;
    error = "cannot write " + path;
    return false;
}

}  // namespace

std::string intake_key(std::string_view text)
{
    // Unlike column_key, inner blanks, '-' and '_' stay: "AB-1 " and "ab-1" match, "AB 1" and
    // "AB1" do not.
    std::string key(trim_blanks(text));
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

bool same_key(std::string_view a, std::string_view b)
{
    return intake_key(a) == intake_key(b);
}

const IntakeDrive* IntakeStore::find(std::string_view serial) const
{
    // Linear search; the first drive whose serial matches is returned.
    for (const IntakeDrive& d : drives)
        if (same_key(d.serial, serial))
            return &d;
    return nullptr;
}

const SampleVerification* IntakeStore::verification(std::string_view lot, std::string_view serial) const
{
    // Both lot and serial must match; the first such verification is returned.
    for (const SampleVerification& v : verifications)
        if (same_key(v.lot, lot) && same_key(v.serial, serial))
            return &v;
    return nullptr;
}

bool parse_intake_drives(std::string_view text, std::vector<IntakeDrive>& drives, std::string& error)
{
    std::vector<CsvRow> rows;
    std::vector<std::size_t> lines;
    // drives is cleared first, so a failure leaves it empty.
    drives.clear();
    if (!parse_csv(text, rows, error, {}, &lines))
        return false;
    std::vector<const DriveColumn*> columns;
    if (rows.empty() || !header_columns(rows[0], columns, error)) {
        error = "line 1: " + (rows.empty() ? std::string("no header row") : error);
        return false;
    }
    for (std::size_t i = 1; i < rows.size(); ++i) {
        IntakeDrive d;
        // A row with the wrong field count stops before any field is set.
        if (rows[i].size() != columns.size())
            error = std::to_string(rows[i].size()) + " fields, the header names " + std::to_string(columns.size());
        // Each step runs only while error is empty, so the first fault of a row is the one
        // reported; set_column signals its fault through error.
        for (std::size_t c = 0; error.empty() && c < columns.size(); ++c)
            set_column(d, *columns[c], rows[i][c], error);
        if (error.empty() && d.serial.empty())
            error = "no serial";
        // drives[k] came from rows[k+1], row 0 being the header, so lines[k+1] is the serial's
        // first line: a repeat in rows[3] of drives[0] names the line of rows[1].
        for (std::size_t k = 0; error.empty() && k < drives.size(); ++k)
            if (same_key(drives[k].serial, d.serial))
                error = "serial \"" + d.serial + "\" is given again (first on line " + std::to_string(lines[k + 1]) + ")";
        if (!error.empty()) {
            error = "line " + std::to_string(lines[i]) + ": " + error;
            // A failure returns no drives, never part of the table.
            drives.clear();
            return false;
        }
        drives.push_back(std::move(d));
    }
    return true;
}

std::vector<std::string> matching_serials(const IntakeStore& store, const IntakeFilter& filter)
{
    // An empty wanted text matches every drive; others must equal the held text through same_key,
    // whole text only.
    const auto matches = [](const std::string& held, const std::string& wanted) {
        return wanted.empty() || same_key(held, wanted);
    };
    std::vector<std::string> serials;
    for (const IntakeDrive& d : store.drives)
        if (matches(d.customer, filter.customer) && matches(d.lot, filter.lot) && matches(d.asset_tag, filter.asset_tag))
            serials.push_back(d.serial);
    return serials;
}

IntakeMerge merge_intake(IntakeStore& store, std::vector<IntakeDrive> drives)
{
    IntakeMerge m;
    for (IntakeDrive& d : drives) {
        const auto same = std::find_if(store.drives.begin(), store.drives.end(),
                                       [&d](const IntakeDrive& held) { return same_key(held.serial, d.serial); });
        if (same != store.drives.end()) {
            *same = std::move(d);
            ++m.replaced;
        } else {
            // A serial given twice among drives is added once and then replaced, counting one
            // added and one replaced.
            store.drives.push_back(std::move(d));
            ++m.added;
        }
    }
    return m;
}

bool set_intake_field(IntakeDrive& drive, std::string_view name, std::string_view value, std::string& error)
{
    const DriveColumn* c = drive_column(name);
    // Serial and its alias are refused, so an edit never changes a drive's serial.
    if (!c || c == &DRIVE_COLUMNS[0]) {
        error = "unknown field \"" + machine_text(name.substr(0, 40)) +
                "\" (customer, lot, asset_tag, media, destination)";
        return false;
    }
    // Checked on the value before set_column trims it, against the same per-field limit the CSV
    // reader uses by default.
    if (value.size() > CsvLimits{}.max_field_bytes) {
        error = std::string(c->name) + ": at most 200 bytes";
        return false;
    }
    return set_column(drive, *c, value, error);
}

bool edited_intake_drive(const IntakeStore& store, std::string_view serial, const std::vector<IntakeEdit>& edits,
                         IntakeDrive& drive, std::string& error)
{
    std::vector<IntakeDrive> given;
    // The serial goes through a one-row table so it meets the import's rules, csv_line quoting it
    // where needed; an empty serial yields a blank line, which parse_csv skips, leaving given
    // empty.
    if (!parse_intake_drives("serial\r\n" + csv_line({std::string(serial)}), given, error) || given.empty()) {
        // Without the line of the one-row table it was read as.
        const std::string why = error.empty() || error.ends_with(": no serial")
                                    ? "empty"
                                    : error.substr(std::min(error.find(": ") + 2, error.size()));
        error = why.starts_with("serial: ") ? why : "serial: " + why;
        return false;
    }
    const IntakeDrive* held = store.find(given[0].serial);
    // A held drive is copied so edits start from its stored fields and its serial spelling;
    // otherwise the drive starts with only the given serial.
    drive = held ? *held : given[0];
    // Edits run in order, so a later edit of the same field wins; a failing edit returns with
    // drive partly edited.
    for (const IntakeEdit& e : edits)
        if (!set_intake_field(drive, e.field, e.value, error))
            return false;
    return true;
}

bool check_verification(const SampleVerification& v, std::string& error)
{
    // The four text fields must be non-blank once trimmed, printable and within the field limit;
    // the stored text keeps its outer blanks.
    const std::pair<const char*, const std::string*> needed[] = {
        {"lot", &v.lot}, {"serial", &v.serial}, {"verifier", &v.verifier}, {"method", &v.method}};
    for (const auto& [name, text] : needed)
        if (trim_blanks(*text).empty() || !printable_utf8_line(*text) || text->size() > CsvLimits{}.max_field_bytes) {
            error = std::string(name) + ": at most 200 bytes of UTF-8 text without control characters, not empty";
            return false;
        }
    // An exact match, so "pass" is refused.
    if (std::find(std::begin(VERIFICATION_RESULTS), std::end(VERIFICATION_RESULTS), v.result) ==
        std::end(VERIFICATION_RESULTS)) {
        error = "result: PASS or FAIL";
        return false;
    }
    // The seconds only prove the text parses; the text itself is what is stored.
    std::int64_t seconds = 0;
    if (!check_time_seconds(v.when, seconds)) {
        error = "when: YYYY-MM-DDTHH:MM:SS and Z or an offset (+HH:MM)";
        return false;
    }
    return true;
}

bool load_intake(const std::string& folder, IntakeStore& store, std::string& error)
{
    const std::string drives_path = join_path(folder, INTAKE_FILE);
    std::string text;
    // All three files load into a fresh store, moved over only when every one reads, so a failure
    // leaves the caller's store as it was.
    IntakeStore loaded;
    if (!read_text(drives_path, text, error))
        return false;
    // A missing or empty drives file gives no drives without parsing.
    if (!text.empty() && !parse_intake_drives(text, loaded.drives, error)) {
        error = drives_path + ": " + error;
        return false;
    }
    // These two loaders prefix their errors with their own path.
    if (!load_verifications(join_path(folder, VERIFICATIONS_FILE), loaded.verifications, error) ||
        !load_salt(join_path(folder, SAMPLE_SALT_FILE), loaded.salt, error))
        return false;
    store = std::move(loaded);
    return true;
}

bool save_intake(const std::string& folder, const IntakeStore& store, std::string& error)
{
    std::string drives;
    // The header comes from DRIVE_COLUMNS' names, in the order drive_row writes fields.
    for (const DriveColumn& c : DRIVE_COLUMNS)
        drives += std::string(drives.empty() ? "" : ",") + c.name;
    drives += "\r\n";
    for (const IntakeDrive& d : store.drives)
        drives += csv_line(drive_row(d));
    std::string checks = csv_line(CsvRow(std::begin(VERIFICATION_HEADER), std::end(VERIFICATION_HEADER)));
    for (const SampleVerification& v : store.verifications)
        checks += csv_line(verification_row(v));
    // Files are written in turn; a failure stops before the later ones, and those already written
    // stay replaced.
    if (!write_text(join_path(folder, INTAKE_FILE), drives, error) ||
        !write_text(join_path(folder, VERIFICATIONS_FILE), checks, error))
        return false;
    // An empty salt writes nothing, so a salt file on disk is left as it is.
    return store.salt.empty() || write_text(join_path(folder, SAMPLE_SALT_FILE), store.salt + "\r\n", error);
}

}  // namespace kt42r
