#include "util/bytes.h"
#include "util/clock.h"
#include "util/text.h"

#include <gtest/gtest.h>

namespace kt42r {
namespace {

TEST(Text, SafeFileName)
{
    struct Case {
        const char* id;
        const char* safe;
    };
    const Case cases[] = {
        {"QX01", "QX01"},           {"A-B_c 9", "A-B_c 9"}, {"../etc", "___etc"},
        {"a/b\\c", "a_b_c"},        {"..", "__"},           {"", "_"},
        {"x:y*z?\"<>|", "x_y_z_____"}, {"ab\x01", "ab_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_file_name(c.id), c.safe) << c.id;
}

TEST(Text, CrLf)
{
    EXPECT_EQ(to_crlf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(strip_line_end("x\r\n"), "x");
    EXPECT_EQ(strip_line_end("x\n"), "x");
}

// A text-mode write and read together give back every byte, whatever line
// ends the text holds; the write alone gives each LF its own CR.
TEST(Text, TextModeWriteAndReadAreExact)
{
    struct Case {
        std::string text;
        std::string stored;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\r\nb"},
        {"date 2024\n\r\n\r\n", "date 2024\r\n\r\r\n\r\r\n"},
        {"\r", "\r"},
        {"\n\r", "\r\n\r"},
        {"\r\r\n\n", "\r\r\r\n\r\n"},
        {"x\r", "x\r"},
    };
    for (const auto& c : cases) {
        std::string stored = "kept:";
        append_text_mode(stored, c.text);
        EXPECT_EQ(stored, "kept:" + c.stored);
        std::string back = c.stored;
        back.resize(undo_text_mode(back.data(), back.size()));
        EXPECT_EQ(back, c.text);
    }
    // A text read in text mode that was not written so: bare LF and lone
    // CR stay, CR LF becomes LF.
    std::string read = "a\nb\rc\r\n";
    read.resize(undo_text_mode(read.data(), read.size()));
    EXPECT_EQ(read, "a\nb\rc\n");
}

TEST(Clock, CivilRoundTripAndAsctime)
{
    ManualClock clock;
    clock.set_local_time(2023, 12, 31, 23, 59, 44);
    clock.advance(16'000);
    LocalTime t = clock.local_time();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(asctime_text(t), "Mon Jan  1 00:00:00 2024\n");
}

TEST(Bytes, CursorStopsAtEnd)
{
    const std::uint8_t data[] = {0x12, 0x34, 0x56};
    ByteCursor c(data);
    EXPECT_EQ(c.u16_be(), 0x1234);
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.u16_be(), 0);
    EXPECT_FALSE(c.ok());
}

}  // namespace
}  // namespace kt42r
