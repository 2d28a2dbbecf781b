// The words and number formats shown for machine and log data: job names,
// port state names, drive capacities and sizes, and the one-line text of a
// log record. Every display and report takes them from here so that a job or
// a capacity reads the same everywhere. All functions are pure functions of
// their arguments and of the erase name table chosen at start.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/log_record.h"

namespace kt42r {

// The six erase job names (job codes 5 to 9 and 36), entries 1..6 at
// indexes 0..5.
using EraseNames = std::array<const char*, 6>;

extern const EraseNames ERASE_NAMES_DEFAULT;    // any customer code but "00700"
extern const EraseNames ERASE_NAMES_OVERWRITE;  // customer code "00700"

// The table in force, chosen once at start (ERASE_NAMES_DEFAULT until then).
extern EraseNames ERASE_NAMES;

// Fills ERASE_NAMES from the customer code (exact comparison with "00700").
void select_erase_names(std::string_view customer_code);

// The copy family whose runs have a source drive on port 1: COPY,
// COMPARE, COPY+COMPARE.
constexpr bool is_copy_job(int job_code)
{
    return job_code == 1 || job_code == 2 || job_code == 3;
}

// Job name of a job code; any code without a name gives its decimal text.
std::string job_name(int code, const EraseNames& erase_names = ERASE_NAMES);

// Job name used by the job reports: 0 "NOTHING", any unnamed code of 11 or
// more "NULL FUNCTION" (unnamed codes below 11 do not occur: 0..10 are all
// named).
std::string record_job_name(int code, const EraseNames& erase_names = ERASE_NAMES);

// "(+V)" when the job ran with verify (job codes 6, 9, 10, 35 with bit 0 of
// the record's option flags set), else "". Appended directly to a job name.
const char* verify_mark(int job_code, std::uint8_t option_flags);

// Status column text of a port state code.
std::string port_state_name(int code);

// Drive capacity as "466GB", "10.0GB" or "1MB"; "" when the sector size is 0.
std::string capacity_text(std::uint64_t total_sectors, std::uint16_t sector_size);
// The same text appended to out (for writers that build long texts), or
// put at p with CAPACITY_ROOM bytes of room (returns the end).
void append_capacity_text(std::string& out, std::uint64_t total_sectors, std::uint16_t sector_size);
char* put_capacity_text(char* p, std::uint64_t total_sectors, std::uint16_t sector_size);
inline constexpr std::size_t CAPACITY_ROOM = 32;

// Size as "512KB", "1.0MB" or "10.0GB" (sizes and speeds of the job
// reports); " " when the sector size is 0. A speed in sectors per second is
// passed as the sector count.
std::string size_text(std::uint64_t sectors, std::uint16_t sector_size);
void append_size_text(std::string& out, std::uint64_t sectors, std::uint16_t sector_size);
char* put_size_text(char* p, std::uint64_t sectors, std::uint16_t sector_size);  // CAPACITY_ROOM

// Remove trailing spaces, then leading spaces, in place.
void trim_spaces(std::string& text);

// Remove trailing CR and LF characters, in place.
void trim_line_end(std::string& text);

// The text of a fixed-width record field: at most width bytes, up to the
// first NUL, trailing and leading spaces removed.
std::string copy_field_text(const std::uint8_t* field, std::size_t width);
std::string copy_field_text(std::string_view field);
// The same text as a view into the field.
std::string_view copy_field_view(std::string_view field);

// The one-line text of a log record (the port panel's record list). The
// record is a converted copy.
std::string format_record_line(const DuplicatorLogRecord& record);
std::string format_record_line(const ClearLogRecord& record);

}  // namespace kt42r
