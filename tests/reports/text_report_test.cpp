/*
 * Checks the text that job_report_text, port_result_line, report_header_text, clear_record_text
 * and split_job_runs build from log records. The checks are made by searching the output for exact
 * fragments, with their padding and CRLF endings. The target helper builds each record in memory,
 * and count_of counts how often a port line appears.
 */
#include "reports/text_report.h"

#include "report_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kt42r {
namespace {

// Each search resumes one character after the last hit, so overlapping matches count: "aa" occurs
// twice in "aaa".
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Every record gets sector size 512, model "DISK" and start time 2024-05-06 07:08:09, which the
// port line check expects verbatim. The job code and result are written straight into the raw
// bytes.
DuplicatorLogRecord target(std::uint8_t job, std::uint16_t port, std::uint8_t result)
{
    DuplicatorLogRecord r;
    r.set_port_no(port);
    r.set_sector_size(512);
    r.set_drive_model("DISK");
    r.set_start_time({2024, 5, 6, 7, 8, 9});
    r.bytes[DuplicatorLogRecord::JOB_CODE] = job;
    r.bytes[DuplicatorLogRecord::RESULT] = result;
    return r;
}

// In a copy run the record on port 1 is the source. It gives the Source HDD Model line and is not
// counted, so four records give Total 3. Result 0 counts as Pass and 9 as Fail, and the failing
// port 3 is listed after the [Fail Record] heading while port 4 comes before it.
TEST(TextReport, CopyRunCountsAndListsTargetsOnly)
{
    const std::vector<DuplicatorLogRecord> run = {target(1, 1, 0), target(1, 2, 0), target(1, 3, 9),
                                                  target(1, 4, 0)};
    const std::string text = job_report_text(run, REPORT_MODE_TEXT);
    EXPECT_NE(text.find("     Quantity  Total: 3\r\n                Pass: 2\r\n"
                        "                Fail: 1\r\n"),
              std::string::npos);
    EXPECT_EQ(count_of(text, "Port:01"), 0);
    const std::size_t fail = text.find("[Fail Record]");
    ASSERT_NE(fail, std::string::npos);
    EXPECT_GT(text.find("Port:03"), fail);
    EXPECT_LT(text.find("Port:04"), fail);
    EXPECT_NE(text.find("     Source HDD Model : DISK\r\n"), std::string::npos);

    // The same ports in a SCAN are all counted, port 1 included.
    std::vector<DuplicatorLogRecord> scan = run;
    // Job code 4 turns the same records into a SCAN, which has no source record and no copy Area
    // line.
    for (auto& r : scan)
        r.bytes[DuplicatorLogRecord::JOB_CODE] = 4;
    const std::string scan_text = job_report_text(scan, REPORT_MODE_TEXT);
    EXPECT_NE(scan_text.find("Total: 4\r\n"), std::string::npos);
    EXPECT_EQ(count_of(scan_text, "Port:01"), 1);
    EXPECT_EQ(scan_text.find("copy Area"), std::string::npos);
}

// A run with job code 2 and a single port 2 record prints Source Data Size and copy Area but no
// source model. Modes 0 to 3 are named, and mode 3 shows RANGE_START and RANGE_END as 5% to 95%.
// Any other mode is shown as two upper case hex digits and h.
TEST(TextReport, CopyWithoutSourceRecordAndCopyAreas)
{
    struct Case {
        std::uint8_t mode;
        const char* text;
    };
    const Case cases[] = {
        {0, "System and Files"}, {1, "Partition"}, {2, "Whole HDD"},
        {3, "Percentage(5% to 95%)"}, {7, "(07h)"}, {0xAB, "(ABh)"},
    };
    for (const auto& c : cases) {
        DuplicatorLogRecord r = target(2, 2, 0);
        r.bytes[DuplicatorLogRecord::COPY_AREA_MODE] = c.mode;
        r.bytes[DuplicatorLogRecord::RANGE_START] = 5;
        r.bytes[DuplicatorLogRecord::RANGE_END] = 95;
        // 2048 sectors of 512 bytes are 1048576 bytes, shown as 1.0MB.
        r.set_data_size_sectors(2048);
        const std::vector<DuplicatorLogRecord> run = {r};
        const std::string text = job_report_text(run, REPORT_MODE_TEXT);
        EXPECT_NE(text.find("     Source Data Size : 1.0MB(2048 sectors)\r\n"
                            "            copy Area : " + std::string(c.text) + "\r\n\r\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Source HDD Model"), std::string::npos);
    }
}

// The CRC line comes from the port 1 source record and appears only when both 32-bit halves are
// nonzero. The high half is printed first: 0x01234567 then 0x89ABCDEF gives 0123456789ABCDEF.
TEST(TextReport, CrcIsShownOnlyWithBothHalves)
{
    struct Case {
        std::uint32_t low, high;
        bool shown;
    };
    const Case cases[] = {{0x89ABCDEF, 0x01234567, true}, {0x89ABCDEF, 0, false}, {0, 0x1, false}};
    for (const auto& c : cases) {
        DuplicatorLogRecord source = target(1, 1, 0);
        source.set_source_crc64_low(c.low);
        source.set_source_crc64_high(c.high);
        const std::vector<DuplicatorLogRecord> run = {source, target(1, 2, 0)};
        const std::string text = job_report_text(run, REPORT_MODE_TEXT);
        EXPECT_EQ(text.find("CRC-64-ECMA-182 : ") != std::string::npos, c.shown) << c.low;
        if (c.shown) {
            EXPECT_NE(text.find("      CRC-64-ECMA-182 : 0123456789ABCDEF\r\n"), std::string::npos);
        }
    }
}

TEST(TextReport, PdfModeBreaksThePortLineAfterTheCapacity)
{
    // 1024 sectors of 512 bytes give 512KB(1024). The job time of 61999 ms is shown as 61 seconds,
    // so the part second is dropped here.
    DuplicatorLogRecord r = target(1, 2, 0);
    r.set_capacity_sectors(1024);
    r.set_read_speed(2048);
    r.set_job_time_ms(61999);
    // The model is padded to 40 characters ("DISK" plus 36 spaces), followed by two empty fields
    // of 8 and 20 characters.
    const std::string head = "           Port:02,  2024-05-06 07:08:09 (   61 seconds)[DISK" +
                             std::string(36, ' ') + "][" + std::string(8, ' ') + "][" +
                             std::string(20, ' ') + "] 512KB(1024)        ";
    EXPECT_EQ(port_result_line(r, REPORT_MODE_TEXT), head + "[Read Speed=1.0MB/second]\r\n");
    EXPECT_EQ(port_result_line(r, REPORT_MODE_PDF),
              head + "\r\n" + std::string(56, ' ') + "[Read Speed=1.0MB/second]\r\n");
}

TEST(TextReport, RunsLongerThan8192RecordsStayWhole)
{
    // There are 9000 records with job serial 0, then one with serial 1, so the runs split only
    // where the serial changes. The first run keeps all 9000 records, more than 8192.
    std::vector<DuplicatorLogRecord> records(9000, target(4, 2, 0));
    records.push_back(target(4, 2, 0));
    records.back().bytes[DuplicatorLogRecord::JOB_SERIAL] = 1;
    const auto runs = split_job_runs(records);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].size(), 9000u);
    const std::string text = job_report_text(runs[0], REPORT_MODE_TEXT);
    EXPECT_NE(text.find("Total: 9000\r\n"), std::string::npos);
    EXPECT_EQ(count_of(text, "Port:02"), 9000);
}

