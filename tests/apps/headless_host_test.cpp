// The headless runner's loop, on a clock that jumps ahead on every look.
#include "shell/headless_host.h"
#include "apps/kt42r_options.h"
#include "sim/sim_plug.h"
#include "tests/fixtures/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>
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

bool parse(std::vector<std::string> args, MonitorOptions& options, std::string& error)
{
    args.insert(args.begin(), "kt42r");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    return parse_monitor_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Every length the option accepts is run in full, also past the 32-bit
// millisecond tick's wrap (49.7 days) and past 2^32 ms in all; a part of a
// millisecond is a whole one (0 would mean no end).
TEST(HeadlessHost, RunsForEveryAcceptedLength)
{
    const struct {
        const char* seconds;
        double wanted_ms;
    } cases[] = {
        {"0.0004", 1}, {"0.0015", 2}, {"2.5", 2500}, {"4294968", 4294968e3},
        {"5000000", 5e9}, {"10000000", 1e10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        MonitorOptions options;
        std::string error;
        ASSERT_TRUE(parse({"--headless", "--run-for", c.seconds}, options, error)) << error;
        ASSERT_EQ(static_cast<double>(options.run_for_ms), c.wanted_ms);
        const std::uint32_t step = c.wanted_ms > 1e6 ? 3600u * 1000u : 1u;
        JumpingClock clock(step);
        HeadlessHost host(clock);
        host.run(options.run_for_ms);
        EXPECT_GE(static_cast<double>(clock.total()), c.wanted_ms);
        EXPECT_LE(static_cast<double>(clock.total()), c.wanted_ms + 3.0 * step);
    }
}

// --virtual-dir names a folder as seen from where the monitor was started
// (the working folder is entered later); a folder that is not there is
// refused before anything runs.
TEST(MonitorOptions, VirtualDirIsTakenFromTheStartFolderAndMustExist)
{
    namespace fs = std::filesystem;
    const fs::path start = fs::current_path();
    const fs::path base = fs::temp_directory_path() / "kt42r-options-test";
    fs::create_directories(base / "bus");
    fs::create_directories(base / "plain");
    fs::current_path(base);
    const struct {
        std::string given;
        bool accepted;
        std::string expected;
    } cases[] = {
        {"bus", true, (base / "bus").string()},
        {"./plain/../bus", true, (base / "bus").string()},
        {(base / "bus").string(), true, (base / "bus").string()},
        {"missing", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        MonitorOptions options;
        std::string error;
        const bool ok = parse({"--headless", "--workdir", "plain", "--virtual-dir", c.given}, options, error);
        EXPECT_EQ(ok, c.accepted) << error;
        if (ok)
            EXPECT_EQ(options.virtual_dir, c.expected);
        else
            EXPECT_NE(error.find("--virtual-dir " + c.given + ": no such folder"),
                      std::string::npos)
                << error;
    }
    fs::current_path(start);
    fs::remove_all(base);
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
