#include "shell/headless_host.h"

#include "page/machine_panel_view.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace kt42r {

namespace {

// A page without widgets: what an operator would read off the tab goes to
// standard output, one line per change, tagged with the slot, the Machine
// ID and the tab's caption (machines of one model share the caption).
class PrintingPageView final : public MachinePanelView {
public:
    PrintingPageView(int slot, std::function<std::string()> machine_id)
        : slot_(slot), machine_id_(std::move(machine_id))
    {
    }

    void create_controls(const PanelLayout&) override {}
    // The operator's attention is needed: standard error, one line each,
    // tagged as the page's other lines are.
    void show_notice(const std::string& text, bool) override
    {
        if (text.empty())
            return;
        std::fprintf(stderr, "[slot %d %s %s] %s\n", slot_, machine_id_().c_str(), caption_.c_str(),
                     text.c_str());
        std::fflush(stderr);
    }
    void set_tab_caption(const std::string& text) override
    {
        caption_ = text;
        say("tab", text);
    }
    void set_job_text(const std::string& text) override
    {
        if (text != job_)
            say("job", text);
        job_ = text;
    }
    void set_button_visible(PanelButton, bool) override {}
    void set_report_button_enabled(bool) override {}
    void set_cell(int, int, const std::string&, CellColour) override {}
    void clear_log_list() override {}
    void set_log_list_visible(bool) override {}
    void log_lines_added(const LogLineList& lines, std::size_t first) override
    {
        for (std::size_t i = first; i < lines.line_count(); ++i)
            say("log", lines.line(i));
    }
    // A long log fetch: one line when it starts, one every 10 s, one with
    // the time taken when it ends.
    void show_fetch_progress(const FetchProgress& progress) override
    {
        if (progress.report_due)
            say("fetch", fetch_report_line(progress));
    }
    void run_settings_dialog(std::string&, std::string&) override {}
    bool run_nickname_dialog(std::string&) override { return false; }
    void run_log_window(const MachineInfo&, const std::string&, const std::string&) override {}

private:
    void say(const char* what, const std::string& text)
    {
        const std::string id = machine_id_();
        std::printf("[slot %d %s %s] %s: %s\n", slot_, id.c_str(), caption_.c_str(), what,
                    text.c_str());
        std::fflush(stdout);
    }
    int slot_;
    std::function<std::string()> machine_id_;
    std::string caption_ = "Link...";
    std::string job_;
};

bool due(std::uint32_t now, std::uint32_t at)
{
    return static_cast<std::int32_t>(now - at) >= 0;
}

}  // namespace

MachinePanelView& HeadlessHost::create_tab(int slot)
{
    std::printf("[slot %d] attached\n", slot);
    std::fflush(stdout);
    auto& view = tabs_[slot];
    view = std::make_unique<PrintingPageView>(slot, [this, slot] {
        return core_ ? core_->slot(slot).machine_info().machine_id() : std::string();
    });
    return *view;
}

void HeadlessHost::destroy_tab(int slot)
{
    std::printf("[slot %d] detached\n", slot);
    std::fflush(stdout);
    tabs_.erase(slot);
}

void HeadlessHost::show_device_notice(const std::string& text)
{
    std::fprintf(stderr, "kt42r: %s\n", text.c_str());
    std::fflush(stderr);
}

bool HeadlessHost::catching_up() const
{
    return fast_timers_ && step_answered_ && core_ && core_->log_catch_up();
}

std::uint32_t HeadlessHost::tick_at_or_after(std::uint32_t t) const
{
    if (!due(t, next_fast_))
        return next_fast_;
    const std::uint32_t behind = t - next_fast_;
    return next_fast_ + (behind + FAST_INTERVAL_MS - 1) / FAST_INTERVAL_MS * FAST_INTERVAL_MS;
}

void HeadlessHost::look_at_sources(std::uint32_t now)
{
    // Sources without a descriptor are looked at every 10 ms, on the ticks'
    // wake-ups; the others when theirs said so. They may run a probe, which
    // pumps events again: no nested sources.
    bool timed = false;
    for (const auto& s : sources_)
        timed = timed || !s.fd || s.fd() < 0;
    const bool due_now = timed && due(now, next_sources_);
    if (in_sources_ || (!due_now && !source_signalled_))
        return;
    if (due_now)
        next_sources_ = (fast_timers_ ? next_fast_ : now) + SOURCE_INTERVAL_MS;
    source_signalled_ = false;
    in_sources_ = true;
    for (auto& s : sources_)
        s.look();
    in_sources_ = false;
}

