// The headless runner's loop, on a clock that jumps ahead on every look.
#include "apps/headless_host.h"
#include "apps/kt42r_options.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace kt42r
