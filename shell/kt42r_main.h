// The main window's core: everything TForm_KT42R does that is not a
// widget. It owns the device table, the twenty link slots, the database,
// the machine register and the start-up sequence; the host (the Qt window
// or the headless runner) owns the real timers, the event loop and the
// widgets, and calls in here:
//   construction, FormCreate, Timer3Timer (200 ms) until the start-up
//   sequence ends, Timer1Timer and Timer2Timer (10 ms) once it enabled
//   them, on_device_change for arrivals and removals, FormClose, FormDestroy.
#pragma once

#include "platform/hid_backend.h"
#include "platform/prompt.h"
#include "logstore/log_database.h"
#include "shell/customer.h"
#include "shell/link_slot.h"
#include "shell/placement.h"
#include "shell/record_feed.h"
#include "protocol/probe_link.h"
#include "transport/device_table.h"
#include "util/clock.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {

inline constexpr int LINK_SLOT_COUNT = 20;

// What the core needs of its window (or of the headless runner).
class MainWindowHost {
public:
    virtual ~MainWindowHost() = default;
    virtual Prompt& prompt() = 0;
    // Processes pending events once (timers, device changes, input) from
    // inside a wait; may sleep a little when there is nothing to do.
    virtual void pump_events() = 0;
    // A new tab sheet "Link..." for slot, made the active page.
    virtual MachinePanelView& create_tab(int slot) = 0;
    virtual void destroy_tab(int slot) = 0;
    // Aligns the tab control to the client area and shows it.
    virtual void show_tab_control() = 0;
    virtual bool tab_control_visible() const = 0;
    // The logo of the "00700" variant during start-up.
    virtual void show_logo(bool visible) = 0;
    virtual void set_fast_timers_enabled(bool enabled) = 0;  // Timer1, Timer2
    virtual void set_startup_timer_enabled(bool enabled) = 0;  // Timer3
    // Closes the main window (FormClose follows from the host).
    virtual void close_main_window() = 0;
    // "00700": the frame is redrawn at the end of start-up.
    virtual void redraw_frame() {}
    // A device that cannot be used, for the operator (the status bar, or
    // standard error without a window); the program log has it already.
    virtual void show_device_notice(const std::string& text) = 0;
    // The machines' log fetches have moved (Kt42rMain::fetch_progress).
    virtual void fetch_progress_changed() {}
};

class Kt42rMain final : private DeviceTableHost, private LinkSlotHost {
public:
    // Construction: reads the placement file, writes the program log banner,
    // reads the customer trailer from program_path and picks the erase names.
    // Every file is below work_dir (the process's current folder).
    Kt42rMain(MainWindowHost& host, HidBackend& backend, Clock& clock,
              const std::string& work_dir, const std::string& program_path);
    ~Kt42rMain() override;
    Kt42rMain(const Kt42rMain&) = delete;
    Kt42rMain& operator=(const Kt42rMain&) = delete;

    // Directories, caption, start-up counter, timers. The single-instance
    // rule is the host's (it knows the platform's means).
    void FormCreate(int screen_width = 1024, int screen_height = 768);
    void Timer1Timer() { Timer1Timer(DeviceSet().set()); }
    // Timer1 reading only the devices in which (a host that knows which
    // have input); the others would have given nothing.
    void Timer1Timer(DeviceSet which);
    void Timer2Timer();
    void Timer3Timer();
    // What Timer1 and Timer2 wait for, for a host that sleeps until they
    // have something to do instead of ticking every 10 ms.
    struct FastTimerOutlook {
        // A link decides at the next tick (or a device must be read on
        // every tick): tick as usual.
        bool tick_due = false;
        // Otherwise every link waits for a reply: its device's input
        // (devices) or its time-out (the first at resend_due).
        bool resend_set = false;
        std::uint32_t resend_due = 0;
        std::vector<WatchedDevice> devices;
    };
    void fast_timer_outlook(FastTimerOutlook& out) const;
    // Besides Timer2, for hosts that look at the devices more often than
    // every 10 ms: reads the input of identified devices that await a reply
    // (as Timer1 does) and steps each link whose reply is complete at once:
    // it takes the reply, then goes on through the steps that decide
    // without sending up to its next command, the status request of the
    // next pass included (a pass starts as soon as the one before is
    // over, not on the next tick). A link that took its reply on a tick
    // goes on through those steps here too. The link's order of commands and its
    // one outstanding command are its own and do not change.
    void step_answered_links() { step_answered_links(DeviceSet().set()); }
    void step_answered_links(DeviceSet which);
    // True while a machine's log holds records not yet stored: the time a
    // host may spend on step_answered_links is well spent then.
    bool log_catch_up() const;
    // The long log fetches of all machines as one (records summed).
    FetchProgress fetch_progress() const;
    void on_device_change(DeviceChange change, const std::string& path);
    // Stores every connected machine's MachineInfo, detaches the slots,
    // closes the database, writes the placement file.
    void FormClose();
    void FormDestroy();

