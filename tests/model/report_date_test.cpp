/*
 * Checks date arithmetic on record dates, whose year is two digits, and a day-range test. Adding
 * seconds carries across day, month and year boundaries, including leap February. The end-time
 * helper takes milliseconds and rounds up to whole seconds, and the range test looks only at the
 * day.
 */
#include "model/report_date.h"

#include <gtest/gtest.h>

namespace kt42r {
namespace {

TEST(ReportDate, AddSeconds)
{
    struct Case {
        RecordDate start;
        std::uint32_t seconds;
        RecordDate end;
    };
    // Each case gives a start date, the seconds to add, and the expected end date.
    const Case cases[] = {
        {{23, 12, 31, 23, 59, 30}, 46, {24, 1, 1, 0, 0, 16}},      // across the year
        {{24, 2, 28, 23, 0, 0}, 3600, {24, 2, 29, 0, 0, 0}},       // leap February
        {{23, 2, 28, 23, 0, 0}, 3600, {23, 3, 1, 0, 0, 0}},        // plain February
        {{24, 1, 30, 12, 0, 0}, 3 * 86400, {24, 2, 2, 12, 0, 0}},  // several days
        {{24, 4, 30, 10, 20, 30}, 0, {24, 4, 30, 10, 20, 30}},
        {{24, 5, 6, 7, 8, 9}, 90061, {24, 5, 7, 8, 9, 10}},        // 1 day 01:01:01
        // A month byte out of range reads no table entry and rolls over.
        {{24, 0, 31, 23, 59, 59}, 1, {24, 1, 1, 0, 0, 0}},
        {{24, 13, 31, 23, 59, 59}, 1, {25, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(date_add_seconds(c.start, c.seconds), c.end)
            << int(c.start[1]) << "/" << int(c.start[2]) << " + " << c.seconds;
}

TEST(ReportDate, EndFromDifferenceRoundsUp)
{
    const RecordDate start{23, 12, 31, 23, 59, 30};
    // 45000 ms is exactly 45 s, so 23:59:30 becomes 00:00:15 of the next year. One more
    // millisecond rounds up to 46 s.
    EXPECT_EQ(get_end_DateTime_from_difference(start, 45000), (RecordDate{24, 1, 1, 0, 0, 15}));
    EXPECT_EQ(get_end_DateTime_from_difference(start, 45001), (RecordDate{24, 1, 1, 0, 0, 16}));
    EXPECT_EQ(get_end_DateTime_from_difference(start, 0), start);
}

TEST(ReportDate, RangeIgnoresTimeOfDay)
{
    const DayDate from{2024, 3, 10};
    const DayDate to{2024, 3, 12};
    // Both bounds are inclusive whatever the time of day. The two-digit year 23 falls outside 2024
    // bounds, so short years are compared as 2000 plus the byte.
    EXPECT_TRUE(date_in_range({24, 3, 10, 0, 0, 0}, from, to));
    EXPECT_TRUE(date_in_range({24, 3, 12, 23, 59, 59}, from, to));
    EXPECT_FALSE(date_in_range({24, 3, 9, 23, 59, 59}, from, to));
    EXPECT_FALSE(date_in_range({24, 3, 13, 0, 0, 0}, from, to));
    EXPECT_FALSE(date_in_range({23, 3, 11, 0, 0, 0}, from, to));
    EXPECT_LT(compare_days({2024, 1, 31}, {2024, 2, 1}), 0);
    EXPECT_GT(compare_days({2025, 1, 1}, {2024, 12, 31}), 0);
}

}  // namespace
}  // namespace kt42r
