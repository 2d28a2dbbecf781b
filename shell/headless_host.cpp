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

void HeadlessHost::wait(const Wake& wake)
{
    const std::int32_t left = static_cast<std::int32_t>(wake.at - clock_.tick_ms());
    waiter_(wake.fds, static_cast<std::uint32_t>(std::max(left, 0)), readable_);
}

void HeadlessHost::sleep(std::uint32_t longest_ms)
{
    wait(timers_.plan(longest_ms));
    // A device's input held for the next tick: sleep until that tick.
    if (!timers_.woke(readable_))
        wait(timers_.plan(longest_ms));
}

void HeadlessHost::pump_events()
{
    timers_.pass();
    sleep(1);
}

void HeadlessHost::run(std::uint64_t run_for_ms)
{
    std::uint32_t start = clock_.tick_ms();
    timers_.start();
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
        timers_.pass();
        const std::uint64_t left = run_for_ms > 0 ? run_for_ms - elapsed : LONGEST_SLEEP_MS;
        sleep(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, LONGEST_SLEEP_MS)));
    }
}

}  // namespace kt42r
