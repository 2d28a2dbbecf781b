/*
 * Checks the JSON export. Each record line of the exported document must equal the lone
 * serialization of that record, paired with the source record of its copy job. The whole document
 * must parse back as one JSON value. Awkward drive texts must come out escaped, and an unreadable
 * date must become null. The eraser test also checks ISO 8601 times written with a minute offset.
 */
#include "reports/json_export.h"

#include "model/vocabulary.h"
#include "report_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// The export's record lines, in order.
std::vector<std::string> record_lines(const std::string& document)
{
    std::vector<std::string> lines;
    std::istringstream in(document);
    std::string line;
    std::getline(in, line);  // the head
    // Collection stops at the closing "]}" line, and each record line loses its separating comma
    // so it can be compared with a lone record's text.
    while (std::getline(in, line) && line != "]}") {
        if (!line.empty() && line.back() == ',')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Drive texts that need escapes or are not UTF-8, and a date that is none.
std::vector<DuplicatorLogRecord> awkward_duplicator_log()
{
    std::vector<DuplicatorLogRecord> log = fixture::duplicator_log();
    const char* models[] = {"R&D \"Q\" \\ <x>", "tab\there\x01", "caf\xc3\xa9 \xff\xfe end", "\xe2\x82"};
    // Only the first four records get these models, or fewer if the log is shorter; the date of
    // the last record is spoiled either way.
    for (std::size_t i = 0; i < std::size(models) && i < log.size(); ++i)
        log[i].set_drive_model(models[i]);
    log.back().bytes[DuplicatorLogRecord::START_TIME + 1] = 13;  // month 13
    return log;
}

TEST(JsonExport, ExportLinesAreTheRecordObjectsAsNlohmannWritesThem)
{
    const std::vector<DuplicatorLogRecord> log = awkward_duplicator_log();
    const std::string doc = json_export_text(fixture::duplicator_machine(), fixture::as_stored(log),
                                             DayDate{2000, 1, 1}, DayDate{2255, 12, 31}, JsonReportHeader{});
    const std::vector<std::string> lines = record_lines(doc);
    ASSERT_EQ(lines.size(), log.size());
    // source follows the port-1 record of the current copy job: it is reset whenever the job
    // serial changes and set when port 1 runs a copy job, so each record is serialized with the
    // source the export pairs it with.
    const DuplicatorLogRecord* source = nullptr;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (i > 0 && log[i].job_serial() != log[i - 1].job_serial())
            source = nullptr;
        if (log[i].port_no() == 1 && is_copy_job(log[i].job_code()))
            source = &log[i];
        EXPECT_EQ(lines[i], json_record_text(json_record(log[i], source))) << "record " << i;
    }
    // The whole document is one JSON value that reads back.
    const Json parsed = Json::parse(doc);
    EXPECT_EQ(parsed["records"].size(), log.size());
    // Drive texts in the form every output shows: a backslash doubled,
    // bytes that are not UTF-8 as \xHH.
    EXPECT_EQ(parsed["records"][0]["drive"]["model"], "R&D \"Q\" \\\\ <x>");
    EXPECT_EQ(parsed["records"][2]["drive"]["model"], "caf\xc3\xa9 \\xff\\xfe end");
    // The last record's month 13 makes its date unreadable, and both its start and end times are
    // written as null rather than as text.
    EXPECT_TRUE(parsed["records"].back()["start_time"].is_null());
    EXPECT_TRUE(parsed["records"].back()["end_time"].is_null());
}

TEST(JsonExport, EraserLinesAndOffsets)
{
    const std::vector<ClearLogRecord> log = fixture::eraser_log();
    const std::string doc = json_export_text(fixture::eraser_machine(), fixture::as_stored(log),
                                             DayDate{2000, 1, 1}, DayDate{2255, 12, 31}, JsonReportHeader{});
    const std::vector<std::string> lines = record_lines(doc);
    ASSERT_EQ(lines.size(), log.size());
    for (std::size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(lines[i], json_record_text(json_record(log[i])));

    struct Case {
        LocalTime t;
        int offset;
        const char* text;
    };
    // Offsets are in minutes east of UTC, so 330 gives +05:30 and -210 gives -03:30; the local
    // time itself is written unchanged.
    const Case cases[] = {
        {{2024, 3, 8, 9, 5, 7}, 0, "2024-03-08T09:05:07+00:00"},
        {{2024, 3, 8, 9, 5, 7}, 330, "2024-03-08T09:05:07+05:30"},
        {{2024, 12, 31, 23, 59, 59}, -210, "2024-12-31T23:59:59-03:30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iso8601_with_offset(c.t, c.offset), c.text);
}

}  // namespace
}  // namespace kt42r
