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
