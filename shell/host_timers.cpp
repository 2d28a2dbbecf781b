#include "shell/host_timers.h"

#include <algorithm>

namespace kt42r {

namespace {

bool due(std::uint32_t now, std::uint32_t at)
{
    return static_cast<std::int32_t>(now - at) >= 0;
}

// The earliest of the times offered, on the wrapping tick.
class Earliest {
public:
    explicit Earliest(std::uint32_t at) : at_(at) {}
    void offer(std::uint32_t t)
    {
        if (static_cast<std::int32_t>(t - at_) < 0)
            at_ = t;
    }
    std::uint32_t at() const { return at_; }

private:
    std::uint32_t at_;
};

// Timer1 and Timer2 wait for a reply on every link: its device's input or
// its time-out. Those are taken on the tick after they come, or at once
// while a log is fetched.
void reply_wake(const WakeState& s, Earliest& wake, std::vector<int>& fds)
{
    const Kt42rMain::FastTimerOutlook& o = *s.outlook;
    const auto on_tick = [&s](std::uint32_t t) {
        return s.catching_up ? t : tick_at_or_after(s.next_fast, t);
    };
    if (o.resend_set)
        wake.offer(tick_at_or_after(s.next_fast, o.resend_due));
    for (const WatchedDevice& d : o.devices) {
        const InputWatch& w = d.watch;
        if (w.ready)
            wake.offer(on_tick(s.now));
        else if (w.timed)
            wake.offer(on_tick(w.due_ms));
        fds.push_back(w.fd);
    }
}

}  // namespace

std::uint32_t tick_at_or_after(std::uint32_t next_fast, std::uint32_t t)
{
    if (!due(t, next_fast))
        return next_fast;
    const std::uint32_t behind = t - next_fast;
    return next_fast + (behind + FAST_TIMER_MS - 1) / FAST_TIMER_MS * FAST_TIMER_MS;
}

void next_wake(const WakeState& s, Wake& out)
{
    Earliest wake(s.now + s.longest_ms);
    out.fds.clear();
    for (const int fd : s.source_fds) {
        if (fd < 0)
            wake.offer(s.next_sources);
        out.fds.push_back(fd);
    }
    out.source_fds = out.fds.size();
    if (s.startup_timer)
        wake.offer(s.next_startup);
    if (s.outlook && s.outlook->tick_due) {
        wake.offer(s.next_fast);
        // While a log is fetched, devices that cannot tell of their input
        // are looked at every millisecond.
        const auto unknown = [](const WatchedDevice& d) { return !d.watch.known; };
        const auto& devices = s.outlook->devices;
        if (s.catching_up && std::any_of(devices.begin(), devices.end(), unknown))
            wake.offer(s.now + 1);
    } else if (s.outlook) {
        reply_wake(s, wake, out.fds);
    }
    out.at = wake.at();
}

void HostTimers::add_source(Source source, SourceFd fd)
{
    sources_.push_back({std::move(source), std::move(fd)});
}

void HostTimers::start()
{
    next_sources_ = clock_.tick_ms();
}

void HostTimers::set_fast_timers_enabled(bool enabled)
{
    if (enabled)
        next_fast_ = clock_.tick_ms() + FAST_TIMER_MS;
    fast_timers_ = enabled;
}

void HostTimers::set_startup_timer_enabled(bool enabled)
{
    if (enabled)
        next_startup_ = clock_.tick_ms() + STARTUP_TIMER_MS;
    startup_timer_ = enabled;
}

bool HostTimers::catching_up() const
{
    return fast_timers_ && step_answered_ && core_ && core_->log_catch_up();
}

bool HostTimers::sources_timed() const
{
    return std::any_of(sources_.begin(), sources_.end(),
                       [](const SourceEntry& s) { return !s.fd || s.fd() < 0; });
}

const Wake& HostTimers::plan(std::uint32_t longest_ms)
{
    if (input_held_) {
        wake_.at = next_fast_;
        wake_.fds.clear();
        wake_.source_fds = 0;
        return wake_;
    }
    state_.now = clock_.tick_ms();
    state_.longest_ms = longest_ms;
    state_.source_fds.clear();
    for (const auto& s : sources_)
        if (sources_on_)
            state_.source_fds.push_back(s.fd ? s.fd() : -1);
    state_.next_sources = next_sources_;
    state_.startup_timer = startup_timer_ && core_;
    state_.next_startup = next_startup_;
    state_.outlook = nullptr;
    if (fast_timers_ && core_) {
        core_->fast_timer_outlook(outlook_);
        state_.outlook = &outlook_;
    }
    state_.next_fast = next_fast_;
    planned_catch_up_ = catching_up();
    state_.catching_up = planned_catch_up_;
    next_wake(state_, wake_);
    return wake_;
}

bool HostTimers::woke(const std::vector<std::uint8_t>& readable)
{
    const std::size_t n = std::min(readable.size(), wake_.fds.size());
    bool input = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < wake_.source_fds)
            source_signalled_ = source_signalled_ || readable[i];
        else
            input = input || readable[i];
    }
    if (!input || planned_catch_up_)
        return true;
    // A device's input is taken on the next tick, as a fixed tick would
    // take it; the tick comes back to the rhythm it kept.
    next_fast_ = tick_at_or_after(next_fast_, clock_.tick_ms());
    input_held_ = true;
    return false;
}

