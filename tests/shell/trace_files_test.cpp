/*
 * Checks the trace files written against a manual clock. The program log gets one banner per
 * start. Debug lines are buffered with their own time stamps until a file opens, then flushed in
 * order, and the buffer drops lines once it is nearly full. The customer trailer is found by
 * searching the last 512 bytes of the program file, with defaults when it is absent.
 */
#include "shell/customer.h"
#include "shell/trace_files.h"
#include "tests/fixtures/files.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kt42r {
namespace {

namespace fs = std::filesystem;

using test::read_text;

// Each test gets its own directory, named from the process id and the test name, and a fixed local
// time from which file names and stamps are built.
class TraceFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = (fs::temp_directory_path() /
               ("kt42r-trace-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        // Clears anything left by an aborted earlier run that had the same process id and test
        // name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        clock.set_local_time(2021, 10, 23, 8, 5, 9);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
    ManualClock clock;
};

TEST_F(TraceFilesTest, ProgramLogGetsOneBannerPerStart)
{
    // All three calls fall on the same clock day, so they append to one file, which must then hold
    // three identical banners.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(write_program_log_banner(dir, clock));
    std::string one = "OPEN Tarnwick LOG FILE at 2021-10-23 08:05:09 (0)\r\n\r\n";
    EXPECT_EQ(read_text(dir + "/Tarnwick-RIDivo-KT42R-20211023.TXT"), one + one + one);
}

TEST_F(TraceFilesTest, DebugLinesWaitForTheFileThenGoStraightIn)
{
    // Nothing is open yet, so each line is kept in memory with the time at which it was logged,
    // not the time it is later written.
    DebugLog log(clock);
    log.line("Device connect ! ");
    // Two seconds pass, so the second buffered line carries a stamp two seconds after the first.
    clock.advance(2000);
    log.line("Machine ID: [QX01]\r\n");
    // Opening the file writes the banner, then every buffered line, and empties the buffer; later
    // lines go straight to the file.
    ASSERT_TRUE(log.open_file(dir, "QX01"));
    EXPECT_EQ(log.buffered(), 0u);
    log.line("after");

    // A line that already ends in CR LF gets another one added, hence the blank line after the
    // machine ID.
    std::string expected = "\r\n" + std::string(60, '=') + "\r\n" +
                           "OPEN Tarnwick DEBUG FILE at 2021-10-23 08:05:09\r\n" +
                           std::string(60, '=') + "\r\n" +
                           "2021-10-23 08:05:09: Device connect ! \r\n" +
                           "2021-10-23 08:05:11: Machine ID: [QX01]\r\n\r\n" +
                           "2021-10-23 08:05:11: after\r\n";
    EXPECT_EQ(read_text(dir + "/QX01(202110).txt"), expected);

    // Next month, next file; a hostile ID stays inside the folder.
    clock.set_local_time(2021, 11, 1, 0, 0, 0);
    // The month changed, so a new file is used; the "../" in the ID is percent-encoded, which
    // keeps the path inside the folder.
    ASSERT_TRUE(log.open_file(dir, "../QX01"));
    EXPECT_EQ(log.file_path(), dir + "/%2E%2E%2FQX01(202111).txt");
}

TEST_F(TraceFilesTest, DebugBufferDropsLinesWhenFull)
{
    DebugLog log(clock);
    // The buffer starts out holding a banner, whose size is the baseline for counting lines.
    const std::size_t banner = log.buffered();
    const std::string text(900, 'x');
    // One buffered entry is a 21-character stamp, 900 x's and one byte of line end: 922 bytes.
    const std::size_t entry = std::string("2021-10-23 08:05:09: ").size() + text.size() + 1;
    for (int i = 0; i < 200; ++i)
        log.line(text);
    // Lines stop once fewer than 1000 bytes would be left.
    const std::size_t kept = (log.buffered() - banner) / entry;
    EXPECT_EQ(banner + kept * entry, log.buffered());
    // Lines stop once fewer than 1000 bytes would remain, so the filled size lies within one entry
    // of that limit.
    EXPECT_LT(log.buffered(), DEBUG_BUFFER_SIZE - 1000 + entry);
    EXPECT_GE(log.buffered() + 1000, DEBUG_BUFFER_SIZE);

    ASSERT_TRUE(log.open_file(dir, "M1"));
    std::string file = read_text(log.file_path());
    std::size_t lines = 0;
    // Counts the lines that reached the file; it must match the number kept, so dropped lines
    // never turn up later. The ++pos moves past each match.
    for (std::size_t pos = 0; (pos = file.find(text + "\r\n", pos)) != std::string::npos; ++pos)
        ++lines;
    EXPECT_EQ(lines, kept);
}

TEST(CustomerTrailer, Variants)
{
    struct Case {
        std::string tail;
        std::string code;
        std::string model;
        bool overwrite;
        bool soho;
    };
    const std::string m = TRAILER_MARKER;
    // The marker is found after junk, and LF or CR LF both split the fields. The code is kept as
    // written, trailing space included. overwrite_names holds only in the first case and soho only
    // in the second. With no marker, the default code and model are used.
    const Case cases[] = {
        {m + "\r\nAcme\r\nwww.acme.test\r\n00700\r\nQX42\r\n", "00700", "QX42", true, false},
        {"junk" + m + "\nAcme\nweb\n00800\nKT42R\n", "00800", "KT42R", false, true},
        {m + "\nAcme\nweb\n00700 \nKT42R\n", "00700 ", "KT42R", false, false},
        {m + "\nAcme\nweb\n0700\nKT42R\n", "0700", "KT42R", false, false},
        {"no marker at all", "00001", "KT42R", false, false},
    };
    for (const auto& c : cases) {
        // A zeroed 512-byte tail holds the trailer at offset 100, so the parser must search for
        // the marker instead of reading at a fixed place.
        std::string tail(512, '\0');
        tail.replace(100, c.tail.size(), c.tail);
        CustomerTrailer t =
            parse_customer_trailer(reinterpret_cast<const unsigned char*>(tail.data()), 512);
        EXPECT_EQ(t.customer_code, c.code) << c.tail;
        EXPECT_EQ(t.model_word, c.model) << c.tail;
        EXPECT_EQ(t.overwrite_names(), c.overwrite) << c.tail;
        EXPECT_EQ(t.soho(), c.soho) << c.tail;
    }
    // No tail at all (an empty buffer): the defaults, and no read of it.
    EXPECT_EQ(parse_customer_trailer(nullptr, 0).customer_code, DEFAULT_CUSTOMER_CODE);
}

TEST_F(TraceFilesTest, TrailerReadFromTheProgramFile)
{
    std::string program = dir + "/program";
    std::string body(4096, 'P');
    std::string trailer = make_customer_trailer("Acme", "www.acme.test", "00800", "KT42R");
    std::string bytes = body + trailer;
    ASSERT_TRUE(write_file_atomic(program, bytes.data(), bytes.size()));
    EXPECT_EQ(read_customer_trailer(program).customer_code, "00800");
    std::string tiny = dir + "/tiny";
    ASSERT_TRUE(write_file_atomic(tiny, trailer.data(), trailer.size()));
    // The file holds a whole trailer but is shorter than 512 bytes, so the default code is
    // returned, as for a missing file.
    EXPECT_EQ(read_customer_trailer(tiny).customer_code, "00001");  // under 512 bytes
    EXPECT_EQ(read_customer_trailer(dir + "/missing").customer_code, "00001");
}

}  // namespace
}  // namespace kt42r
