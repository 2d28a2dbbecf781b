#include "shell/headless_host.h"

#include "page/machine_panel_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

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

void HeadlessHost::pass()
{
    std::uint32_t now = clock_.tick_ms();
    // Sources are looked at every 10 ms, as the window does, in the same
    // wake-up as the ticks. They may run a probe, which pumps events
    // again: no nested sources.
    if (!in_sources_ && due(now, next_sources_)) {
        next_sources_ = (fast_timers_ ? next_fast_ : now) + SOURCE_INTERVAL_MS;
        in_sources_ = true;
        for (auto& s : sources_)
            s();
        in_sources_ = false;
    }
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
        core_->Timer1Timer();
        core_->Timer2Timer();
    } else if (fast_timers_ && step_answered_ && core_->log_catch_up()) {
        // While a machine's log is fetched, a link whose reply has come
        // goes on at once instead of at the next tick.
        core_->step_answered_links();
    }
}

std::uint32_t HeadlessHost::idle_ms() const
{
    // Replies are looked for every millisecond while a log is fetched;
    // otherwise the loop sleeps until a timer or the sources are due.
    if (fast_timers_ && step_answered_ && core_ && core_->log_catch_up())
        return 1;
    const std::uint32_t now = clock_.tick_ms();
    std::int32_t wait = static_cast<std::int32_t>(next_sources_ - now);
    if (fast_timers_)
        wait = std::min(wait, static_cast<std::int32_t>(next_fast_ - now));
    if (startup_timer_)
        wait = std::min(wait, static_cast<std::int32_t>(next_startup_ - now));
    return static_cast<std::uint32_t>(std::clamp(wait, 0, static_cast<std::int32_t>(SOURCE_INTERVAL_MS)));
}

void HeadlessHost::pump_events()
{
    pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
        if (std::uint32_t wait = idle_ms())
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
}

}  // namespace kt42r
