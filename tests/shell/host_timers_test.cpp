// When a host that sleeps between its timers must wake next, and on which
// descriptors: one table of states.
#include "shell/host_timers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// A watch that is not known means the device cannot say when it will have input.
WatchedDevice device_that_cannot_tell()
{
    return {0, {}};
}

WatchedDevice device_on_fd(int fd)
{
    WatchedDevice d{1, {}};
    d.watch.known = true;
    d.watch.fd = fd;
    return d;
}

// Ready means input is already waiting, with no descriptor or due time.
WatchedDevice device_ready()
{
    WatchedDevice d{2, {}};
    d.watch.known = true;
    d.watch.ready = true;
    return d;
}

WatchedDevice device_due_at(std::uint32_t due_ms)
{
    WatchedDevice d{3, {}};
    d.watch.known = true;
    d.watch.timed = true;
    d.watch.due_ms = due_ms;
    return d;
}

// An outlook whose tick is due means a link wants the next fast tick, whatever its devices report.
Kt42rMain::FastTimerOutlook ticking(std::vector<WatchedDevice> devices = {})
{
    Kt42rMain::FastTimerOutlook o;
    o.tick_due = true;
    o.devices = std::move(devices);
    return o;
}

// resend_set is true only when a reply time-out is given, and resend_due is then that deadline.
Kt42rMain::FastTimerOutlook waiting(std::vector<WatchedDevice> devices,
                                    std::optional<std::uint32_t> resend_due = {})
{
    Kt42rMain::FastTimerOutlook o;
    o.devices = std::move(devices);
    o.resend_set = resend_due.has_value();
    o.resend_due = resend_due.value_or(0);
    return o;
}