TEST(TextReport, HeaderDropsOnlyAVersionPrefix)
{
    struct Case {
        const char* version;
        const char* shown;
    };
    // Only a leading "v" is dropped, and an empty version stays empty.
    const Case cases[] = {{"v2.36.8", "2.36.8"}, {"2.36.8", "2.36.8"}, {"", ""}};
    ManualClock clock;
    clock.set_local_time(2024, 3, 3, 9, 5, 7);  // the day keeps its leading zero
    const LocalTime now = clock.local_time();
    for (const auto& c : cases) {
        MachineInfo info = fixture::duplicator_machine();
        info.set_version(c.version);
        const std::string text = report_header_text(info, {2024, 1, 2}, {2024, 12, 31}, now);
        EXPECT_NE(text.find(" Machine Version: " + std::string(c.shown) + "\r\n"), std::string::npos)
            << c.version;
        // The print date has the day zero-padded (Mar 03), and the line ends in a bare "\n" before
        // two CRLFs.
        EXPECT_TRUE(text.starts_with("\r\n Print Date     : Sun Mar 03 09:05:07 2024\n\r\n\r\n")) << text;
        EXPECT_NE(text.find("   startNo Date : 2024-01-02\r\n     endNo Date : 2024-12-31\r\n\r\n"),
                  std::string::npos);
    }
}

TEST(TextReport, ClearRecordCapacityAndElapsedTime)
{
    struct Case {
        std::uint16_t sector_size;
        std::uint64_t sectors;
        std::uint32_t ms;
        const char* capacity;
        const char* elapsed;
    };
    // Capacity is sectors times sector size in units of 1024^3 with one decimal: 1953525168 × 512
    // = 1000204886016 bytes, which is 931.5GB, and 4096 × 244190646 is the same size. A sector
    // size of 0 prints (NULL). For elapsed time a part second counts as a whole one: 86399001 ms
    // shows as 1 day 00:00:00 and 1 ms as 00:00:01. 90061000 ms is 1 day plus 3661 s, shown as
    // 01:01:01.
    const Case cases[] = {
        {512, 1953525168, 90061000, "  Capacity  : 931.5GB\r\n", "Elapsed Time: 1 day 01:01:01\r\n"},
        {4096, 244190646, 86399000, "  Capacity  : 931.5GB\r\n", "Elapsed Time: 23:59:59\r\n"},
        {512, 1000, 86399001, "  Capacity  : 0.0GB\r\n", "Elapsed Time: 1 day 00:00:00\r\n"},
        {0, 1953525168, 1, "  Capacity  : (NULL)\r\n", "Elapsed Time: 00:00:01\r\n"},
    };
    for (const auto& c : cases) {
        ClearLogRecord r;
        r.set_sector_size(c.sector_size);
        r.set_total_sectors(c.sectors);
        r.set_job_time_ms(c.ms);
        r.set_start_time({2024, 1, 1, 0, 0, 0});
        const std::string text = clear_record_text(r, fixture::print_time());
        EXPECT_NE(text.find(c.capacity), std::string::npos) << c.sector_size << "\n" << text;
        EXPECT_NE(text.find(c.elapsed), std::string::npos) << c.ms << "\n" << text;
        EXPECT_EQ(text.find("Start Addr"), std::string::npos);
    }
}

}  // namespace
}  // namespace kt42r
