// What the drive search asks of central's records table, decided without a
// database: the form's fields read and checked, the one parameterised
// statement they make (every value a parameter, every condition one an
// index of central's schema serves).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r::portal {

// A decimal number of 32 bits and nothing else (no sign, no blanks).
bool parse_u32(std::string_view text, std::uint32_t& value);

// A day "YYYY-MM-DD" of 2000 to 2255 (the years a record's date can
// hold); false with "The <what> date is not a date (YYYY-MM-DD).".
bool parse_day(const std::string& text, std::string& error, const char* what);

enum class ResultFilter { Any, Pass, Fail };

// The search form. serial and model match from their start; station and
// machine match whole; from and to ("YYYY-MM-DD") take whole days;
// customer, lot and asset match the drive's intake, the whole text
// (letter case and outer blanks aside).
struct DriveFilter {
    std::string serial, model, station, machine;
    std::string from, to;
    ResultFilter result = ResultFilter::Any;
    std::string customer, lot, asset;
    // Who asks: nullopt sees every drive; otherwise only drives whose
    // intake binds them to one of these customers (intake_key form).
    std::optional<std::vector<std::string>> scope = std::nullopt;

    // True when nothing narrows the search: then nothing is searched.
    bool empty() const;
};

// Reads the form through field (a missing field reads ""). False with a
// message an operator can act on for a value out of range.
bool parse_drive_filter(const std::function<std::string(const char*)>& field, DriveFilter& out,
                        std::string& error);

// The most rows one search shows.
inline constexpr int SEARCH_LIMIT = 200;

struct SqlQuery {
    std::string sql;
    std::vector<std::string> params;
};

// Columns: machine_id, generation, record_no, station, received_at (text,
// whole seconds), the record's 256 bytes in hex, the machine's kind (""
// when unknown); newest start first.
SqlQuery drive_search_query(const DriveFilter& filter, int limit = SEARCH_LIMIT);
// One record's place in the API's drive order (record_no as stored).
struct DriveKey {
    std::string machine_id;
    std::uint32_t generation = 1;
    std::uint32_t record_no = 0;
};
// The same columns in the order of central's key (machine, generation,
// number), after the key given (nullptr: from the start): a page of the
// API's drive list reads on from where the last one ended, through the
// key's index, never skipping over rows it has shown.
SqlQuery drive_page_query(const DriveFilter& filter, const DriveKey* after, int limit);
// The same columns of one record (record_no as stored), within scope
// (DriveFilter::scope).
SqlQuery drive_record_query(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no,
                            const std::optional<std::vector<std::string>>& scope = std::nullopt);

// The same columns of every record of the drives with these serials (as
// the intake holds them; intake_drives.record_serial's form).
SqlQuery drive_serials_query(const std::vector<std::string>& serials);

// The condition that a record r's drive is bound at intake to one of the
// customers (intake_key form) whose text[] parameter is $n.
std::string in_scope_sql(std::size_t n);

// A LIKE pattern matching text at the start, its wildcards escaped.
std::string like_prefix(std::string_view text);

}  // namespace kt42r::portal