// Fast ticks fall every 10 ms from next_fast. A deadline wakes on the first tick at or after it,
// so a time-out at 1023 with ticks at 1005, 1015 and 1025 gives 1025. From 992 the ticks go 1002
// to 1032, so the same time-out gives 1032. Catching up wakes at the deadline itself (1012), at
// once for ready input, and every millisecond for a device that cannot tell. With nothing pending
// the wake is at now plus longest_ms. A device watched without a known descriptor adds -1 to fds.
TEST(HostTimers, NextWakeOfEachState)
{
    constexpr std::uint32_t NOW = 1000;
    constexpr std::uint32_t NEVER = 0;  // no source without a descriptor
    const struct {
        const char* what;
        std::vector<int> source_fds;
        std::uint32_t next_sources;
        std::optional<std::uint32_t> startup_at;
        std::optional<Kt42rMain::FastTimerOutlook> outlook;
        std::uint32_t next_fast;
        bool catching_up;
        std::uint32_t longest_ms;
        std::uint32_t at;
        std::vector<int> fds;
    } cases[] = {
        {"nothing to wait for: the longest sleep", {}, NEVER, {}, {}, 1005, false, 1000, 2000, {}},
        {"a shorter longest sleep", {}, NEVER, {}, {}, 1005, false, 3, 1003, {}},
        {"a source without a descriptor", {-1}, 1010, {}, {}, 1005, false, 1000, 1010, {-1}},
        {"a source with one sleeps on it", {7}, 1010, {}, {}, 1005, false, 1000, 2000, {7}},
        {"the start-up timer", {}, NEVER, 1200, {}, 1005, false, 1000, 1200, {}},
        {"the fast timers off: no tick", {}, NEVER, {}, {}, 1005, true, 1000, 2000, {}},
        {"a link decides: the next tick", {}, NEVER, {}, ticking(), 1005, false, 1000, 1005, {}},
        {"a ticking link watches no device", {}, NEVER, {}, ticking({device_on_fd(9)}), 1005,
         false, 1000, 1005, {}},
        {"fetching, a device that cannot tell: every millisecond", {}, NEVER, {},
         ticking({device_that_cannot_tell()}), 1005, true, 1000, 1001, {}},
        {"not fetching, a device that cannot tell: the tick", {}, NEVER, {},
         ticking({device_that_cannot_tell()}), 1005, false, 1000, 1005, {}},
        {"a reply's time-out: the tick after it", {}, NEVER, {}, waiting({}, 1023), 1005, false,
         1000, 1025, {}},
        {"a time-out on a rhythm left behind", {}, NEVER, {}, waiting({}, 1023), 992, false, 1000,
         1032, {}},
        {"a time-out on the tick itself", {}, NEVER, {}, waiting({}, 1025), 1005, false, 1000,
         1025, {}},
        {"input there: the next tick", {}, NEVER, {}, waiting({device_ready()}), 1005, false, 1000,
         1005, {-1}},
        {"input there while fetching: at once", {}, NEVER, {}, waiting({device_ready()}), 1005,
         true, 1000, 1000, {-1}},
        {"input due: the tick after it", {}, NEVER, {}, waiting({device_due_at(1012)}), 1005, false,
         1000, 1015, {-1}},
        {"input due while fetching: when it comes", {}, NEVER, {},
         waiting({device_due_at(1012)}, 1023), 1005, true, 1000, 1012, {-1}},
        {"input on a descriptor, beside a source's", {-1, 4}, 1010, {},
         waiting({device_on_fd(9)}, 1500), 1005, false, 1000, 1010, {-1, 4, 9}},
        {"the earliest of all", {-1}, 1030, 1200, waiting({device_due_at(1019)}, 1023), 1005,
         false, 1000, 1025, {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WakeState s;
        s.now = NOW;
        s.longest_ms = c.longest_ms;
        s.source_fds = c.source_fds;
        s.next_sources = c.next_sources;
        s.startup_timer = c.startup_at.has_value();
        // With the start-up timer off, next_startup gets NOW + 5, which only a running timer would
        // use.
        s.next_startup = c.startup_at.value_or(NOW + 5);
        s.outlook = c.outlook ? &*c.outlook : nullptr;
        s.next_fast = c.next_fast;
        s.catching_up = c.catching_up;
        Wake w;
        w.fds = {99};  // reused: what it held goes
        next_wake(s, w);
        EXPECT_EQ(w.at, c.at);
        EXPECT_EQ(w.fds, c.fds);
        // source_fds counts how many entries at the front of fds belong to sources, and the
        // entries of the devices follow them.
        EXPECT_EQ(w.source_fds, c.source_fds.size());
    }
}

// The tick wraps after 49.7 days; the rhythm and the deadlines wrap with it.
TEST(HostTimers, NextWakeAcrossTheTicksWrap)
{
    // From now 0xFFFFFFF8 the ticks go 0xFFFFFFFE and then, 10 ms later, wrap to 8. A time-out at
    // 3 therefore wakes at 8.
    const Kt42rMain::FastTimerOutlook reply = waiting({}, 3);
    WakeState s;
    s.now = 0xFFFFFFF8u;
    s.next_fast = 0xFFFFFFFEu;
    s.outlook = &reply;
    Wake w;
    next_wake(s, w);
    EXPECT_EQ(w.at, 8u);
    // A deadline already behind the tick (0xFFFFFFF0) gives that tick, while one a millisecond
    // after it gives the next, wrapped, tick.
    EXPECT_EQ(tick_at_or_after(0xFFFFFFFEu, 0xFFFFFFF0u), 0xFFFFFFFEu);
    EXPECT_EQ(tick_at_or_after(0xFFFFFFFEu, 0xFFFFFFFFu), 8u);
}

// A source with a descriptor is looked at when the wait found it readable,
// not before; one without is looked at every 10 ms.
TEST(HostTimers, SourcesAreLookedAtWhenTheirDescriptorSaysSo)
{
    ManualClock clock;
    // The wait never reports anything readable, so only woke() below marks a descriptor as
    // readable.
    HostTimers timers(clock, [](const std::vector<int>& fds, std::uint32_t,
                                std::vector<std::uint8_t>& readable) {
        readable.assign(fds.size(), 0);
    });
    int signalled = 0;
    int timed = 0;
    timers.add_source([&] { ++signalled; }, [] { return 5; });
    timers.start();
    // A source with descriptor 5 is not signalled until a wait has found that descriptor readable.
    timers.pass();
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(timers.plan(LONGEST_SLEEP_MS).fds, std::vector<int>{5});
    // The flags follow the order of the planned fds, and woke returns true when one of them is
    // set.
    EXPECT_TRUE(timers.woke({1}));
    timers.pass();
    EXPECT_EQ(signalled, 1);

    timers.add_source([&] { ++timed; });
    // A source without a descriptor is due at once when added, and after each look it is due again
    // SOURCE_POLL_MS later, not a millisecond sooner.
    EXPECT_EQ(timers.plan(LONGEST_SLEEP_MS).at, clock.tick_ms());
    timers.pass();
    EXPECT_EQ(timed, 1);
    EXPECT_EQ(timers.plan(LONGEST_SLEEP_MS).at, clock.tick_ms() + SOURCE_POLL_MS);
    clock.advance(SOURCE_POLL_MS - 1);
    timers.pass();
    EXPECT_EQ(timed, 1);
    clock.advance(1);
    timers.pass();
    EXPECT_EQ(timed, 2);
    // Disabled sources are neither polled nor waited on, so the plan holds no descriptor.
    timers.set_sources_enabled(false);
    clock.advance(SOURCE_POLL_MS);
    timers.pass();
    EXPECT_EQ(timed, 2);
    EXPECT_EQ(timers.plan(LONGEST_SLEEP_MS).fds, std::vector<int>{});
}

}  // namespace
}  // namespace kt42r
