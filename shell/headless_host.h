// The headless runner: the main window's host without a window. Timers are
// a loop on the monotonic clock that sleeps until the next one is due;
// message boxes are printed to standard error as "CAPTION: TEXT" and
// answered OK; each machine page reports its job and log lines on standard
// output, and a machine whose log records cannot be stored (or are stored
// again) on standard error, one line naming the machine and the file. A
// long log fetch is followed on standard output: a line when it starts,
// one every 10 s and one with the time taken at its end.
#pragma once

#include "shell/kt42r_main.h"

#include <functional>
#include <map>
#include <memory>

namespace kt42r {

class HeadlessHost final : public MainWindowHost {
public:
    // Called once per loop pass before the timers: device sources (udev,
    // socket folder, virtual machine schedule) deliver their changes here.
    using Source = std::function<void()>;

    explicit HeadlessHost(Clock& clock) : clock_(clock) {}

    void set_core(Kt42rMain* core) { core_ = core; }
    // While a machine's log is fetched, step a link as soon as its reply has
    // come (Kt42rMain::step_answered_links), not only on the ticks.
    void set_step_answered_links(bool on) { step_answered_ = on; }
    void add_source(Source source) { sources_.push_back(std::move(source)); }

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
    void set_fast_timers_enabled(bool enabled) override { fast_timers_ = enabled; }
    void set_startup_timer_enabled(bool enabled) override { startup_timer_ = enabled; }
    void close_main_window() override { quit_ = true; }
    void show_device_notice(const std::string& text) override;

private:
    static constexpr std::uint32_t FAST_INTERVAL_MS = 10;    // Timer1, Timer2
    static constexpr std::uint32_t SOURCE_INTERVAL_MS = 10;  // device sources

    // One pass: the sources when due, then every timer that is due.
    void pass();
    // How long the loop may sleep before the next pass.
    std::uint32_t idle_ms() const;

    Clock& clock_;
    Kt42rMain* core_ = nullptr;
    StderrPrompt prompt_;
    std::vector<Source> sources_;
    std::map<int, std::unique_ptr<MachinePanelView>> tabs_;
    bool tabs_visible_ = false;
    bool fast_timers_ = false;
    bool startup_timer_ = false;
    bool quit_ = false;
    bool step_answered_ = true;
    bool in_sources_ = false;
    std::uint32_t next_fast_ = 0;
    std::uint32_t next_startup_ = 0;
    std::uint32_t next_sources_ = 0;
};

}  // namespace kt42r
