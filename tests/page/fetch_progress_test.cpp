// Following a machine's log fetch: when it is shown, what it shows, how
// often a log line is due, and the sum over machines.
#include <gtest/gtest.h>

#include <vector>

#include "page/fetch_progress.h"

namespace kt42r {
namespace {

// A fetch of 20,000 records at 7 ms a record, told after every record.
TEST(LogFetchTracker, FollowsALongFetchAtTheMeasuredPace)
{
    LogFetchTracker t;
    std::uint32_t now = 0xFFFFF000u;  // the tick wraps during the fetch
    ASSERT_TRUE(t.update(20000, now));
    EXPECT_TRUE(t.progress().shown);
    EXPECT_TRUE(t.progress().report_due);
    EXPECT_EQ(fetch_report_line(t.progress()), "Fetching log: 0 of 20,000");

    std::vector<std::uint64_t> report_done;
    for (std::uint64_t left = 19999;; --left) {
        now += 7;
        t.update(left, now);
        if (t.progress().report_due)
            report_done.push_back(t.progress().done);
        if (left == 1234) {
            EXPECT_EQ(fetch_report_line(t.progress()),
                      "Fetching log: 18,766 of 20,000, 9 s left");
        }
        if (left == 0)
            break;
    }
    // 140 s: a line every 10 s (the first record at or past it), and the end.
    ASSERT_EQ(report_done.size(), 14u);
    EXPECT_EQ(report_done[0], 1429u);
    EXPECT_EQ(report_done[12], 13u * 1429);
    EXPECT_EQ(report_done[13], 20000u);
    EXPECT_TRUE(t.progress().finished);
    EXPECT_FALSE(t.progress().shown);
    EXPECT_EQ(fetch_report_line(t.progress()), "Fetched log: 20,000 records in 2 min 20 s");
    // Nothing more to say until the next fetch.
    EXPECT_FALSE(t.update(0, now + 5000));
}

TEST(LogFetchTracker, ShowsOnlyMoreThanAScreenful)
{
    struct Case {
        std::uint64_t left;
        bool shown;
    } cases[] = {{1, false}, {FETCH_PROGRESS_MIN_RECORDS, false},
                 {FETCH_PROGRESS_MIN_RECORDS + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        LogFetchTracker t;
        EXPECT_EQ(t.update(c.left, 100), c.shown);
        EXPECT_EQ(t.progress().shown, c.shown);
        // Its end is told only when it was shown.
        EXPECT_EQ(t.update(0, 200), c.shown);
        EXPECT_EQ(t.progress().finished, c.shown);
    }
}

TEST(LogFetchTracker, RecordsMadeDuringTheFetchJoinIt)
{
    LogFetchTracker t;
    t.update(30, 0);
    EXPECT_FALSE(t.progress().shown);
    t.update(20, 1000);  // 10 in
    // The machine finished a job meanwhile: 25 more on it.
    EXPECT_TRUE(t.update(45, 2000));
    EXPECT_TRUE(t.progress().shown);
    EXPECT_EQ(t.progress().done, 10u);
    EXPECT_EQ(t.progress().total, 55u);
    // 10 records in 2 s: 45 more take 9 s.
    EXPECT_EQ(t.progress().ms_left, 9000u);
    // The same status again: the page has nothing new.
    EXPECT_FALSE(t.update(45, 2000));
    // No record for a while: the time left grows.
    EXPECT_TRUE(t.update(45, 3000));
    EXPECT_EQ(t.progress().ms_left, 14000u);  // 13.5 s, in whole seconds
    // A machine that goes away mid-fetch leaves nothing behind.
    t.reset();
    EXPECT_EQ(t.progress(), FetchProgress{});
}

TEST(LogFetchTracker, WholeMachinesSumUp)
{
    FetchProgress a;
    a.shown = true;
    a.done = 1000;
    a.total = 20000;
    a.ms_left = 60000;
    FetchProgress b = a;
    b.done = 234;
    b.ms_left = 125000;
    FetchProgress small;  // a few records: not shown, not counted
    small.done = 5;
    small.total = 10;
    const std::vector<FetchProgress> machines{a, small, b};
    const FetchProgress sum = sum_fetch_progress(machines);
    EXPECT_TRUE(sum.shown);
    EXPECT_EQ(fetch_progress_text(sum), "Fetching log: 1,234 of 40,000");
    EXPECT_EQ(fetch_time_left_text(sum), "2 min 05 s left");
    EXPECT_FALSE(sum_fetch_progress(std::vector<FetchProgress>{small}).shown);
}

TEST(LogFetchTracker, NumbersAndTimes)
{
    EXPECT_EQ(grouped_number(0), "0");
    EXPECT_EQ(grouped_number(999), "999");
    EXPECT_EQ(grouped_number(1000), "1,000");
    EXPECT_EQ(grouped_number(1234567), "1,234,567");
    EXPECT_EQ(grouped_number(18446744073709551615ull), "18,446,744,073,709,551,615");
    struct Case {
        std::uint32_t ms;
        const char* text;
    } cases[] = {{1, "1 s left"},           {59000, "59 s left"},
                 {60000, "1 min 00 s left"}, {3599000, "59 min 59 s left"},
                 {3600000, "1 h 00 min left"}, {0xFFFFFFFFu, "1193 h 02 min left"}};
    for (const Case& c : cases) {
        FetchProgress p;
        p.ms_left = c.ms;
        EXPECT_EQ(fetch_time_left_text(p), c.text) << c.ms;
    }
    EXPECT_EQ(fetch_time_left_text(FetchProgress{}), "");
}

}  // namespace
}  // namespace kt42r
