// What a job log record says, decoded once for every output: the page's
// record list, the text report, CSV, XML, JSON, the certificates, the
// search index, central's columns and kt42r-find all take their words
// from here, so one drive reads the same wherever it is looked up.
//
// Per record layout (RecordLayout, named by the kind's MachineTraits)
// decode_record turns the 256 stored bytes into a RecordSummary. It is the
// one switch over the layouts for decoding: a new layout is an enumerator,
// a row of MACHINE_KINDS and one case here (the compiler names the switch).
//
// The words (docs/reports.md, "Result words" and "Erase methods"):
//   result_word      the one table of result words, per layout and code
//   record_job_text  the record's job: the record's own name for job code
//                    50, else job_name with the verify mark
//   record_end       the end time as the reports compute it
//   machine_text     a text from a machine as every output shows it
#pragma once

#include "model/log_record.h"
#include "model/machine_kind.h"
#include "model/report_date.h"
#include "model/vocabulary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r {

// The result word of a result code (the table in docs/reports.md). Outputs
// that tell only pass from fail ("PASS     " of the record list, XML) use
// result_passes.
const char* result_word(RecordLayout layout, std::uint8_t result);
inline constexpr std::uint8_t PASS_RESULT_CODE = 0;
constexpr bool result_passes(std::uint8_t result)
{
    return result == PASS_RESULT_CODE;
}
// "PASS" or "FAIL": the two words of the record list and XML.
constexpr const char* pass_fail_word(std::uint8_t result)
{
    return result_passes(result) ? "PASS" : "FAIL";
}

// The record's job as the record list names it: the record's own 32-byte
// name for job code 50 (raw bytes, trimmed), else job_name and the verify
// mark, with the erase names given (those in force unless told).
std::string record_job_text(int job_code, std::uint8_t option_flags, std::string_view own_name,
                            const EraseNames& erase_names = ERASE_NAMES);

// When a job that started at start and took job_ms ended, as the reports
// of the layout compute it: a duplicator's job block adds ms / 1000 + 1
// seconds, an eraser's HDD Clear Record ms / 1000 rounded up.
RecordDate record_end(RecordLayout layout, const RecordDate& start, std::uint32_t job_ms);

// A date the calendar has (month 1..12, the month's days, time of day in
// range), read as the reports read it: year byte plus 2000.
bool record_date_valid(const RecordDate& date);
// "2024-03-08 09:05:07".
std::string record_date_text(const RecordDate& date);

// A text from a machine as every output shows and searches it: printable
// ASCII and valid UTF-8 unchanged, a backslash as "\\", every other byte
// (control characters, broken UTF-8) as "\xHH". No two byte strings give
// the same text.
std::string machine_text(std::string_view bytes);
// A record field shown: read as copy_field_text reads it, then machine_text.
std::string field_text(std::string_view field);

// What a drive stores its data on. A hybrid drive has both magnetic and
// flash media.
enum class MediaType { Unknown, Hdd, Ssd, Hybrid };

// "HDD", "SSD", "SSHD", "unknown".
const char* media_type_name(MediaType media);
// The media type of one of those names, any letter case; false for any
// other text.
bool media_type_named(std::string_view name, MediaType& media);

// The sanitization categories of IEEE 2883-2022 that a machine's job can
// reach (Destruct is physical and never a job).
enum class SanitizeCategory { None, Clear, Purge };

// An erase method as far as its definition says (docs/reports.md, "Category
// table"): overwrite passes the method's name gives (0: not recorded), the
// data of each pass, whether the machine reads the drive back, the IEEE
// 2883 technique on the machine's ATA ports (nullptr: no claim) and the
// category it reaches when it passes on each kind of media.
struct EraseMethod {
    int passes = 0;
    const char* pattern = nullptr;  // nullptr: the method fixes none
    bool compare_pass = false;
    const char* technique = nullptr;
    SanitizeCategory on_hdd = SanitizeCategory::None;
    SanitizeCategory on_ssd = SanitizeCategory::None;
};
EraseMethod erase_method(int job_code);

// The category a passed job reaches on a drive of the media type: a hybrid
// drive gets the lower of the two, and a drive whose media type is unknown
// the lower of the two but never Purge.
SanitizeCategory erase_category(const EraseMethod& method, MediaType media);

// Everything a record says, in one place.
struct RecordSummary {
    RecordLayout layout = RecordLayout::None;
    std::uint32_t record_no = 0;  // as stored, 0-based (outputs print it plus 1)
    RecordDate start{};           // the 6 date bytes as stored
    bool dated = false;           // start is a calendar date and time
    RecordDate end{};             // record_end
    std::uint32_t job_time_ms = 0;
    std::uint32_t elapsed_seconds = 0;  // job_time_ms / 1000, as the list, CSV and XML print it
    std::uint16_t port = 0;
    int job_code = 0;
    std::uint8_t option_flags = 0;
    std::string job;              // record_job_text, shown with machine_text
    std::uint8_t result_code = 0;
    const char* result = "";      // result_word
    bool passed = false;
    std::string model, serial, firmware;  // field_text
    std::uint64_t total_sectors = 0;
    std::uint16_t sector_size = 0;        // 0: no drive data
    std::uint64_t capacity_bytes = 0;
    std::string capacity_text;            // capacity_text; "" without drive data
    std::uint32_t bad_sectors = 0;        // erasers
    std::uint64_t first_bad_sector = 0;   // erasers, when bad_sectors is not 0
};

// Decodes the 256 stored bytes (the caller guarantees them) in the layout.
// RecordLayout::None keeps only the record number (read big-endian).
RecordSummary decode_record(RecordLayout layout, const std::uint8_t* stored,
                            const EraseNames& erase_names = ERASE_NAMES);

// "2024-03-08 09:05:07", or "" for a record whose date cannot be read.
std::string summary_time_text(const RecordSummary& s);

// The numbers (as printed: stored number plus 1) of the records whose date
// cannot be read. The reports' range walk compares the date bytes as they
// stand, so a range holds these only by chance: the reports name them.
std::vector<std::uint32_t> undated_record_numbers(RecordLayout layout, const LogDataRecords& records);

}  // namespace kt42r