void HostTimers::look_at_sources(std::uint32_t now)
{
    // Sources without a descriptor are looked at every 10 ms, on the ticks'
    // wake-ups; the others when theirs said so. They may run a probe, which
    // pumps events again: no nested sources.
    const bool due_now = sources_timed() && due(now, next_sources_);
    if (!sources_on_ || in_sources_ || (!due_now && !source_signalled_))
        return;
    if (due_now)
        next_sources_ = (fast_timers_ ? next_fast_ : now) + SOURCE_POLL_MS;
    source_signalled_ = false;
    in_sources_ = true;
    for (auto& s : sources_)
        s.look();
    in_sources_ = false;
}

DeviceSet HostTimers::ready_devices(std::uint32_t now)
{
    DeviceSet ready;
    fds_.clear();
    for (const WatchedDevice& d : outlook_.devices) {
        const InputWatch& w = d.watch;
        const bool now_ready = !w.known || w.ready || (w.timed && due(now, w.due_ms));
        ready[static_cast<std::size_t>(d.fm_no)] = now_ready;
        fds_.push_back(now_ready ? -1 : w.fd);
    }
    if (std::any_of(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; })) {
        peek_(fds_, 0, readable_);
        for (std::size_t i = 0; i < fds_.size() && i < readable_.size(); ++i)
            if (readable_[i])
                ready[static_cast<std::size_t>(outlook_.devices[i].fm_no)] = true;
    }
    return ready;
}

void HostTimers::fast_tick(std::uint32_t now)
{
    // A tick on which no link decides, no device has input and no reply
    // has timed out would do nothing: it is skipped.
    core_->fast_timer_outlook(outlook_);
    const DeviceSet ready = ready_devices(now);
    if (!outlook_.tick_due && ready.none() &&
        !(outlook_.resend_set && due(now, outlook_.resend_due)))
        return;
    core_->Timer1Timer(ready);
    core_->Timer2Timer();
    // A link that took its reply on this tick while a log is fetched goes
    // on at once, as it would had the reply come between ticks.
    if (catching_up())
        core_->step_answered_links(DeviceSet());
}

void HostTimers::pass()
{
    input_held_ = false;
    std::uint32_t now = clock_.tick_ms();
    look_at_sources(now);
    if (!core_)
        return;
    now = clock_.tick_ms();
    if (startup_timer_ && due(now, next_startup_)) {
        next_startup_ = now + STARTUP_TIMER_MS;
        core_->Timer3Timer();
    }
    if (fast_timers_ && due(now, next_fast_)) {
        // The ticks keep a 10 ms rhythm; ticks missed while a handler ran
        // long are dropped, as a window's timer drops them.
        next_fast_ += FAST_TIMER_MS;
        if (due(now, next_fast_))
            next_fast_ = now + FAST_TIMER_MS;
        fast_tick(now);
    } else if (catching_up()) {
        // While a machine's log is fetched, a link whose reply has come
        // goes on at once instead of at the next tick.
        core_->fast_timer_outlook(outlook_);
        if (const DeviceSet ready = ready_devices(now); ready.any())
            core_->step_answered_links(ready);
    }
}

}  // namespace kt42r
