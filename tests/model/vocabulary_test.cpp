/*
 * Checks the tables and formatting that turn log records into report lines: job names, erase names
 * chosen by customer code, the verify mark, port states, capacity and size texts, trimming, field
 * copying, and the fixed-width record line. The erase-name choice persists between calls, so the
 * fixture restores the default after every test. Two tests compare fast code against a simple
 * reference on pseudo-random input, one for rounding and one for reading fields a word at a time.
 */
#include "model/vocabulary.h"

#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kt42r {
namespace {

// Every test leaves the default erase names in force.
class VocabularyTest : public ::testing::Test {
protected:
    // select_erase_names changes what later job_name calls return, so without this reset a test
    // that picks "00700" would change the expected names of the tests that follow it.
    void TearDown() override { select_erase_names("00001"); }
};

TEST_F(VocabularyTest, JobNames)
{
    struct Case {
        int code;
        const char* job;
        const char* record_job;
    };
    // Codes with no name print as their number in job_name but as "NULL FUNCTION" in
    // record_job_name. Code 0 also differs between the two, and codes 20 to 34 and 38 to 39 have
    // job names but no record job names.
    const Case cases[] = {
        {0, "STANDBY", "NOTHING"},
        {1, "COPY", "COPY"},
        {2, "COMPARE", "COMPARE"},
        {3, "COPY+COMPARE", "COPY+COMPARE"},
        {4, "SCAN", "SCAN"},
        {5, "QUICK ERASE", "QUICK ERASE"},
        {6, "FULL ERASE", "FULL ERASE"},
        {7, "DoD ERASE", "DoD ERASE"},
        {8, "DoD ERASE+VERIFY", "DoD ERASE+VERIFY"},
        {9, "FULL ERASE 7-PASS", "FULL ERASE 7-PASS"},
        {10, "SECURE ERASE", "SECURE ERASE"},
        {11, "11", "NULL FUNCTION"},
        {20, "COPY", "NULL FUNCTION"},
        {26, "GET ID", "NULL FUNCTION"},
        {30, "BMB21-2007 ERASE(7-PASS)", "NULL FUNCTION"},
        {31, "HMG ERASE(3-PASS)", "NULL FUNCTION"},
        {32, "HMG ERASE(3-PASS)", "NULL FUNCTION"},
        {33, "VSITR ERASE(7-PASS)", "NULL FUNCTION"},
        {34, "CUSTOM ERASE", "NULL FUNCTION"},
        {35, "E.SECURE ERASE", "E.SECURE ERASE"},
        {36, "NSA ERASE", "NSA ERASE"},
        {37, "BLOCK ERASE", "BLOCK ERASE"},
        {38, "CRYPTO SCRAMBLE", "NULL FUNCTION"},
        {39, "OVERWRITE", "NULL FUNCTION"},
        {50, "50", "NULL FUNCTION"},
        {255, "255", "NULL FUNCTION"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(job_name(c.code), c.job) << c.code;
        EXPECT_EQ(record_job_name(c.code), c.record_job) << c.code;
    }
}

TEST_F(VocabularyTest, CustomerCodeChoosesTheEraseNames)
{
    struct Case {
        const char* customer;
        const char* names[6];
    };
    // Only the exact five-character "00700" picks the other names. A trailing space or a missing
    // leading zero keeps the defaults.
    const Case cases[] = {
        {"00700",
         {"QUICK OVERWRITE", "FULL OVERWRITE", "3-PASS OVERWRITE", "3-PASS OVERWRITE+VERIFY",
          "7-PASS OVERWRITE", "NSA ERASE"}},
        {"00001",
         {"QUICK ERASE", "FULL ERASE", "DoD ERASE", "DoD ERASE+VERIFY", "FULL ERASE 7-PASS", "NSA ERASE"}},
        // Only the exact code switches.
        {"00700 ",
         {"QUICK ERASE", "FULL ERASE", "DoD ERASE", "DoD ERASE+VERIFY", "FULL ERASE 7-PASS", "NSA ERASE"}},
        {"0700",
         {"QUICK ERASE", "FULL ERASE", "DoD ERASE", "DoD ERASE+VERIFY", "FULL ERASE 7-PASS", "NSA ERASE"}},
    };
    // The six codes whose names depend on the customer code.
    const int codes[6] = {5, 6, 7, 8, 9, 36};
    for (const Case& c : cases) {
        select_erase_names(c.customer);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(job_name(codes[i]), c.names[i]) << c.customer << " code " << codes[i];
            EXPECT_EQ(record_job_name(codes[i]), c.names[i]) << c.customer << " code " << codes[i];
        }
    }
}

TEST_F(VocabularyTest, VerifyMark)
{
    struct Case {
        int code;
        std::uint8_t flags;
        const char* mark;
    };
    // The mark appears only for codes 6, 9, 10 and 35, and only when the lowest flag bit is set:
    // 0xFF gives it, while 0xFE gives nothing.
    const Case cases[] = {
        {6, 1, "(+V)"},  {9, 1, "(+V)"},  {10, 1, "(+V)"}, {35, 0xFF, "(+V)"},
        {9, 0, ""},      {9, 0xFE, ""},   {5, 1, ""},      {7, 1, ""},
        {8, 1, ""},      {36, 1, ""},     {3, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(verify_mark(c.code, c.flags), c.mark) << c.code << "/" << int(c.flags);
}

TEST_F(VocabularyTest, PortStateNames)
{
    struct Case {
        int code;
        const char* name;
    };
    // Codes 0 and 1 print a single space; codes without a name print as their number.
    const Case cases[] = {
        {0, " "},     {1, " "},     {2, "TURNING ON"}, {3, "READY"},        {4, "READ"},
        {5, "WRITE"}, {6, "COMPARE"}, {7, "ERASE"},    {8, "SECURE ERASE"}, {9, "STOP MOTOR"},
        {10, "10"},   {16, "FINISH"}, {17, "17"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port_state_name(c.code), c.name) << c.code;
}

TEST_F(VocabularyTest, CapacityText)
{
    struct Case {
        std::uint64_t sectors;
        std::uint16_t sector_size;
        const char* text;
    };
    // At 100 GiB or more the text is whole GB, from 10000 MiB it is GB with one decimal, and below
    // that it is whole MB. For example, 976773168 x 512 bytes is 465.76 GiB and prints as 466GB. A
    // sector size of 0 gives an empty text.
    const Case cases[] = {
        {976773168, 512, "466GB"},
        {20971520, 512, "10.0GB"},
        {2048, 512, "1MB"},
        {976773168, 0, ""},
        {209715200, 512, "100GB"},     // exactly 100 GiB
        {209715199, 512, "100.0GB"},   // just below: one decimal, printf rounding
        {20480000, 512, "9.8GB"},      // exactly 10000 MiB
        {20479999, 512, "10000MB"},    // just below: whole MiB
        {244190646, 4096, "932GB"},    // 4K sectors
        {1, 512, "0MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capacity_text(c.sectors, c.sector_size), c.text) << c.sectors << "x" << c.sector_size;
}

// The capacity is rounded without printf: it must agree with "%.0f" and
// "%.1f" over the whole range, ties (exact halves) included.
TEST_F(VocabularyTest, CapacityTextAsPrintf)
{
    // The reference formatter uses doubles and printf, with 107374182400 bytes as 100 GiB and
    // 10485760000 bytes as 10000 MiB.
    auto printf_text = [](std::uint64_t sectors, std::uint16_t size) {
        double bytes = static_cast<double>(sectors * size);
        if (bytes >= 107374182400.0)
            return strprintf("%.0fGB", bytes / 1073741824.0);
        if (bytes >= 10485760000.0)
            return strprintf("%.1fGB", bytes / 1073741824.0);
        return strprintf("%.0fMB", bytes / 1048576.0);
    };
    // A xorshift generator with a fixed seed, so any failing input repeats on every run.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::uint16_t size = (i % 3 == 0) ? 4096 : 512;
        // Spread over every branch: up to 2^(20 + i % 32) sectors.
        std::uint64_t sectors = x >> (64 - 20 - i % 32);
        if (i % 5 == 0)  // exact halves of a MiB, of a tenth GiB, of a GiB
            sectors = (sectors & ~std::uint64_t{0x3FFFFF}) | (std::uint64_t{1} << (i % 22));
        ASSERT_EQ(capacity_text(sectors, size), printf_text(sectors, size)) << sectors << "x" << size;
    }
    // Each value is a multiple of 512, so dividing by 512 gives whole sectors for the exact byte
    // count. The values are 1.5 MiB, 10.5 GiB, 100.5 GiB, a value just above 10000 MiB, and a very
    // large value near the top of the range.
    for (std::uint64_t bytes : {1572864ull, 1610612736ull * 7, 107374182400ull + 536870912ull,
                                10485760000ull + 53687091ull, 3ull << 61}) {
        ASSERT_EQ(capacity_text(bytes / 512, 512), printf_text(bytes / 512, 512)) << bytes;
    }
}

TEST_F(VocabularyTest, SizeText)
{
    struct Case {
        std::uint64_t sectors;
        std::uint16_t sector_size;
        const char* text;
    };
    // Below 1 MiB the text is whole KB, below 10000 MiB it is MB with one decimal, and above that
    // it is GB with one decimal. Every step truncates, so 2047 sectors x 512 bytes is 1023.5 KiB
    // and prints as 1023KB. A sector size of 0 gives a single space, unlike capacity_text.
    const Case cases[] = {
        {1024, 512, "512KB"},
        {2048, 512, "1.0MB"},
        {20971520, 512, "10.0GB"},
        {41943040, 512, "20.0GB"},
        {10239ull * 2048, 512, "9.9GB"},   // digit by 103: 1023 / 103 = 9
        {10000ull * 2048, 512, "9.7GB"},
        {9999ull * 2048 + 2047, 512, "9999.9MB"},
        {3072, 512, "1.5MB"},
        {2047, 512, "1023KB"},
        {0, 512, "0KB"},
        {256, 4096, "1.0MB"},
        {256 * 5 + 200, 4096, "5.7MB"},
        {256ull * 20480, 4096, "20.0GB"},
        // A sector size that is no power of two: sectors per MiB rounded down.
        {2016 * 3 + 1008, 520, "3.5MB"},
        {2016ull * 20480 + 2015, 520, "20.0GB"},
        {100, 520, "50KB"},
        {100, 0, " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(size_text(c.sectors, c.sector_size), c.text) << c.sectors << "x" << c.sector_size;
}

TEST_F(VocabularyTest, TrimmingAndFieldText)
{
    struct Case {
        const char* in;
        const char* spaces;
        const char* line_end;
    };
    // trim_spaces strips only spaces from both ends, never tabs or line breaks. trim_line_end
    // removes only trailing CR and LF characters.
    const Case cases[] = {
        {"  a b  ", "a b", "  a b  "},
        {"    ", "", "    "},
        {"", "", ""},
        {"x\r\n\r\n", "x\r\n\r\n", "x"},
        {"\r\n", "\r\n", ""},
        {" y \n", "y \n", " y "},
        {"\tz ", "\tz", "\tz "},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        trim_spaces(s);
        EXPECT_EQ(s, c.spaces) << '[' << c.in << ']';
        std::string t = c.in;
        trim_line_end(t);
        EXPECT_EQ(t, c.line_end) << '[' << c.in << ']';
    }

    // Fields are not terminated: the copy stops at the width or the first NUL.
    const std::uint8_t field[] = {' ', 'A', 'B', ' ', 'C', ' ', 'D', 'E', 'X', 'Y'};
    // A width of 8 leaves out 'X' and 'Y'. Outer spaces are dropped and inner ones are kept.
    EXPECT_EQ(copy_field_text(field, 8), "AB C DE");
    const std::uint8_t with_nul[] = {'S', 'N', '1', 0, 'J', 'U', 'N', 'K'};
    EXPECT_EQ(copy_field_text(with_nul, 8), "SN1");
    const std::uint8_t blanks[] = {' ', ' ', ' ', ' '};
    EXPECT_EQ(copy_field_text(blanks, 4), "");
}

// Fields are read a word at a time: every width up to past the widest field,
// with NULs, blanks and high bytes at every place in and across the words,
// against the byte-by-byte reading.
TEST(Vocabulary, FieldViewAtEveryWidthAndPlace)
{
    // The bytes mix spaces, a NUL, a letter, high-bit bytes and a small control byte, to catch a
    // word scan that misjudges any one of them.
    const char bytes[] = {' ', ' ', '\0', 'A', '\x80', '\xFF', '\xA0', '\x01'};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t width = 0; width <= 48; ++width) {
        for (int trial = 0; trial < 400; ++trial) {
            std::string field(width, ' ');
            for (char& c : field) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // Mostly blanks, as the fields are padded.
                c = x % 3 == 0 ? bytes[(x >> 8) % sizeof bytes] : ' ';
            }
            // The reference reading cuts the field at the first NUL, then strips trailing and
            // leading spaces.
            std::string_view expected(field);
            expected = expected.substr(0, expected.find('\0'));
            while (!expected.empty() && expected.back() == ' ')
                expected.remove_suffix(1);
            while (!expected.empty() && expected.front() == ' ')
                expected.remove_prefix(1);
            const std::string_view view = copy_field_view(field);
            ASSERT_EQ(view, expected) << "width " << width << " trial " << trial;
            // The result must point into the field itself rather than into a copy.
            ASSERT_TRUE(view.empty() || view.data() == expected.data()) << "a view into the field";
        }
    }
}

// A passing COPY+COMPARE record shared by the line tests. Its job name text is set but shows only
// for job code 50.
DuplicatorLogRecord duplicator_record()
{
    DuplicatorLogRecord r;
    r.set_record_no(41);
    r.set_start_time({2021, 10, 18, 9, 5, 7});
    r.set_port_no(3);
    r.bytes[DuplicatorLogRecord::JOB_CODE] = 3;
    r.bytes[DuplicatorLogRecord::RESULT] = 0;
    r.set_job_time_ms(125999);
    r.set_sector_size(512);
    r.set_total_sectors(976773168);
    r.set_drive_model("  ACME DRIVE 500G");
    r.set_drive_firmware("01.01A01");
    r.set_drive_serial("SN12345");
    r.set_job_name_text("IGNORED UNLESS 50");
    return r;
}

TEST_F(VocabularyTest, DuplicatorRecordLine)
{
    DuplicatorLogRecord r = duplicator_record();
    // Record number 41 prints as 0000042. The 125999 ms job time prints as 00125 seconds,
    // truncated. The model loses its leading spaces in a column padded to 31 characters.
    EXPECT_EQ(format_record_line(r),
              "0000042 2021-10-18 09:05:07  003  "
              "COPY+COMPARE    "
              "PASS     "
              " Spent 00125 seconds "
              " 466GB     "
              " ACME DRIVE 500G               "
              " 01.01A01"
              " SN12345");

    // Job code 50 shows the record's own job name text, untrimmed, then two
    // spaces; a drive without data shows (NULL); an all-space model is an
    // empty column.
    r.bytes[DuplicatorLogRecord::JOB_CODE] = 50;
    r.set_job_name_text("  MY JOB");
    r.bytes[DuplicatorLogRecord::RESULT] = 81;
    r.set_sector_size(0);
    r.set_drive_model("");
    r.set_drive_firmware("");
    r.set_drive_serial("");
    EXPECT_EQ(format_record_line(r),
              "0000042 2021-10-18 09:05:07  003  "
              "  MY JOB                          "  // 32-character field + 2 spaces
              "FAIL     "
              " Spent 00125 seconds "
              " (NULL) "
              "                               "
              "         "
              " ");
}

TEST_F(VocabularyTest, ClearRecordLineWithVerifyMark)
{
    ClearLogRecord r;
    r.set_record_no(0);
    r.set_start_time({2022, 1, 2, 13, 14, 15});
    r.set_port_no(12);
    r.bytes[ClearLogRecord::JOB_CODE] = 9;
    r.bytes[ClearLogRecord::OPTION_FLAGS] = 1;
    r.bytes[ClearLogRecord::RESULT] = 2;
    r.set_job_time_ms(999);
    r.set_sector_size(512);
    r.set_total_sectors(20971520);
    r.set_drive_model("DISK");
    r.set_drive_firmware("FW");
    r.set_drive_serial("  S-1  ");
    // Record number 0 prints as 0000001. Job 9 with flag bit 1 gets the verify mark in a
    // 25-character column, result 2 prints as FAIL, and 999 ms truncates to 00000.
    EXPECT_EQ(format_record_line(r),
              "0000001 2022-01-02 13:14:15  012  "
              "FULL ERASE 7-PASS(+V)    "
              "FAIL     "
              " Spent 00000 seconds "
              " 10.0GB    "
              " DISK                          "
              " FW      "
              " S-1");

    select_erase_names("00700");
    r.bytes[ClearLogRecord::JOB_CODE] = 7;
    r.bytes[ClearLogRecord::RESULT] = 0;
    const std::string line = format_record_line(r);
    // The job-name column starts at character 34 and is followed here by the 9-character result
    // column.
    EXPECT_EQ(line.substr(34, 25 + 9), "3-PASS OVERWRITE         PASS     ");
}

TEST_F(VocabularyTest, RecordLineOfAConvertedWireRecord)
{
    // The job name text of a code-50 record that fills all 32 bytes must not
    // run into the next field.
    DuplicatorLogRecord host = duplicator_record();
    host.bytes[DuplicatorLogRecord::JOB_CODE] = 50;
    host.set_job_name_text(std::string(32, 'J'));
    host.set_job_time_ms(0);  // the field right after the job name text
    // Checks the line of a record that went through wire form and back, not only one built with
    // setters.
    DuplicatorLogRecord wire = host;
    swap_duplicator_record(wire);
    const std::string line = format_record_line(converted_duplicator_record(wire.data()));
    // Exactly 32 'J' characters and then the two separating spaces. The zero job time right after
    // the text must not add characters.
    EXPECT_EQ(line.substr(34, 34), std::string(32, 'J') + "  ");
    EXPECT_EQ(line.substr(34 + 34, 9), "PASS     ");
}

}  // namespace
}  // namespace kt42r
