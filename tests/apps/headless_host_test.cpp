// The headless runner's loop, on a clock that jumps ahead on every look.
#include "apps/headless_host.h"
#include "apps/kt42r_options.h"
#include "sim/sim_plug.h"
#include "tests/fixtures/temp_dir_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// Ticks move by a fixed step each time they are read, so a run of days
// passes in a few thousand loop passes; the tick wraps as the real one does.
class JumpingClock final : public Clock {
public:
    explicit JumpingClock(std::uint32_t step_ms) : step_(step_ms) {}
    std::uint32_t tick_ms() override
    {
        now_ += step_;
        total_ += step_;
        return static_cast<std::uint32_t>(now_);
    }
    LocalTime local_time() override { return {}; }
    std::uint64_t total() const { return total_; }

private:
    std::uint32_t step_;
    std::uint32_t now_ = 0xFFFF0000u;  // wraps early in the run
    std::uint64_t total_ = 0;
};

// Every length the option accepts is run in full, also past the 32-bit
// millisecond tick's wrap (49.7 days) and past 2^32 ms in all.
TEST(HeadlessHost, RunsForEveryAcceptedLength)
{
    for (const char* seconds : {"2.5", "4294968", "5000000", "10000000"}) {
        SCOPED_TRACE(seconds);
        std::vector<std::string> args{"kt42r", "--headless", "--run-for", seconds};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        MonitorOptions options;
        std::string error;
        ASSERT_TRUE(parse_monitor_options(static_cast<int>(argv.size()), argv.data(), options, error))
            << error;
        const double wanted_ms = options.run_for_seconds * 1000.0;
        const std::uint32_t step = wanted_ms > 1e6 ? 3600u * 1000u : 100u;
        JumpingClock clock(step);
        HeadlessHost host(clock);
        host.run(static_cast<std::uint64_t>(std::llround(wanted_ms)));
        EXPECT_GE(static_cast<double>(clock.total()), wanted_ms);
        EXPECT_LE(static_cast<double>(clock.total()), wanted_ms + 3.0 * step);
    }
}

class HeadlessFetchTest : public test::TempDirTest {};

// Ticks move 2 ms each time they are read, and the calendar with them (the
// identification waits for the local time's second to change).
class SteppingClock final : public Clock {
public:
    std::uint32_t tick_ms() override { return now_ += 2; }
    LocalTime local_time() override
    {
        LocalTime t;
        t.year = 2021;
        t.hour = static_cast<int>(now_ / 3600000);
        t.minute = static_cast<int>(now_ / 60000 % 60);
        t.second = static_cast<int>(now_ / 1000 % 60);
        return t;
    }

private:
    std::uint32_t now_ = 0;
};

// A machine with 150 records to fetch at 60 ms a reply: the fetch takes
// some 20 s, and standard output follows it with a line at the start, one
// every 10 s and one at the end with the time taken.
TEST_F(HeadlessFetchTest, PrintsTheProgressOfALongLogFetch)
{
    SteppingClock clock;
    SimBus bus{clock};
    std::string error;
    ASSERT_NE(plug_described_machine(bus, clock, "duplicator,id=QX07,log=150,delay=60", error),
              nullptr)
        << error;
    HeadlessHost host(clock);
    Kt42rMain core(host, bus, clock, dir(), "/nonexistent");
    host.set_core(&core);
    // Ends the run once the fetch has been told to be over.
    host.add_source([&] {
        if (core.slot(0).fetch_progress().finished)
            host.quit();
    });
    core.FormCreate();
    ::testing::internal::CaptureStdout();
    host.run(120000);
    const std::string out = ::testing::internal::GetCapturedStdout();
    core.FormClose();
    core.FormDestroy();

    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find("] fetch: ") != std::string::npos)
            lines.push_back(line.substr(line.find("] fetch: ") + 9));
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines.front(), "Fetching log: 0 of 150");
    std::smatch end;
    ASSERT_TRUE(std::regex_match(lines.back(), end,
                                 std::regex(R"(Fetched log: 150 records in (\d+) s)")))
        << lines.back();
    const int seconds = std::stoi(end[1]);
    EXPECT_GE(seconds, 10);
    // One line every 10 s between the first and the last.
    EXPECT_EQ(lines.size() - 2, static_cast<std::size_t>((seconds - 1) / 10));
    const std::regex middle(R"(Fetching log: (\d+) of 150, \d+ s left)");
    int done = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, middle)) << lines[i];
        EXPECT_GT(std::stoi(m[1]), done);
        done = std::stoi(m[1]);
    }
    EXPECT_LT(done, 150);
}

}  // namespace
}  // namespace kt42r
