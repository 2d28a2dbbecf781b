// The headless runner: the main window's host without a window. Its timers
// are HostTimers on a loop that sleeps as they plan: until a link has a
// step due, a device has input (taken on the next tick, as a fixed tick
// would take it) or a reply times out;
// message boxes are printed to standard error as "CAPTION: TEXT" and
// answered OK; each machine page reports its job and log lines on standard
// output, and a machine whose log records cannot be stored (or are stored
// again) on standard error, one line naming the machine and the file. A
// long log fetch is followed on standard output: a line when it starts,
// one every 10 s and one with the time taken at its end.
#pragma once

#include "platform/input_wait.h"
#include "shell/host_timers.h"
#include "shell/kt42r_main.h"

#include <map>
#include <memory>
#include <vector>

namespace kt42r {

class HeadlessHost final : public MainWindowHost {
public:
    // Called once per loop pass before the timers: device sources (udev,
    // socket folder, virtual machine schedule) deliver their changes here.
    using Source = HostTimers::Source;
    // A descriptor that becomes readable when its source has something new
    // (the loop then sleeps until it is), or -1: the source is looked at
    // every 10 ms.
    using SourceFd = HostTimers::SourceFd;
    // How the loop sleeps: up to timeout_ms or until one of the descriptors
    // is readable (wait_for_input). Tests on a clock of their own give one
    // that does not sleep.
    using Waiter = HostTimers::Peek;

    explicit HeadlessHost(Clock& clock, Waiter waiter = wait_for_input)
        : clock_(clock), waiter_(waiter), timers_(clock, waiter)
    {
    }

    void set_core(Kt42rMain* core)
    {
        core_ = core;
        timers_.set_core(core);
    }
    // While a machine's log is fetched, step a link as soon as its reply has
    // come (Kt42rMain::step_answered_links), not only on the ticks.
    void set_step_answered_links(bool on) { timers_.set_step_answered_links(on); }
    void add_source(Source source, SourceFd fd = {})
    {
        timers_.add_source(std::move(source), std::move(fd));
    }

    // Runs until close_main_window or until run_for_ms has passed
    // (0 = without end; longer than the 32-bit tick's wrap is fine); quit()
    // ends it from a signal.
    void run(std::uint64_t run_for_ms);
    void quit() { quit_ = true; }

    Prompt& prompt() override { return prompt_; }
    void pump_events() override;
    MachinePanelView& create_tab(int slot) override;
    void destroy_tab(int slot) override;
    void show_tab_control() override { tabs_visible_ = true; }
    bool tab_control_visible() const override { return tabs_visible_; }
    void show_logo(bool) override {}
    void set_fast_timers_enabled(bool enabled) override
    {
        timers_.set_fast_timers_enabled(enabled);
    }
    void set_startup_timer_enabled(bool enabled) override
    {
        timers_.set_startup_timer_enabled(enabled);
    }
    void close_main_window() override { quit_ = true; }
    void show_device_notice(const std::string& text) override;

private:
    // Sleeps until the next pass is due (HostTimers::plan), at most
    // longest_ms.
    void sleep(std::uint32_t longest_ms);
    void wait(const Wake& wake);

    Clock& clock_;
    Waiter waiter_;
    HostTimers timers_;
    Kt42rMain* core_ = nullptr;
    StderrPrompt prompt_;
    std::map<int, std::unique_ptr<MachinePanelView>> tabs_;
    std::vector<std::uint8_t> readable_;
    bool tabs_visible_ = false;
    bool quit_ = false;
};

}  // namespace kt42r