DeviceSet HeadlessHost::ready_devices(std::uint32_t now)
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
        waiter_(fds_, 0, readable_);
        for (std::size_t i = 0; i < fds_.size() && i < readable_.size(); ++i)
            if (readable_[i])
                ready[static_cast<std::size_t>(outlook_.devices[i].fm_no)] = true;
    }
    return ready;
}

void HeadlessHost::fast_tick(std::uint32_t now)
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

void HeadlessHost::pass()
{
    std::uint32_t now = clock_.tick_ms();
    look_at_sources(now);
    if (!core_)
        return;
    now = clock_.tick_ms();
    if (startup_timer_ && due(now, next_startup_)) {
        next_startup_ = now + 200;
        core_->Timer3Timer();
    }
    if (fast_timers_ && due(now, next_fast_)) {
        // The ticks keep a 10 ms rhythm; ticks missed while a handler ran
        // long are dropped, as a window's timer drops them.
        next_fast_ += FAST_INTERVAL_MS;
        if (due(now, next_fast_))
            next_fast_ = now + FAST_INTERVAL_MS;
        fast_tick(now);
    } else if (catching_up()) {
        // While a machine's log is fetched, a link whose reply has come
        // goes on at once instead of at the next tick.
        core_->fast_timer_outlook(outlook_);
        if (const DeviceSet ready = ready_devices(now); ready.any())
            core_->step_answered_links(ready);
    }
}

void HeadlessHost::sleep(std::uint32_t longest_ms)
{
    const std::uint32_t now = clock_.tick_ms();
    std::uint32_t until = now + longest_ms;
    const auto sooner = [&until](std::uint32_t t) {
        if (static_cast<std::int32_t>(t - until) < 0)
            until = t;
    };
    fds_.clear();
    for (const auto& s : sources_) {
        const int fd = s.fd ? s.fd() : -1;
        if (fd < 0)
            sooner(next_sources_);
        fds_.push_back(fd);
    }
    if (startup_timer_ && core_)
        sooner(next_startup_);
    const std::size_t device_fds = fds_.size();
    const bool catch_up = catching_up();
    if (fast_timers_ && core_) {
        core_->fast_timer_outlook(outlook_);
        if (outlook_.tick_due) {
            sooner(next_fast_);
            // While a log is fetched, devices that cannot tell of their
            // input are looked at every millisecond.
            const auto unknown = [](const WatchedDevice& d) { return !d.watch.known; };
            if (catch_up && std::any_of(outlook_.devices.begin(), outlook_.devices.end(), unknown))
                sooner(now + 1);
        } else {
            if (outlook_.resend_set)
                sooner(tick_at_or_after(outlook_.resend_due));
            for (const WatchedDevice& d : outlook_.devices) {
                const InputWatch& w = d.watch;
                if (w.ready)
                    sooner(catch_up ? now : tick_at_or_after(now));
                else if (w.timed)
                    sooner(catch_up ? w.due_ms : tick_at_or_after(w.due_ms));
                fds_.push_back(w.fd);
            }
        }
    }
    const std::int32_t wait = static_cast<std::int32_t>(until - now);
    waiter_(fds_, static_cast<std::uint32_t>(std::max(wait, 0)), readable_);
    for (std::size_t i = 0; i < device_fds && i < readable_.size(); ++i)
        source_signalled_ = source_signalled_ || readable_[i];
    bool input = false;
    for (std::size_t i = device_fds; i < fds_.size() && i < readable_.size(); ++i)
        input = input || readable_[i];
    if (!input || catch_up)
        return;
    // A device's input is taken on the next tick, as a fixed tick would
    // take it; the tick comes back to the rhythm it kept.
    const std::uint32_t woke = clock_.tick_ms();
    next_fast_ = tick_at_or_after(woke);
    const std::vector<int> none;
    waiter_(none, next_fast_ - woke, readable_);
}

void HeadlessHost::pump_events()
{
    pass();
    sleep(1);
}

void HeadlessHost::run(std::uint64_t run_for_ms)
{
    std::uint32_t start = clock_.tick_ms();
    next_fast_ = start + FAST_INTERVAL_MS;
    next_startup_ = start + 200;
    next_sources_ = start;
    // The tick wraps after 49.7 days: the run's length is summed from the
    // steps between passes, which are short.
    std::uint64_t elapsed = 0;
    std::uint32_t last = start;
    while (!quit_) {
        const std::uint32_t now = clock_.tick_ms();
        elapsed += static_cast<std::uint32_t>(now - last);
        last = now;
        if (run_for_ms > 0 && elapsed >= run_for_ms)
            break;
        pass();
        const std::uint64_t left = run_for_ms > 0 ? run_for_ms - elapsed : LONGEST_SLEEP_MS;
        sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, LONGEST_SLEEP_MS)));
    }
}

}  // namespace kt42r
