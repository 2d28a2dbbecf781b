// The headless runner: the main window's host without a window. Timers are
// a loop on the monotonic clock that sleeps until the next one is due, and
// skips the 10 ms ticks that would find nothing to do: it sleeps until a
// link has a step due, a device has input (taken on the next tick, as a
// fixed tick would take it) or a reply times out;
// message boxes are printed to standard error as "CAPTION: TEXT" and
// answered OK; each machine page reports its job and log lines on standard
// output, and a machine whose log records cannot be stored (or are stored
// again) on standard error, one line naming the machine and the file. A
// long log fetch is followed on standard output: a line when it starts,
// one every 10 s and one with the time taken at its end.
#pragma once

#include "platform/input_wait.h"
#include "shell/kt42r_main.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kt42r {

class HeadlessHost final : public MainWindowHost {
public:
    // Called once per loop pass before the timers: device sources (udev,
    // socket folder, virtual machine schedule) deliver their changes here.
    using Source = std::function<void()>;
    // A descriptor that becomes readable when its source has something new
    // (the loop then sleeps until it is), or -1: the source is looked at
    // every 10 ms.
    using SourceFd = std::function<int()>;
    // How the loop sleeps: up to timeout_ms or until one of the descriptors
    // is readable (wait_for_input). Tests on a clock of their own give one
    // that does not sleep.
    using Waiter = std::function<void(const std::vector<int>& fds, std::uint32_t timeout_ms,
                                      std::vector<std::uint8_t>& readable)>;

    explicit HeadlessHost(Clock& clock, Waiter waiter = wait_for_input)
        : clock_(clock), waiter_(std::move(waiter))
    {
    }

    void set_core(Kt42rMain* core) { core_ = core; }
    // While a machine's log is fetched, step a link as soon as its reply has
    // come (Kt42rMain::step_answered_links), not only on the ticks.
    void set_step_answered_links(bool on) { step_answered_ = on; }
    void add_source(Source source, SourceFd fd = {})
    {
        sources_.push_back({std::move(source), std::move(fd)});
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
    void set_fast_timers_enabled(bool enabled) override { fast_timers_ = enabled; }
    void set_startup_timer_enabled(bool enabled) override { startup_timer_ = enabled; }
    void close_main_window() override { quit_ = true; }
    void show_device_notice(const std::string& text) override;

private:
    static constexpr std::uint32_t FAST_INTERVAL_MS = 10;    // Timer1, Timer2
    static constexpr std::uint32_t SOURCE_INTERVAL_MS = 10;  // sources without a descriptor
    // The longest sleep, when nothing is due sooner.
    static constexpr std::uint32_t LONGEST_SLEEP_MS = 1000;

    struct SourceEntry {
        Source look;
        SourceFd fd;
    };

    // One pass: the sources when due, then every timer that is due.
    void pass();
    void look_at_sources(std::uint32_t now);
    // Timer1 and Timer2 on a tick that has something to do.
    void fast_tick(std::uint32_t now);
    // Sleeps until the next pass is due: a timer, a source, a device's input
    // (on the next tick, or at once while a log is fetched), at most
    // longest_ms.
    void sleep(std::uint32_t longest_ms);
    // The devices of the outlook that can be read at now (one look at all
    // their descriptors).
    DeviceSet ready_devices(std::uint32_t now);
    bool catching_up() const;
    // The first tick of the 10 ms rhythm at or after t.
    std::uint32_t tick_at_or_after(std::uint32_t t) const;

    Clock& clock_;
    Waiter waiter_;
    Kt42rMain* core_ = nullptr;
    StderrPrompt prompt_;
    std::vector<SourceEntry> sources_;
    std::map<int, std::unique_ptr<MachinePanelView>> tabs_;
    Kt42rMain::FastTimerOutlook outlook_;
    std::vector<int> fds_;
    std::vector<std::uint8_t> readable_;
    bool tabs_visible_ = false;
    bool fast_timers_ = false;
    bool startup_timer_ = false;
    bool quit_ = false;
    bool step_answered_ = true;
    bool in_sources_ = false;
    bool source_signalled_ = false;
    std::uint32_t next_fast_ = 0;
    std::uint32_t next_startup_ = 0;
    std::uint32_t next_sources_ = 0;
};

}  // namespace kt42r
