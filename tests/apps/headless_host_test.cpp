// The headless runner's loop, on a clock that jumps ahead on every look.
#include "shell/headless_host.h"
#include "apps/kt42r_options.h"
#include "sim/sim_plug.h"
#include "sim/sim_settings.h"
#include "tests/fixtures/temp_dir_test.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The loop's sleeps on these clocks: none (their time moves as it is read).
void no_sleep(const std::vector<int>& fds, std::uint32_t, std::vector<std::uint8_t>& readable)
{
    readable.assign(fds.size(), 0);
}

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
        HeadlessHost host(clock, no_sleep);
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
    HeadlessHost host(clock, no_sleep);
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


// Sleeping on a clock of the test's own: the time slept passes at once.
class VirtualSleep {
public:
    explicit VirtualSleep(ManualClock& clock) : clock_(clock) {}
    HeadlessHost::Waiter waiter()
    {
        return [this](const std::vector<int>& fds, std::uint32_t timeout_ms,
                      std::vector<std::uint8_t>& readable) {
            readable.assign(fds.size(), 0);
            ++wakes;
            clock_.advance(timeout_ms);
        };
    }
    std::uint64_t wakes = 0;

private:
    ManualClock& clock_;
};

// A virtual machine as the monitor sees it, with what the monitor did to
// it noted: each output report and the tick it came at, and the reads
// that found nothing. Unless it tells when its reports become readable,
// the loop must read it on every tick, as a device that cannot tell.
class NotedMachine final : public SimEndpoint {
public:
    NotedMachine(std::shared_ptr<SimMachine> machine, Clock& clock, bool tells)
        : machine_(std::move(machine)), clock_(clock), tells_(tells)
    {
    }
    void on_output_report(const HidReport& report) override
    {
        sent.push_back({clock_.tick_ms(), report});
        machine_->on_output_report(report);
    }
    bool next_input_report(HidReport& out, std::uint32_t now_ms) override
    {
        const bool got = machine_->next_input_report(out, now_ms);
        empty_reads += got ? 0 : 1;
        return got;
    }
    bool input_timed() const override { return tells_; }
    bool next_input_due(std::uint32_t& due_ms) const override
    {
        return machine_->next_input_due(due_ms);
    }

    std::vector<std::pair<std::uint32_t, HidReport>> sent;
    std::uint64_t empty_reads = 0;

private:
    std::shared_ptr<SimMachine> machine_;
    Clock& clock_;
    bool tells_;
};

class HeadlessWaitTest : public test::TempDirTest {
protected:
    struct Run {
        std::vector<std::pair<std::uint32_t, HidReport>> sent;
        std::uint64_t empty_reads = 0;
        std::uint64_t wakes = 0;
        std::uint32_t records = 0;  // stored
    };

    // The monitor on one virtual machine for run_ms of the clock's time.
    Run run(const std::string& description, bool tells, bool step_answered, std::uint32_t run_ms,
            const std::string& folder)
    {
        ManualClock clock;
        SimBus bus{clock};
        SimSettings settings;
        std::string error;
        EXPECT_TRUE(parse_machine_description(description, settings, error)) << error;
        auto machine = std::make_shared<SimMachine>(clock, settings, clock.tick_ms());
        auto noted = std::make_shared<NotedMachine>(machine, clock, tells);
        bus.plug(sim_device_path(settings.id), MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, noted);
        VirtualSleep sleep(clock);
        HeadlessHost host(clock, sleep.waiter());
        host.set_step_answered_links(step_answered);
        const std::string work = dir() + "/" + folder;
        std::filesystem::create_directories(work);
        Kt42rMain core(host, bus, clock, work, "/nonexistent");
        host.set_core(&core);
        core.FormCreate();
        ::testing::internal::CaptureStdout();
        host.run(run_ms);
        ::testing::internal::GetCapturedStdout();
        Run r{noted->sent, noted->empty_reads, sleep.wakes,
              core.slot(0).machine_info().LOG_lastStoredNo()};
        core.FormClose();
        core.FormDestroy();
        return r;
    }
};

// Ticks that would find nothing to do are slept through, and a device is
// read only when it has input (besides the look for late replies before
// each command); what goes out to the machine, and on which tick, is what
// a tick every 10 ms gives. An idle machine whose replies take two ticks,
// then one copying with its ports polled, whose replies come within one.
TEST_F(HeadlessWaitTest, SleepsThroughIdleTicksWithTheSameTraffic)
{
    const struct {
        const char* machine;
        bool empty_ticks;  // a fixed tick finds many replies not there yet
        std::uint64_t probe_reads;  // the probe looks every millisecond
    } cases[] = {
        {"duplicator,id=QX01,log=0,delay=20", true, 20},
        {"duplicator,id=QX02,ports=8,log=12,runs=1,job=copy,copytime=3,delay=7", false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        const Run fixed = run(c.machine, false, false, 20000, "fixed");
        const Run waiting = run(c.machine, true, false, 20000, "waiting");
        ASSERT_GT(fixed.sent.size(), 200u);
        ASSERT_EQ(waiting.sent.size(), fixed.sent.size());
        for (std::size_t i = 0; i < fixed.sent.size(); ++i) {
            ASSERT_EQ(waiting.sent[i].first, fixed.sent[i].first) << "report " << i;
            ASSERT_EQ(waiting.sent[i].second, fixed.sent[i].second) << "report " << i;
        }
        const auto messages = static_cast<std::uint64_t>(
            std::count_if(fixed.sent.begin(), fixed.sent.end(),
                          [](const auto& s) { return s.second[3] == 1; }));
        EXPECT_LE(waiting.empty_reads, messages + c.probe_reads);
        if (c.empty_ticks) {
            EXPECT_GT(fixed.empty_reads, messages * 2);
        }
    }
}

// With no machine the loop wakes only for the start-up sequence and then
// about once a second, not every 10 ms.
TEST_F(HeadlessWaitTest, WithoutMachinesWakesRarely)
{
    ManualClock clock;
    SimBus bus{clock};
    VirtualSleep sleep(clock);
    HeadlessHost host(clock, sleep.waiter());
    Kt42rMain core(host, bus, clock, dir(), "/nonexistent");
    host.set_core(&core);
    core.FormCreate();
    ::testing::internal::CaptureStdout();
    host.run(60000);
    ::testing::internal::GetCapturedStdout();
    core.FormClose();
    core.FormDestroy();
    EXPECT_LT(sleep.wakes, 120u);
}

// A log fetched at full-speed pace (one report a millisecond each way, no
// other delay) comes at 90% of what the link allows or more: 6 ms a
// record (a one-report request, a five-report reply), with a status
// exchange every ten records. Replies that come on a tick are no slower
// than the others.
TEST_F(HeadlessWaitTest, FetchesALogNearTheLinksLimit)
{
    const Run r = run("duplicator,id=QX03,log=2000,delay=0,wire=1", true, true, 30000, "fetch");
    std::vector<std::uint32_t> asked;
    for (const auto& [tick, report] : r.sent)
        if (report[3] == 1 && report[5] == 0x40 && report[8] == 0x80)
            asked.push_back(tick);
    ASSERT_EQ(asked.size(), 2000u);
    const double per_record = double(asked.back() - asked.front()) / double(asked.size() - 1);
    EXPECT_LE(per_record, 6.0 / 0.9) << per_record << " ms a record";
}

}  // namespace
}  // namespace kt42r