    int add_machine_row(const MachineInfo& info);
    // Who hears of known machines and stored records: the pages' lists
    // first, then each listener added (before FormCreate, to hear of the
    // database's machines).
    RecordFeed& record_feed() { return feed_; }

    // State, for the host and for tests.
    const CustomerTrailer& customer() const { return customer_; }
    const std::string& caption() const { return caption_; }
    WindowPlacement& placement() { return placement_; }
    bool placement_restored() const { return placement_restored_; }
    int startup_counter() const { return startup_counter_; }
    // The database could not be opened or created at start-up: the window
    // was closed, and the program must end with a failure code.
    bool startup_failed() const { return startup_failed_; }
    int register_count() const { return register_count_; }
    LinkSlot& slot(int index) { return *slots_.at(static_cast<std::size_t>(index)); }
    DeviceTable& devices() { return devices_; }
    LogDatabase& database() { return database_; }
    const std::string& database_dir() const { return database_dir_; }
    const std::string& debug_dir() const { return debug_dir_; }
    const std::string& database_path() const { return database_path_; }

private:
    // DeviceTableHost
    int free_link_slot(const std::set<int>& reserved) override;
    bool probe_machine(HidDevice& device) override;
    void attach_machine(int slot, int fm_no, HidDevice& device) override;
    void detach_machine(int fm_no) override;
    void device_notice(const std::string& text) override;
    // LinkSlotHost
    void main_window_callback(int slot, int code, std::uint32_t value,
                              const void* pointer) override;
    MachinePanelView& create_tab(int slot) override;
    void destroy_tab(int slot) override;
    int machine_files_owner(int slot, const std::string& machine_id) override;
    void program_log_line(const std::string& text) override;
    void fetch_progress_changed(int slot) override;

    bool open_database_at_startup();
    void machine_identified(int slot, const MachineInfo& info);

    MainWindowHost& host_;
    Clock& clock_;
    std::string work_dir_;
    CustomerTrailer customer_;
    WindowPlacement placement_;
    bool placement_restored_ = false;
    std::string caption_;
    std::string database_dir_;
    std::string database_path_;
    std::string debug_dir_;

    LogDatabase database_;
    // The machine pages' lists, as the first listener of the feed.
    class PageLists final : public RecordListener {
    public:
        explicit PageLists(Kt42rMain& core) : core_(core) {}
        void record_stored(const RecordStored& event) override;

    private:
        Kt42rMain& core_;
    };
    RecordFeed feed_;
    PageLists page_lists_{*this};
    std::array<std::unique_ptr<LinkSlot>, LINK_SLOT_COUNT> slots_;
    DeviceTable devices_;
    int register_count_ = 0;
    int startup_counter_ = 0;
    bool timer1_busy_ = false;
    bool timer2_busy_ = false;
    bool timer3_busy_ = false;
    bool closed_ = false;
    bool startup_failed_ = false;
};

}  // namespace kt42r
