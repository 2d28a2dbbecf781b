// The main window's timers for a host that sleeps between them instead of
// waking on fixed 10 ms timers: Timer3 every 200 ms during start-up, Timer1
// and Timer2 on a 10 ms rhythm once enabled, and the device sources. A tick
// on which no link decides, no device has input and no reply has timed out
// would do nothing and is skipped; plan() says when the host must wake
// next and on which descriptors, so that it sleeps until a link has a step
// due, a device has input (taken on the next tick of the rhythm, or at once
// while a log is fetched) or a reply times out.
//
// The headless runner and the window both run on this, in the same turn:
//   plan() -> sleep until its tick or one of its descriptors is readable
//   -> woke(what was readable) -> pass() when woke() says so.
#pragma once

#include "shell/kt42r_main.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kt42r {

inline constexpr std::uint32_t FAST_TIMER_MS = 10;      // Timer1, Timer2
inline constexpr std::uint32_t STARTUP_TIMER_MS = 200;  // Timer3
inline constexpr std::uint32_t SOURCE_POLL_MS = 10;     // sources without a descriptor
// The longest sleep, when nothing is due sooner.
inline constexpr std::uint32_t LONGEST_SLEEP_MS = 1000;

// When the host must wake next: at the tick at, or as soon as one of fds
// (entries of -1 are none) is readable. The sources' descriptors come
// first, then the devices'.
struct Wake {
    std::uint32_t at = 0;
    std::vector<int> fds;
    std::size_t source_fds = 0;
};

// Everything the next wake depends on, at one moment.
struct WakeState {
    std::uint32_t now = 0;
    std::uint32_t longest_ms = LONGEST_SLEEP_MS;
    std::vector<int> source_fds;  // one per source; -1: looked at every 10 ms
    std::uint32_t next_sources = 0;
    bool startup_timer = false;
    std::uint32_t next_startup = 0;
    // Null while Timer1 and Timer2 are off (or there is no core yet).
    const Kt42rMain::FastTimerOutlook* outlook = nullptr;
    std::uint32_t next_fast = 0;  // the 10 ms rhythm's next tick
    bool catching_up = false;     // a log is fetched: answered links go on at once
};

// The first tick of the rhythm that has a tick at next_fast, at or after t.
std::uint32_t tick_at_or_after(std::uint32_t next_fast, std::uint32_t t);

// The one rule for the next wake (fills out, whose vector is reused).
void next_wake(const WakeState& state, Wake& out);

class HostTimers {
public:
    using Source = std::function<void()>;
    // A descriptor that becomes readable when its source has something new,
    // or -1: the source is looked at every 10 ms.
    using SourceFd = std::function<int()>;
    // Looks at descriptors without sleeping (a timeout of 0): readable gets
    // one entry per fd, 1 for those that are.
    using Peek = std::function<void(const std::vector<int>& fds, std::uint32_t timeout_ms,
                                    std::vector<std::uint8_t>& readable)>;

    HostTimers(Clock& clock, Peek peek) : clock_(clock), peek_(std::move(peek)) {}

    void set_core(Kt42rMain* core) { core_ = core; }
    // While a machine's log is fetched, step a link as soon as its reply has
    // come (Kt42rMain::step_answered_links), not only on the ticks.
    void set_step_answered_links(bool on) { step_answered_ = on; }
    void add_source(Source source, SourceFd fd = {});
    // Sources are looked at only while on (a window stops them when closed).
    void set_sources_enabled(bool on) { sources_on_ = on; }
    // The first look at the sources is due now.
    void start();
    // As a timer that is started now: its first tick one interval later.
    void set_fast_timers_enabled(bool enabled);
    void set_startup_timer_enabled(bool enabled);

    // When the next pass is due, at most longest_ms from now (a held
    // device input: the next tick, on no descriptor).
    const Wake& plan(std::uint32_t longest_ms);
    // What the wait on the last plan found readable, one entry per fd.
    // False when a device's input is held for the next tick of the rhythm:
    // plan again and sleep until it.
    bool woke(const std::vector<std::uint8_t>& readable);
    // Runs what is due now: the sources, Timer3, then Timer1 and Timer2 on a
    // tick that has something to do (or a fetching link's answered step).
    // Re-entered from a probe's event pump: the sources are not nested.
    void pass();

private:
    struct SourceEntry {
        Source look;
        SourceFd fd;
    };

    void look_at_sources(std::uint32_t now);
    bool sources_timed() const;
    void fast_tick(std::uint32_t now);
    // The devices of the outlook that can be read at now (one look at all
    // their descriptors).
    DeviceSet ready_devices(std::uint32_t now);
    bool catching_up() const;

    Clock& clock_;
    Peek peek_;
    Kt42rMain* core_ = nullptr;
    std::vector<SourceEntry> sources_;
    Kt42rMain::FastTimerOutlook outlook_;
    WakeState state_;
    Wake wake_;
    std::vector<int> fds_;
    std::vector<std::uint8_t> readable_;
    bool step_answered_ = true;
    bool sources_on_ = true;
    bool in_sources_ = false;
    bool source_signalled_ = false;
    bool fast_timers_ = false;
    bool startup_timer_ = false;
    bool input_held_ = false;
    bool planned_catch_up_ = false;
    std::uint32_t next_fast_ = 0;
    std::uint32_t next_startup_ = 0;
    std::uint32_t next_sources_ = 0;
};

}  // namespace kt42r
