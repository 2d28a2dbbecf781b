/*
 * Tests the CSV and XML exporters and the windowed writers that stream them. A helper builds
 * duplicator records with fixed geometry and a chosen job serial, job code, port and April 2024
 * day. The tests check which records become lines and in what order, and how fields are quoted and
 * escaped. They also check that writers fed the log in windows of any size give the same bytes as
 * the whole-log functions, and that a failing sink stops a writer.
 */
#include "reports/log_export.h"

#include "report_fixture.h"
#include "reports/text_report.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kt42r {
namespace {

// Every record has 8 ports and 2048 sectors of 512 bytes, which the CSV shows as 1MB, and starts
// at 10:00:59 on the given April day.
DuplicatorLogRecord record(std::uint8_t serial, std::uint8_t job, std::uint16_t port, int day)
{
    DuplicatorLogRecord r;
    r.set_port_no(port);
    r.set_port_qty(8);
    r.set_sector_size(512);
    r.set_total_sectors(2048);
    r.set_start_time({2024, 4, day, 10, 0, 59});
    r.bytes[DuplicatorLogRecord::JOB_SERIAL] = serial;
    r.bytes[DuplicatorLogRecord::JOB_CODE] = job;
    return r;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    // Only lines ended by LF are returned; any text after the last LF is dropped.
    for (std::size_t p = 0, lf; (lf = text.find('\n', p)) != std::string::npos; p = lf + 1)
        lines.push_back(text.substr(p, lf - p));
    return lines;
}

// The record number and port of each data line: "index,port".
std::vector<std::string> csv_keys(const std::string& text)
{
    std::vector<std::string> keys;
    // Header lines, which begin with indexNo, are skipped; each key is the text up to the second
    // comma, so "7,1,2024,..." gives "7,1".
    for (const auto& line : lines_of(text))
        if (line.rfind("indexNo", 0) != 0)
            keys.push_back(line.substr(0, line.find(',', line.find(',') + 1)));
    return keys;
}

TEST(CsvExport, SourceLineComesBeforeTheFirstTargetInRange)
{
    std::vector<DuplicatorLogRecord> log = {
        record(1, 1, 1, 1),  // source of run 1, before the range: no line
        record(1, 1, 2, 2),
        record(2, 3, 1, 2),  // source, then a target outside the range: no line
        record(2, 3, 2, 9),
        record(3, 1, 1, 2),  // pending source dropped when the serial changes,
        record(4, 1, 2, 3),  // so this run's target comes alone
        record(5, 2, 1, 2),  // source of run 5, written before its first target
        record(5, 2, 2, 3),
        record(5, 2, 3, 3),
        record(6, 4, 1, 3),  // not a copy job: port 1 is an ordinary line
    };
    // Record numbers equal positions, and the first CSV column shows them one higher: record 1
    // (port 2, day 2) gives "2,2". Record 2's source never appears because its only target, on day
    // 9, is outside April 2 to 3.
    for (std::size_t i = 0; i < log.size(); ++i)
        log[i].set_record_no(static_cast<std::uint32_t>(i));
    const std::string text =
        csv_export_text(fixture::as_stored(log), '3', {2024, 4, 2}, {2024, 4, 3}, false);
    EXPECT_EQ(csv_keys(text),
              (std::vector<std::string>{"2,2", "6,2", "7,1", "8,2", "9,3", "10,1"}));
}

TEST(CsvExport, RecordLines)
{
    DuplicatorLogRecord abort = record(1, 1, 2, 6);
    // Job code 1 is written as COPY and result 1 as ABORT; the record number 0 left by the helper
    // shows as 1 in the first column.
    abort.bytes[DuplicatorLogRecord::RESULT] = 1;
    abort.set_job_time_ms(61000);
    abort.set_drive_model("DISK A");
    EXPECT_EQ(csv_record_line(abort, false), "1,2,2024,4,6,10,0,59, ,COPY,ABORT,1MB,DISK A,,");

    DuplicatorLogRecord low_speed = record(1, 9, 2, 6);
    low_speed.bytes[DuplicatorLogRecord::RESULT] = 81;
    low_speed.bytes[DuplicatorLogRecord::OPTION_FLAGS] = 1;
    // With sector size 0 the capacity column reads 0 instead of 1MB, and the column after the time
    // reads 0 where the abort line has a blank.
    low_speed.set_sector_size(0);
    EXPECT_EQ(csv_record_line(low_speed, false),
              "1,2,2024,4,6,10,0,59,0,FULL ERASE 7-PASS(+V),FAIL(LowSpeed),0,,,");

    struct Case {
        const char* model;
        std::uint8_t job;
        std::uint8_t build;
        const char* tail;
    };
    // With the extra columns on, the tail holds a description chosen by job code and naming the
    // model. It then holds the model joined with the four id words as five-digit numbers, and the
    // firmware as major.minor.build. Of these cases only build 2 adds copy and compare times in
    // whole seconds, 90999 ms becoming 90. A model with a comma makes the two fields that contain
    // it quoted.
    const Case cases[] = {
        {"QP4810XRS007", 3, 2, ",SAS/SATA Dup 1-7 (QP4810XRS007),QP4810XRS007.00001.00002.00003.00004,2.36.2,90,45"},
        {"QP4810XRS007", 3, 1, ",SAS/SATA Dup 1-7 (QP4810XRS007),QP4810XRS007.00001.00002.00003.00004,2.36.1"},
        {"KT42R-8", 1, 9, ",HDD Duplicator 1-7 (KT42R-8),KT42R-8.00001.00002.00003.00004,2.36.9"},
        {"A,B", 2, 0, ",\"HDD Duplicator 1-7 (A,B)\",\"A,B.00001.00002.00003.00004\",2.36.0"},
    };
    for (const auto& c : cases) {
        DuplicatorLogRecord r = record(1, c.job, 2, 6);
        r.set_machine_model(c.model);
        for (int i = 0; i < 4; ++i)
            r.set_machine_id_word(i, static_cast<std::uint16_t>(i + 1));
        r.bytes[DuplicatorLogRecord::FW_MAJOR] = 2;
        r.bytes[DuplicatorLogRecord::FW_MINOR] = 36;
        r.bytes[DuplicatorLogRecord::FW_BUILD] = c.build;
        r.set_copy_time_ms(90999);
        r.set_compare_time_ms(45000);
        const std::string line = csv_record_line(r, true);
        EXPECT_TRUE(line.ends_with(c.tail)) << line;
        // The extra columns also put the total sector count right after the capacity.
        EXPECT_NE(line.find(",1MB,2048,"), std::string::npos) << line;
    }
}

TEST(CsvExport, FieldsAreQuotedOnlyWhenTheyMustBe)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Quoting is triggered only by a comma, a double quote, CR or LF; inner quotes are doubled,
    // while empty text and a lone space stay bare.
    const Case cases[] = {
        {"plain text", "plain text"}, {"", ""},           {" ", " "},
        {"a,b", "\"a,b\""},           {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_field(c.in), c.out) << c.in;
    // Texts are looked at a word at a time: every length to past three
    // words, with a byte that quotes at every place (the last word read
    // overlaps the one before it).
    for (std::size_t n = 1; n <= 26; ++n) {
        ASSERT_EQ(csv_field(std::string(n, 'x')), std::string(n, 'x')) << n;
        for (std::size_t at = 0; at < n; ++at) {
            for (const char c : {',', '"', '\r', '\n'}) {
                std::string text(n, 'x');
                text[at] = c;
                const std::string field = csv_field(text);
                // A quoted field has at least the text plus two quote bytes, so a size above n + 1
                // with a quote at each end proves the byte forced quoting.
                ASSERT_TRUE(field.size() > n + 1 && field.front() == '"' && field.back() == '"')
                    << "length " << n << " byte " << int(c) << " at " << at;
            }
        }
    }
}

TEST(XmlExport, SourcesOfCopyJobsAreLeftOut)
{
    // Records 1 and 2 are targets of copy run 1 and record 0 is its source, so it is left out;
    // record 3's job code 4 is no copy job, so its port-1 line stays and comes last.
    std::vector<DuplicatorLogRecord> log = {record(1, 1, 1, 6), record(1, 1, 2, 6), record(1, 1, 3, 6),
                                            record(2, 4, 1, 6)};
    log[1].set_drive_model("A&B <2>");
    log[2].set_sector_size(0);
    const std::string text = xml_export_text(fixture::as_stored(log), '3', {2024, 4, 6}, {2024, 4, 6});
    std::vector<std::string> ports;
    for (const auto& line : lines_of(text))
        if (line.find("<PortNo>") != std::string::npos)
            ports.push_back(line);
    EXPECT_EQ(ports, (std::vector<std::string>{"    <PortNo>2</PortNo>", "    <PortNo>3</PortNo>",
                                               "    <PortNo>1</PortNo>"}));
    EXPECT_NE(text.find("    <Model>A&amp;B &lt;2&gt;</Model>\n"), std::string::npos);
    EXPECT_NE(text.find("    <Capacity>0</Capacity>\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TEST_REPORT>\n  <Record>\n"));
    EXPECT_TRUE(text.ends_with("  </Record>\n</TEST_REPORT>\n"));

    // A range holding no records still gives the XML frame, while a log with no records at all
    // gives no text.
    EXPECT_EQ(xml_export_text(fixture::as_stored(log), '3', {2024, 4, 7}, {2024, 4, 7}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TEST_REPORT>\n</TEST_REPORT>\n");
    EXPECT_EQ(xml_export_text(LogDataRecords{}, '3', {2024, 4, 6}, {2024, 4, 6}), "");
}

TEST(XmlExport, EscapingKeepsTheDocumentWellFormed)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Tabs and valid UTF-8 stay, quotes and apostrophes are not escaped, and every other control
    // byte, as well as each byte of an invalid, overlong or surrogate sequence, becomes one '?'.
    const Case cases[] = {
        {"R&D <x> \"q\" 'a'", "R&amp;D &lt;x&gt; \"q\" 'a'"},
        {"tab\there", "tab\there"},
        {"bell\x07", "bell?"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},          // UTF-8 stays
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"bad\xFF\xC3", "bad??"},                 // not UTF-8
        {"\xC0\xAF", "??"},                       // overlong form
        {"\xED\xA0\x80", "???"},                  // surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(XmlExport, DriveElementCutsAndTrimsItsTexts)
{
    // The model is cut to its first 48 bytes, dropping the tail, and the version and serial lose
    // their surrounding blanks before the ampersand is escaped.
    EXPECT_EQ(xml_drive_element(3, std::string(48, 'M') + "  tail", " FW1 &  ", "  SN01"),
              "  <Record>\n    <PortNo>3</PortNo>\n    <Model>" + std::string(48, 'M') +
                  "</Model>\n    <Version>FW1 &amp;</Version>\n    <SerialNo>SN01</SerialNo>\n"
                  "  </Record>");
}

// The log split into windows of n records, as a reader hands it on.
std::vector<LogDataRecords> windows_of(const LogDataRecords& log, std::size_t n)
{
    std::vector<LogDataRecords> windows;
    for (std::size_t first = 0; first < log.count; first += n) {
        LogDataRecords& w = windows.emplace_back();
        // The last window holds the remainder: 10 records by 3 give windows of 3, 3, 3 and 1; each
        // window copies the bytes from its first record to one past its last.
        w.count = std::min(n, log.count - first);
        w.bytes.assign(log.record(first), log.record(first + w.count));
    }
    return windows;
}

// Fed a window at a time, the writers give the bytes of the whole log's
// text: runs, held source lines and the report header span window edges.
TEST(WindowedWriters, GiveTheWholeLogsBytes)
{
    const struct {
        MachineInfo machine;
        LogDataRecords log;
    } logs[] = {{fixture::duplicator_machine(), fixture::as_stored(fixture::duplicator_log())},
                {fixture::eraser_machine(), fixture::as_stored(fixture::eraser_log())}};
    const LocalTime now = fixture::print_time();
    for (const auto& [machine, log] : logs) {
        const std::uint8_t type = machine.deviceType();
        const std::size_t in_range = records_in_range(log, type, fixture::FROM, fixture::TO);
        ASSERT_GT(in_range, 0u);
        // Sizes 1, 2, 3 and 7 cut runs and held source lines at different places, while 1000 puts
        // the whole log into one window.
        for (const std::size_t n : {1u, 2u, 3u, 7u, 1000u}) {
            std::string csv, xml, text;
            // into returns a sink that appends every piece to the given string and always accepts
            // it.
            auto into = [](std::string& out) {
                return [&out](std::string_view piece) {
                    out += piece;
                    return true;
                };
            };
            const auto csv_writer = csv_export_writer(type, fixture::FROM, fixture::TO, true, into(csv));
            const auto xml_writer = xml_export_writer(type, fixture::FROM, fixture::TO, into(xml));
            LogReportWriter report(machine, fixture::FROM, fixture::TO, REPORT_MODE_TEXT, now, into(text));
            for (const LogDataRecords& w : windows_of(log, n))
                ASSERT_TRUE(csv_writer->add(w) && xml_writer->add(w) && report.add(w));
            ASSERT_TRUE(csv_writer->finish() && xml_writer->finish() && report.finish());
            const std::string id = machine.machine_id() + " by " + std::to_string(n);
            EXPECT_EQ(csv, csv_export_text(log, type, fixture::FROM, fixture::TO, true)) << id;
            EXPECT_EQ(xml, xml_export_text(log, type, fixture::FROM, fixture::TO)) << id;
            EXPECT_EQ(text, log_report_text(machine, log, fixture::FROM, fixture::TO, REPORT_MODE_TEXT, now)) << id;
            // in_range counts the records of the range over all windows and must equal the count
            // found on the whole log at once.
            EXPECT_EQ(csv_writer->in_range(), in_range) << id;
            EXPECT_EQ(report.in_range(), in_range) << id;
        }
    }
}

// The CSV file's text made with its CR LFs is the LF text as a file in text
// mode stores it, line breaks inside quoted fields included.
TEST(CsvExport, CrLfTextIsTheTextInTextMode)
{
    // Texts with LF, CR LF, leading, trailing and doubled breaks, a quote before a break and a
    // lone CR, each placed in the drive model, the drive serial and the machine model of its own
    // record.
    const char* texts[] = {"A\nB", "A\r\nB", "\nA", "A\n", "A\"\nB", "A\rB", "A\n\nB", "\r\n\n", "plain"};
    std::vector<DuplicatorLogRecord> log;
    for (const char* t : texts) {
        // A distinct serial per record and job code 4, which is no copy job, make each record one
        // line; day 2 lies inside the range.
        DuplicatorLogRecord r = record(static_cast<std::uint8_t>(log.size()), 4, 2, 2);
        r.set_record_no(static_cast<std::uint32_t>(log.size()));
        r.set_drive_model(t);
        r.set_drive_serial(std::string("S") + t);
        r.set_machine_model(t);
        log.push_back(r);
    }
    const LogDataRecords stored = fixture::as_stored(log);
    for (const bool soho : {false, true}) {
        std::string file;
        // The final true asks the writer for CR LF line ends, and its output must equal to_crlf
        // applied to the LF text, breaks inside quoted fields included.
        const auto writer = csv_export_writer('3', {2024, 4, 2}, {2024, 4, 3}, soho, [&file](std::string_view piece) {
            file += piece;
            return true;
        }, true);
        ASSERT_TRUE(writer->add(stored) && writer->finish());
        EXPECT_EQ(file, to_crlf(csv_export_text(stored, '3', {2024, 4, 2}, {2024, 4, 3}, soho))) << soho;
        // "\nA" is written as a quoted field whose leading LF became CR LF as well.
        EXPECT_NE(file.find("\"\r\nA\","), std::string::npos) << soho;
    }
}

// A sink that fails stops the walk: no more text is asked of the writer.
TEST(WindowedWriters, StopWhenTheSinkFails)
{
    const LogDataRecords log = fixture::as_stored(fixture::duplicator_log());
    const std::uint8_t type = fixture::duplicator_machine().deviceType();
    int calls = 0;
    const auto writer = csv_export_writer(type, fixture::FROM, fixture::TO, false, [&calls](std::string_view) {
        ++calls;
        return false;
    });
    EXPECT_TRUE(writer->add(log));  // a small log stays below a piece
    // finish hands over the held text in one call; the sink returns false, so finish fails and no
    // further call is made.
    EXPECT_FALSE(writer->finish());
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kt42r
