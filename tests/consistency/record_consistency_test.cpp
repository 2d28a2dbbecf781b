// One record, one answer: for every record of the two report logs and a
// table of odd records, what each output says about the drive and the job
// agrees with what the record list, the CSV export and the text report
// (whose words are fixed byte for byte) say about it:
//   job       the record list's job column (the record's own name for job
//             code 50, the verify mark included)
//   result    the CSV export's result word; pass or fail as the list says
//   start     the record list's date; end as the text report computes it
//   texts     drive model, serial and firmware as stored, shown in one form
// Outputs checked: JSON, certificate fields, index rows, central's row (and
// the same row read back from a test PostgreSQL server), the fleet
// portal's record page, API and charts over those rows, and kt42r-find's
// table, CSV and JSON.
#include "central/central_store.h"
#include "central/record_row.h"
#include "index/index_row.h"
#include "logstore/log_data_file.h"
#include "logstore/log_generation.h"
#include "model/machine_kind.h"
#include "model/vocabulary.h"
#ifdef KT42R_PORTAL
#include "portal/accounts.h"
#include "portal/api.h"
#include "portal/api_tokens.h"
#include "portal/charts.h"
#include "portal/drive_store.h"
#include "portal/pages.h"
#endif
#include "reports/certificate.h"
#include "reports/json_export.h"
#include "reports/log_export.h"
#include "reports/text_report.h"
#include "tests/central/pg_test_server.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/index_files.h"
#include "tests/fixtures/temp_dir_test.h"
#include "tests/reports/report_fixture.h"
#include "util/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kt42r {
namespace {

using nlohmann::json;

// Machine IDs of the duplicator ('3') and eraser ('5') cases, used as the key in the index, in
// central and in kt42r-find.
constexpr const char* DUP_ID = "CONS-D";
constexpr const char* ERA_ID = "CONS-E";

// One record of either layout; kind decides which converter and which outputs read its bytes.
struct Case {
    std::uint8_t kind;  // '3' or '5'
    // Bytes in stored order as odd_stored or the fixture gives them; every reader converts them
    // through converted_duplicator_record or converted_clear_record.
    LogRecord stored;   // as the log data file holds it
};

// What the odd records vary; each becomes one record of each layout.
struct Odd {
    int job = 6;
    std::uint8_t flags = 0;
    std::uint8_t result = 0;
    std::string model = "ST1000DM003-1CH162";
    std::string serial = "S1";
    LogTime start{2024, 3, 1, 9, 30, 0};
    std::uint32_t bad = 0;
    std::string own_name = {};  // the record's job name text (job code 50)
};

// Builds 96 cases: 7 results, 82 job/flag pairs, the own-name job, 2 undated starts, 2 text
// encodings, an empty serial and one run ending at the turn of the year.
std::vector<Odd> odd_records()
{
    std::vector<Odd> out;
    // Job 7 under results 0, 1, 2, 5, 80, 81 and 255; only result 1 carries bad sectors (3), which
    // gives odd_stored's eraser record a first bad sector.
    for (int result : {0, 1, 2, 5, 80, 81, 255})
        out.push_back({.job = 7, .result = static_cast<std::uint8_t>(result), .bad = result == 1 ? 3u : 0u});
    // Every job code from 0 to 40, each with option flags 0 and 1, so every name and its flagged
    // form passes through every output.
    for (int job = 0; job <= 40; ++job)
        for (std::uint8_t flags : {0, 1})
            out.push_back({.job = job, .flags = flags});
    out.push_back({.job = 50, .flags = 1, .own_name = "NIST PURGE 3X"});
    // Month 13 here, and Feb 30 at hour 25 below, fail calendar_date, so reference marks both
    // records undated.
    out.push_back({.job = 5, .start = {2024, 13, 1, 9, 30, 0}});      // undated
    out.push_back({.job = 5, .start = {2024, 2, 30, 25, 0, 0}});      // undated
    out.push_back({.model = "M\xc3\xa4" "del SSD", .serial = "\xc3\xa4\xc3\xb6-1"});  // UTF-8
    out.push_back({.model = "M\xe4" "del", .serial = "B\\1\x01"});                    // not UTF-8
    out.push_back({.serial = ""});
    // 2023-12-31 23:59:30 plus the 45 500 ms job time gives an end of 00:00:15.5 in 2024, so start
    // and end fall on different days and years.
    out.push_back({.job = 9, .flags = 1, .result = 1, .start = {2023, 12, 31, 23, 59, 30}});
    return out;
}

// Fills one record of the given layout from o, with number as record_no and its low byte as the
// job serial (1000 gives 232). It then swaps the record into the log file's byte order.
LogRecord odd_stored(std::uint8_t kind, std::uint32_t number, const Odd& o)
{
    // Generic lambda, so the same setters and raw offsets fill both record types.
    auto fill = [&](auto& r) {
        r.set_record_no(number);
        r.set_port_no(2);
        r.set_sector_size(512);
        r.set_total_sectors(976773168);
        r.set_drive_model(o.model);
        r.set_drive_serial(o.serial);
        r.set_drive_firmware("CC43");
        r.set_start_time(o.start);
        r.set_job_time_ms(45500);
        r.set_job_name_text(o.own_name);
        using R = std::decay_t<decltype(r)>;
        r.bytes[R::JOB_CODE] = static_cast<std::uint8_t>(o.job);
        r.bytes[R::JOB_SERIAL] = static_cast<std::uint8_t>(number);
        r.bytes[R::RESULT] = o.result;
        r.bytes[R::OPTION_FLAGS] = o.flags;
    };
    // Only the eraser branch sets bad-sector fields; the duplicator layout is filled through the
    // lambda alone.
    if (kind == '3') {
        DuplicatorLogRecord r;
        fill(r);
        // Swapped after filling: the setters write in working order, and the returned bytes are
        // laid out as the log file holds them.
        swap_duplicator_record(r);
        return r;
    }
    ClearLogRecord r;
    fill(r);
    r.set_bad_sector_count(o.bad);
    // The first bad sector is 1234 whenever any sector is bad, and 0 otherwise.
    r.set_first_bad_sector(o.bad ? 1234 : 0);
    swap_clear_record(r);
    return r;
}

// The golden report log of that kind, taken record by record from its stored form, followed by the
// odd records numbered from 1000 upward.
std::vector<Case> machine_cases(std::uint8_t kind)
{
    std::vector<Case> out;
    const LogDataRecords golden = kind == '3' ? fixture::as_stored(fixture::duplicator_log())
                                              : fixture::as_stored(fixture::certificate_eraser_log());
    for (std::size_t i = 0; i < golden.count; ++i) {
        LogRecord r;
        r.assign(golden.record(i));
        out.push_back({kind, r});
    }
    std::uint32_t number = 1000;
    for (const Odd& o : odd_records())
        out.push_back({kind, odd_stored(kind, number++, o)});
    return out;
}

// A restarted log: numbers 0..5, then the log cleared (0..4 again with
// other bytes), then the board replaced (2..3, mid-range). Each record's
// serial names its generation and number.
struct Restarted {
    std::vector<LogRecord> records;
    std::vector<std::uint32_t> generations;
};

// The runs (0,6), (0,5), (2,2) give 13 records over generations 1 to 3 with numbers 0–5, 0–4 and
// 2–3. The serial is G<generation>-<number+1>, so generation 3 number 2 is "G3-3".
Restarted restarted_log(std::uint8_t kind)
{
    Restarted out;
    const std::pair<std::uint32_t, std::uint32_t> runs[] = {{0, 6}, {0, 5}, {2, 2}};
    std::uint32_t generation = 0;
    for (const auto& [first, count] : runs) {
        ++generation;
        for (std::uint32_t n = first; n < first + count; ++n) {
            const std::string serial = "G" + std::to_string(generation) + "-" + std::to_string(n + 1);
            out.records.push_back(odd_stored(kind, n, {.serial = serial}));
            out.generations.push_back(generation);
        }
    }
    return out;
}

// The serial restarted_log gave the record of this generation and number
// (as printed, plus 1).
std::string restarted_serial(const std::string& generation, const std::string& printed_no)
{
    // printed_no is already 1-based, as outputs print record_no + 1, so it goes into the serial
    // unchanged.
    return "G" + generation + "-" + printed_no;
}

// Always returns at least one element, and a trailing separator leaves an empty last one: "a\nb\n"
// gives {"a","b",""}. This is why callers skip the last line.
std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// One CSV line's fields, quotes undone.
std::vector<std::string> csv_fields(const std::string& line)
{
    // Quotes toggle quoting, a doubled quote inside quotes gives one quote, and commas split only
    // outside quotes: a,"b,""c" gives {a, b,"c}.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"')
            out.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The text after the first before, up to the next after. When after is absent, npos makes substr
// take the rest; when before is absent, a marker text comes back so the comparison fails and names
// what was missing.
std::string between(const std::string& text, const std::string& before, const std::string& after)
{
    const std::size_t a = text.find(before);
    if (a == std::string::npos)
        return "(missing " + before + ")";
    const std::size_t b = text.find(after, a + before.size());
    return text.substr(a + before.size(), b - a - before.size());
}

std::string trimmed(std::string text)
{
    trim_spaces(text);
    return text;
}

// The words of the outputs the Parts fix, from which every other output
// must not differ.
struct Reference {
    // record_no + 1, read from the record list's first seven characters.
    std::uint32_t number;  // as printed
    std::string job, result, start, end, model, serial, firmware;
    // passed follows the list's PASS/FAIL word; dated holds when start is a real calendar time.
    bool passed, dated;
};

// Parses "YYYY-MM-DD hh:mm:ss" and checks the ranges with Gregorian leap years: 2024-02-30 fails
// because February 2024 has 29 days, and 2024-13-01 fails on the month. Text that does not parse
// counts as undated.
bool calendar_date(const std::string& t)
{
    int y, mo, d, h, mi, s;
    if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mo >= 1 && mo <= 12 && d >= 1 && d <= days[mo - 1] && h < 24 && mi < 60 && s < 60;
}

// Each text is cut to its stored field by copy_field_text and then shown through central_text, the
// one form every output must show.
template <typename Record>
void reference_texts(const Record& r, Reference& ref)
{
    ref.model = central::central_text(copy_field_text(r.drive_model()));
    ref.serial = central::central_text(copy_field_text(r.drive_serial()));
    ref.firmware = central::central_text(copy_field_text(r.drive_firmware()));
}

// The record list line gives number, start and job, field 10 of the CSV line gives the result
// word, and the text report gives the end. For the duplicator the end comes from a one-record job
// report, for the eraser from the clear report.
Reference reference(const Case& c)
{
    Reference ref;
    std::string line, csv;
    if (c.kind == '3') {
        const DuplicatorLogRecord r = converted_duplicator_record(c.stored.data());
        line = format_record_line(r);
        csv = csv_record_line(r, false);
        // job_report_text takes a run of records; an array of one gives the report of this record
        // alone.
        const DuplicatorLogRecord run[] = {r};
        ref.end = between(job_report_text(run, REPORT_MODE_TEXT), "End: ", "\r\n");
        ref.result = csv_fields(csv).at(10);
        reference_texts(r, ref);
    } else {
        const ClearLogRecord r = converted_clear_record(c.stored.data());
        line = format_record_line(r);
        csv = csv_record_line(r);
        ref.end = between(clear_record_text(r, fixture::print_time()), "End   at ", "\r\n");
        ref.result = csv_fields(csv).at(10);
        reference_texts(r, ref);
    }
    // The job column, 16 or 25 wide or as long as the job, runs up to the
    // result word ("PASS     ", "FAIL     ").
    const std::size_t width = c.kind == '3' ? 16 : 25;
    // The job column starts at byte 34 and is at least width wide, so the search starts past it; a
    // longer job name pushes the word further right. min picks whichever word comes first, since
    // npos loses to any hit.
    const std::size_t word = std::min(line.find("PASS     ", 34 + width), line.find("FAIL     ", 34 + width));
    ref.job = trimmed(line.substr(34, word - 34));
    ref.passed = line.compare(word, 4, "PASS") == 0;
    // Characters 0–6 hold the printed number and 8–26 the 19-character start.
    ref.number = static_cast<std::uint32_t>(std::stoul(line.substr(0, 7)));
    ref.start = line.substr(8, 19);
    ref.dated = calendar_date(ref.start);
    return ref;
}

// Puts 'T' in place of the space at index 10: "2024-03-01 09:30:00" becomes "2024-03-01T09:30:00".
// Expects the 19-character form.
std::string iso(const std::string& t)
{
    std::string out = t;
    out[10] = 'T';
    return out;
}

void check_json(const json& j, const Reference& ref)
{
    EXPECT_EQ(j["record_number"], ref.number);
    EXPECT_EQ(j["job"]["name"], ref.job) << "JSON job";
    EXPECT_EQ(j["result"]["word"], ref.result) << "JSON result";
    // An undated record only needs a null start; its end is not compared.
    if (ref.dated) {
        EXPECT_EQ(j["start_time"], iso(ref.start)) << "JSON start";
        EXPECT_EQ(j["end_time"], iso(ref.end)) << "JSON end";
    } else {
        EXPECT_TRUE(j["start_time"].is_null()) << "JSON undated start";
    }
    EXPECT_EQ(j["drive"]["model"], ref.model) << "JSON model";
    EXPECT_EQ(j["drive"]["serial"], ref.serial) << "JSON serial";
    EXPECT_EQ(j["drive"]["firmware"], ref.firmware) << "JSON firmware";
}

// Flattens every section's fields by label; a label that appears again keeps the last value.
std::map<std::string, std::string> page_fields(const CertificatePage& page)
{
    std::map<std::string, std::string> out;
    for (const CertificateSection& s : page.sections)
        for (const CertificateField& f : s.fields)
            out[f.label] = f.value;
    return out;
}

// Empty texts appear on the certificate as NOT_RECORDED.
std::string or_not_recorded(const std::string& t)
{
    return t.empty() ? NOT_RECORDED : t;
}

// Eraser records only. The job must read "<name> (job code N)", the result field's first word must
// equal the CSV word, and passes must equal the JSON's passes, or NOT_RECORDED where the JSON has
// null.
void check_certificate(const Case& c, const Reference& ref, const json& j)
{
    const ClearLogRecord r = converted_clear_record(c.stored.data());
    CertificateDocument doc;
    doc.info = fixture::certificate_eraser_machine();
    // Rendered as page 1 of a document whose machine is the eraser fixture's.
    const CertificatePage page = certificate_page(r, c.stored.data(), 1, doc);
    auto f = page_fields(page);
    EXPECT_EQ(f["Job"], or_not_recorded(ref.job) + " (job code " + std::to_string(r.job_code()) + ")");
    EXPECT_EQ(f["Result"].substr(0, f["Result"].find(' ')), ref.result) << "certificate result";
    EXPECT_EQ(page.outcome == EraseOutcome::Pass, ref.passed) << "certificate outcome";
    EXPECT_EQ(f["Serial number"], or_not_recorded(ref.serial)) << "certificate serial";
    EXPECT_EQ(f["Model"], or_not_recorded(ref.model)) << "certificate model";
    if (ref.dated) {
        EXPECT_EQ(f["Start"], ref.start);
        EXPECT_EQ(f["End"], ref.end);
    }
    const json& passes = j["eraser"]["passes"];
    EXPECT_EQ(f["Passes"], passes.is_null() ? NOT_RECORDED : std::to_string(passes.get<int>()))
        << "certificate and JSON passes";
}

std::string json_text_of(const Case& c)
{
    if (c.kind == '3')
        return json_record_text(json_record(converted_duplicator_record(c.stored.data())));
    return json_record_text(json_record(converted_clear_record(c.stored.data())));
}

// The record list, CSV, text, JSON, certificate and index row of every
// record, with the erase names in force.
void check_local_outputs()
{
    for (std::uint8_t kind : {'3', '5'}) {
        for (const Case& c : machine_cases(kind)) {
            const Reference ref = reference(c);
            // Each failure names the kind and printed number, for example "5 record 1003".
            SCOPED_TRACE(std::string(1, static_cast<char>(kind)) + " record " + std::to_string(ref.number));
            const json j = json::parse(json_text_of(c));
            check_json(j, ref);
            if (kind == '5')
                check_certificate(c, ref, j);
            const std::string xml = kind == '3' ? xml_record_element(converted_duplicator_record(c.stored.data()))
                                                : xml_record_element(converted_clear_record(c.stored.data()));
            EXPECT_EQ(between(xml, "<Result>", "<"), ref.passed ? "PASS" : "FAIL") << "XML result";
        }
    }
}

TEST(RecordConsistency, LocalOutputsAgree)
{
    check_local_outputs();
}

// The certificates' summary names the records whose date cannot be read
// (the range walk compares their bytes as they stand, so whether a range
// holds them is chance).
TEST(RecordConsistency, CertificatesListTheUndatedRecords)
{
    // All eraser cases joined into one stored buffer, counted record by record.
    LogDataRecords records;
    std::vector<std::uint32_t> undated;
    for (const Case& c : machine_cases('5')) {
        records.bytes.insert(records.bytes.end(), c.stored.bytes.begin(), c.stored.bytes.end());
        ++records.count;
        const Reference ref = reference(c);
        if (!ref.dated)
            undated.push_back(ref.number);
    }
    // A range from 2000-01-01 to 2255-12-31, so every dated record falls inside it; only the
    // undated ones rely on the summary.
    const CertificateDocument doc = certificate_document(fixture::certificate_eraser_machine(), records,
                                                         {2000, 1, 1}, {2255, 12, 31}, {}, {},
                                                         fixture::print_time());
    // Exactly the two odd undated starts, so the golden eraser log contributes none.
    ASSERT_EQ(undated.size(), 2u);
    EXPECT_EQ(doc.totals.undated, undated.size());
    // number_ranges condenses the printed numbers into the summary's range form.
    EXPECT_EQ(doc.totals.undated_records, number_ranges(undated));
}

TEST(RecordConsistency, LocalOutputsAgreeWithTheOverwriteNames)
{
    // The names are switched for the whole process and set back to "" afterwards, so later tests
    // see the defaults again.
    select_erase_names("00700");
    check_local_outputs();
    select_erase_names("");
}

// The index and central's row keep the default erase names (they are
// shared by the programs and stations that write them).
TEST(RecordConsistency, IndexAndCentralRowsAgree)
{
    for (std::uint8_t kind : {'3', '5'}) {
        const MachineInfo info = test::index_machine(kind == '3' ? DUP_ID : ERA_ID, kind);
        for (const Case& c : machine_cases(kind)) {
            const Reference ref = reference(c);
            SCOPED_TRACE(std::string(1, static_cast<char>(kind)) + " record " + std::to_string(ref.number));
            const index::IndexRow row = index::decode_index_row(c.stored.data(), kind, 0, 1);
            EXPECT_EQ(row.job, ref.job) << "index job";
            EXPECT_EQ(row.result, ref.result) << "index result";
            EXPECT_EQ(row.model, ref.model) << "index model";
            EXPECT_EQ(row.serial, ref.serial) << "index serial";
            EXPECT_EQ(row.firmware, ref.firmware) << "index firmware";
            std::string line;
            // append_record_row appends one tab-separated line ending in a single byte, which is
            // dropped before the split.
            central::append_record_row(line, info, "st", c.stored.data(), 1);
            const std::vector<std::string> f = split(line.substr(0, line.size() - 1), '\t');
            // Undoes backslash escapes by keeping the byte after each backslash, so a doubled
            // backslash gives one; a lone backslash at the end stays.
            auto copy_text = [](std::string t) {
                std::string out;
                for (std::size_t i = 0; i < t.size(); ++i)
                    out += t[i] == '\\' && i + 1 < t.size() ? t[++i] : t[i];
                return out;
            };
            EXPECT_EQ(f.at(2), "1") << "central generation";
            // An undated start is written as \N, PostgreSQL's null marker in COPY text.
            EXPECT_EQ(f.at(5), ref.dated ? ref.start : "\\N") << "central started_at";
            EXPECT_EQ(copy_text(f.at(8)), ref.job) << "central job";
            EXPECT_EQ(copy_text(f.at(10)), ref.model) << "central model";
            EXPECT_EQ(copy_text(f.at(11)), ref.serial) << "central serial";
        }
    }
}

#ifdef KT42R_PG_SERVER_SCRIPT
// The same rows stored in and read back from PostgreSQL.
class RecordConsistencyCentral : public test::PgTest {};

// Central's schema, and every case of both machines stored as a station
// stores them.
void store_cases(central::PgConnection& db, const std::string& url)
{
    // Uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test when a step
    // fails.
    ASSERT_TRUE(db.connect(url)) << db.error();
    std::string message;
    ASSERT_TRUE(central::migrate_schema(db, message)) << message;
    central::CentralStore store("station");
    ASSERT_TRUE(store.open(url, message)) << message;
    for (std::uint8_t kind : {'3', '5'}) {
        const std::vector<Case> cases = machine_cases(kind);
        std::vector<std::uint8_t> bytes;
        for (const Case& c : cases)
            bytes.insert(bytes.end(), c.stored.bytes.begin(), c.stored.bytes.end());
        central::StoreResult result;
        // Each kind's cases go as one batch of stored bytes under that machine's ID.
        ASSERT_TRUE(store.store_batch(test::index_machine(kind == '3' ? DUP_ID : ERA_ID, kind), bytes.data(),
                                      cases.size(), result, message))
            << message;
    }
}

TEST_F(RecordConsistencyCentral, StoredRowsAgree)
{
    central::PgConnection db;
    ASSERT_NO_FATAL_FAILURE(store_cases(db, url_));
    for (std::uint8_t kind : {'3', '5'}) {
        const std::string id = kind == '3' ? DUP_ID : ERA_ID;
        const std::vector<Case> cases = machine_cases(kind);
        central::PgRows rows;
        // record_no + 1 so rows can be matched by the printed number.
        ASSERT_TRUE(db.query("SELECT record_no + 1, started_at::text, job, result, drive_model, drive_serial "
                             "FROM records WHERE machine_id = $1",
                             {id}, rows))
            << db.error();
        // Printed number to row index; the count check below catches a number that is missing.
        std::map<std::uint32_t, std::size_t> at;
        for (std::size_t i = 0; i < rows.rows.size(); ++i)
            at[static_cast<std::uint32_t>(std::stoul(rows.rows[i][0]))] = i;
        for (const Case& c : cases) {
            const Reference ref = reference(c);
            SCOPED_TRACE(id + " record " + std::to_string(ref.number));
            ASSERT_EQ(at.count(ref.number), 1u);
            const std::size_t i = at[ref.number];
            // An undated record is stored with a NULL start, which reads back as empty text with
            // its null flag set.
            EXPECT_EQ(rows.nulls[i][1], !ref.dated);
            EXPECT_EQ(rows.rows[i][1], ref.dated ? ref.start : "");
            EXPECT_EQ(rows.rows[i][2], ref.job);
            // The result column holds the raw result byte, taken at each layout's fixed offset in
            // the stored record.
            EXPECT_EQ(rows.rows[i][3], std::to_string(c.stored.bytes[kind == '3' ? 153 : 205]));
            EXPECT_EQ(rows.rows[i][4], ref.model);
            EXPECT_EQ(rows.rows[i][5], ref.serial);
        }
    }
}

#ifdef KT42R_PORTAL
// A page's "<dt>label</dt><dd>value</dd>" pairs, the escapes undone.
std::map<std::string, std::string> listed_fields(const std::string& html)
{
    auto unescaped = [](std::string t) {
        // &amp; is undone last, so "&amp;lt;" becomes "&lt;" and not "<".
        static const std::pair<const char*, char> escapes[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&amp;", '&'}};
        for (const auto& [text, c] : escapes)
            for (std::size_t at; (at = t.find(text)) != std::string::npos;)
                t.replace(at, std::strlen(text), 1, c);
        return t;
    };
    std::map<std::string, std::string> out;
    // Stops at the first <dt> that has no closing pair after it.
    for (std::size_t at = 0; (at = html.find("<dt>", at)) != std::string::npos;) {
        const std::size_t label_end = html.find("</dt><dd>", at);
        const std::size_t value_end = html.find("</dd>", label_end);
        if (label_end == std::string::npos || value_end == std::string::npos)
            break;
        out[unescaped(html.substr(at + 4, label_end - at - 4))] =
            unescaped(html.substr(label_end + 9, value_end - label_end - 9));
        at = value_end;
    }
    return out;
}

// The portal reads the same rows through the same codec: a record's page,
// the API's list of drives and its record, and the charts' daily counts say
// what the outputs above say.
TEST_F(RecordConsistencyCentral, PortalAgrees)
{
    central::PgConnection db;
    ASSERT_NO_FATAL_FAILURE(store_cases(db, url_));
    std::string message, token;
    // An auditor account and its API token, so the requests below are authorised.
    ASSERT_TRUE(portal::AccountStore(db).add("ann", portal::Role::Auditor, "correct horse battery", message))
        << message;
    ASSERT_TRUE(portal::TokenStore(db).add("ann", token, message)) << message;
    portal::PgPool pages(url_), accounts(url_);
    // Builds a bearer request whose query lookup answers cursor, limit=1000 and "" for any other
    // name, then sends it through the API over both pools.
    auto get = [&](const std::string& path, const std::string& cursor) {
        const portal::ApiRequest req{path,
                                     [&](const char* name) {
                                         const std::string n = name;
                                         return n == "cursor" ? cursor : n == "limit" ? std::string("1000") : "";
                                     },
                                     "Bearer " + token, "10.0.0.1"};
        return portal::Api(pages, accounts).get(req);
    };
    std::map<std::string, json> listed;  // by machine and number
    // Pages through the drive list until next_cursor is null, keying each item as
    // "machine#number".
    for (std::string cursor;;) {
        const portal::ApiResponse r = get("/api/v1/drives", cursor);
        ASSERT_EQ(r.status, 200) << r.body;
        const json page = json::parse(r.body);
        for (const json& d : page["items"])
            listed[d["machine_id"].get<std::string>() + "#" + std::to_string(d["record_number"].get<int>())] = d;
        if (page["next_cursor"].is_null())
            break;
        cursor = page["next_cursor"].get<std::string>();
    }

    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> per_day;  // passed, failed
    for (std::uint8_t kind : {'3', '5'}) {
        const std::string id = kind == '3' ? DUP_ID : ERA_ID;
        for (const Case& c : machine_cases(kind)) {
            const Reference ref = reference(c);
            const std::string number = std::to_string(ref.number);
            SCOPED_TRACE(id + " record " + number);
            // Only dated records count toward a day, either as passed or as failed.
            if (ref.dated)
                ++(ref.passed ? per_day[ref.start.substr(0, 10)].first : per_day[ref.start.substr(0, 10)].second);

            ASSERT_EQ(listed.count(id + "#" + number), 1u);
            const json& d = listed[id + "#" + number];
            EXPECT_EQ(d["job"], ref.job) << "API list job";
            EXPECT_EQ(d["result"], ref.result) << "API list result";
            EXPECT_EQ(d["passed"], ref.passed) << "API list passed";
            EXPECT_EQ(d["started"], ref.dated ? ref.start : "") << "API list start";
            EXPECT_EQ(d["model"], ref.model) << "API list model";
            EXPECT_EQ(d["serial"], ref.serial) << "API list serial";
            EXPECT_EQ(d["firmware"], ref.firmware) << "API list firmware";

            // The record path is machine, generation 1 and printed number, the same form the JSON
            // checks expect.
            const portal::ApiResponse record = get("/api/v1/records/" + id + "/1/" + number, "");
            ASSERT_EQ(record.status, 200) << record.body;
            check_json(json::parse(record.body), ref);

            portal::DriveRecord r;
            bool found = false;
            // fetch takes the stored record_no, which is the printed number minus 1.
            ASSERT_TRUE(portal::DriveReader(db).fetch(id, 1, ref.number - 1, r, found)) << db.error();
            ASSERT_TRUE(found);
            auto f = listed_fields(portal::record_page({}, r));
            EXPECT_EQ(f["Job"], ref.job) << "page job";
            EXPECT_EQ(f["Result"], ref.result) << "page result";
            EXPECT_EQ(f["Started"], ref.dated ? ref.start : "") << "page start";
            EXPECT_EQ(f["Ended"], ref.dated ? ref.end : "") << "page end";
            EXPECT_EQ(f["Drive model"], ref.model) << "page model";
            EXPECT_EQ(f["Serial number"], ref.serial) << "page serial";
            EXPECT_EQ(f["Drive firmware"], ref.firmware) << "page firmware";
        }
    }

    // Each day's chart counts the day's records as the list words them.
    ASSERT_GT(per_day.size(), 1u);
    // Each day is asked alone, from the day to the same day, so its first series has to hold
    // exactly one day.
    for (const auto& [day, counts] : per_day) {
        SCOPED_TRACE(day);
        portal::ChartRequest request;
        request.from = request.to = day;
        std::vector<portal::ChartSeries> series;
        ASSERT_TRUE(portal::ChartReader(db).read(request, series)) << db.error();
        ASSERT_FALSE(series.empty());
        ASSERT_EQ(series[0].days.size(), 1u);
        EXPECT_EQ(series[0].days[0].passed, counts.first) << "chart PASS";
        EXPECT_EQ(series[0].days[0].failed, counts.second) << "chart FAIL";
    }
}
#endif

// A restarted log keeps every record in central, told apart by generation,
// and reads back in file order (so kt42r-report --central equals the local
// report); another station's other bytes under one machine, generation and
// number are a conflict.
TEST_F(RecordConsistencyCentral, ARestartedLogKeepsEveryRecord)
{
    central::PgConnection db;
    ASSERT_TRUE(db.connect(url_)) << db.error();
    std::string message;
    ASSERT_TRUE(central::migrate_schema(db, message)) << message;
    central::CentralStore store("station"), other("other station");
    ASSERT_TRUE(store.open(url_, message)) << message;
    ASSERT_TRUE(other.open(url_, message)) << message;
    for (std::uint8_t kind : {'3', '5'}) {
        const std::string id = kind == '3' ? DUP_ID : ERA_ID;
        SCOPED_TRACE(id);
        const MachineInfo info = test::index_machine(id, kind);
        const Restarted log = restarted_log(kind);
        std::vector<std::uint8_t> bytes;
        for (const LogRecord& r : log.records)
            bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
        // Sent in two batches, the second following the first.
        central::StoreResult result;
        // The first batch holds 7 records, generation 1's six and the first of generation 2, so
        // the walk ends in generation 2.
        ASSERT_TRUE(store.store_batch(info, bytes.data(), 7, result, message)) << message;
        EXPECT_EQ(result.last_generation, 2u);
        // The second batch continues the walk from generation 2: its numbers 1–4 stay in that
        // generation, and the drop back to 2 opens generation 3.
        ASSERT_TRUE(store.store_batch(info, bytes.data() + 7 * LOG_RECORD_SIZE, log.records.size() - 7, result,
                                      message, GenerationWalk(result.last_generation, 0)))
            << message;
        EXPECT_EQ(result.stored, log.records.size() - 7);
        EXPECT_TRUE(result.conflicts.empty());
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(store.fetch_records(id, back, message)) << message;
        // Read back in generation and number order, the bytes equal the file as sent.
        EXPECT_EQ(back, bytes) << "central reads back the file";

        central::PgRows rows;
        ASSERT_TRUE(db.query("SELECT generation::text, (record_no + 1)::text, drive_serial FROM records "
                             "WHERE machine_id = $1 ORDER BY generation, record_no",
                             {id}, rows))
            << db.error();
        ASSERT_EQ(rows.rows.size(), log.records.size());
        for (const auto& row : rows.rows)
            EXPECT_EQ(row[2], restarted_serial(row[0], row[1]));

        // The other station's record 2 of generation 2 differs.
        const LogRecord changed = odd_stored(kind, 1, {.serial = "OTHER"});
        ASSERT_TRUE(other.store_batch(info, changed.data(), 1, result, message, GenerationWalk(1, 5))) << message;
        // A conflicting record is reported and not stored.
        EXPECT_EQ(result.stored, 0u);
        ASSERT_EQ(result.conflicts.size(), 1u);
        EXPECT_EQ(result.conflicts[0].generation, 2u);
        EXPECT_EQ(result.conflicts[0].record_no, 1u);
    }
}
#endif

#ifdef KT42R_FIND
// kt42r-find over a working folder that holds both logs: its table, CSV
// and JSON say what the outputs above say.
class RecordConsistencyFind : public test::TempDirTest {
protected:
    // Runs kt42r-find on the test's folder and returns its standard output.
    std::string run(const std::string& args)
    {
        const std::string command = "\"" KT42R_FIND "\" --workdir \"" + dir() + "\" " + args;
        std::string out;
        test::run_command(command, out);
        return out;
    }
};

TEST_F(RecordConsistencyFind, TableCsvAndJsonAgree)
{
    const std::string db_dir = test::write_database(
        dir(), {test::index_machine(DUP_ID, '3', "dup"), test::index_machine(ERA_ID, '5', "era")});
    for (std::uint8_t kind : {'3', '5'}) {
        const std::string id = kind == '3' ? DUP_ID : ERA_ID;
        const std::vector<Case> cases = machine_cases(kind);
        std::vector<LogRecord> records;
        for (const Case& c : cases)
            records.push_back(c.stored);
        ASSERT_TRUE(test::append_records(db_dir, id, records));
        // The CSV, table and JSON of one machine, each as a separate run; CSV and table are split
        // into lines.
        const std::vector<std::string> csv = split(run("--machine " + id + " --format csv"), '\n');
        const std::vector<std::string> table = split(run("--machine " + id + " --format table"), '\n');
        const json found = json::parse(run("--machine " + id + " --format json"));
        std::map<std::uint32_t, std::size_t> at;
        for (std::size_t i = 1; i + 1 < csv.size(); ++i)
            at[static_cast<std::uint32_t>(std::stoul(csv_fields(csv[i]).at(2)))] = i;
        ASSERT_EQ(at.size(), cases.size());
        ASSERT_EQ(found.size(), cases.size());
        // The table has one line per CSV line, so index i addresses the same record in both.
        ASSERT_EQ(table.size(), csv.size());
        for (const Case& c : cases) {
            const Reference ref = reference(c);
            SCOPED_TRACE(id + " record " + std::to_string(ref.number));
            const std::size_t i = at[ref.number];
            const std::vector<std::string> f = csv_fields(csv[i]);
            EXPECT_EQ(f.at(3), "1") << "find CSV generation";
            EXPECT_EQ(f.at(4), ref.dated ? ref.start : "undated") << "find CSV date";
            EXPECT_EQ(f.at(6), ref.job) << "find CSV job";
            EXPECT_EQ(f.at(7), ref.result) << "find CSV result";
            EXPECT_EQ(f.at(9), ref.model) << "find CSV model";
            EXPECT_EQ(f.at(10), ref.firmware) << "find CSV firmware";
            EXPECT_EQ(f.at(11), ref.serial) << "find CSV serial";
            // The table shows the same fields, in the same order.
            std::size_t from = 0;
            // Every CSV field from index 2 on must appear in the table line after the previous
            // one, which checks both content and order.
            for (std::size_t k = 2; k < f.size(); ++k) {
                const std::size_t hit = table[i].find(f[k], from);
                EXPECT_NE(hit, std::string::npos) << "find table: " << f[k] << " in " << table[i];
                from = hit == std::string::npos ? from : hit + f[k].size();
            }
            // JSON items follow the CSV lines, shifted by one for the header.
            check_json(found.at(i - 1)["record"], ref);
        }
    }
}

// The files are the only truth: a record changed in place in the middle of
// a log (same size, same last record) is what find shows next, in every
// format, and its old serial is no longer found.
TEST_F(RecordConsistencyFind, ARecordChangedInPlaceIsSeen)
{
    const std::string db_dir = test::write_database(dir(), {test::index_machine(ERA_ID, '5', "era")});
    std::vector<LogRecord> records;
    for (std::uint32_t i = 0; i < 40; ++i)
        records.push_back(odd_stored('5', i, {.serial = "OLD-" + std::to_string(i)}));
    ASSERT_TRUE(test::append_records(db_dir, ERA_ID, records));
    ASSERT_NE(run("--serial OLD-17 --exact --format csv").find(",OLD-17"), std::string::npos);

    // Record 17 again, now with result 2 and serial NEW-17, which find is expected to word as
    // FAIL.
    const LogRecord changed = odd_stored('5', 17, {.result = 2, .serial = "NEW-17"});
    const std::string path = logdata_file_path(db_dir, ERA_ID);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Overwrites record 17's slot in place, so the file keeps its size and its last record.
    ASSERT_EQ(std::fseek(f, 512 + 17 * 256, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(changed.data(), 1, LOG_RECORD_SIZE, f), LOG_RECORD_SIZE);
    std::fclose(f);

    EXPECT_EQ(run("--serial OLD-17 --exact --format csv").find("OLD-17"), std::string::npos);
    const std::vector<std::string> csv = split(run("--serial NEW-17 --exact --format csv"), '\n');
    // Header, the one matching record, and the empty element after the last newline.
    ASSERT_EQ(csv.size(), 3u);  // header, the record, the end
    const std::vector<std::string> fields = csv_fields(csv[1]);
    EXPECT_EQ(fields.at(7), "FAIL");
    EXPECT_EQ(fields.at(11), "NEW-17");
    const json found = json::parse(run("--serial NEW-17 --exact --format json"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["record"]["drive"]["serial"], "NEW-17");
    EXPECT_EQ(found[0]["record"]["result"]["word"], "FAIL");
    EXPECT_NE(run("--serial NEW-17 --exact --format table").find("NEW-17"), std::string::npos);
}

// A restarted log in the index: every record once, the two or three
// records under one number told apart by their generation in CSV, table
// and JSON.
TEST_F(RecordConsistencyFind, ARestartedLogShowsEachGeneration)
{
    const std::string db_dir = test::write_database(dir(), {test::index_machine(ERA_ID, '5', "era")});
    const Restarted log = restarted_log('5');
    ASSERT_TRUE(test::append_records(db_dir, ERA_ID, log.records));
    LogDataRecords file;
    ASSERT_EQ(read_logdata_file(logdata_file_path(db_dir, ERA_ID), file), 0);
    // The generations read from the file must match the ones restarted_log assigned.
    EXPECT_EQ(record_generations(file), log.generations);

    const std::vector<std::string> csv = split(run("--machine " + std::string(ERA_ID) + " --format csv"), '\n');
    ASSERT_EQ(csv.size(), log.records.size() + 2);  // header, the records, the end
    std::set<std::string> serials;
    for (std::size_t i = 1; i + 1 < csv.size(); ++i) {
        const std::vector<std::string> f = csv_fields(csv[i]);
        // Field 3 is the generation and field 2 the printed number; together they rebuild the
        // serial.
        EXPECT_EQ(f.at(11), restarted_serial(f.at(3), f.at(2))) << csv[i];
        serials.insert(f.at(11));
    }
    // All 13 serials are distinct, so no record was shown twice or dropped.
    EXPECT_EQ(serials.size(), log.records.size());
    const json found = json::parse(run("--machine " + std::string(ERA_ID) + " --format json"));
    ASSERT_EQ(found.size(), log.records.size());
    for (const json& m : found)
        EXPECT_EQ(m["record"]["drive"]["serial"],
                  restarted_serial(std::to_string(m["record"]["generation"].get<int>()),
                                   std::to_string(m["record"]["record_number"].get<int>())));
    const std::string table = run("--serial G3-3 --exact --format table");
    // G3-3 is generation 3 and printed number 3, and the table line shows both values as it pads
    // them.
    EXPECT_NE(table.find("       3   3 "), std::string::npos) << table;
}
#endif

}  // namespace
}  // namespace kt42r
