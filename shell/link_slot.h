// LinkSlot: one of the twenty slots of the link manager. It binds one
// identified device to its MachineLink, keeps the machine's MachineInfo,
// latest status, debug file and tab page, turns the link's events into file
// writes and page updates, and follows the machine's job with the job
// tracker, whose run state tells the link what to poll and the page what to
// show.
#pragma once

#include "logstore/log_generation.h"
#include "model/machine_info.h"
#include "page/fetch_progress.h"
#include "page/machine_panel.h"
#include "page/panel_engine.h"
#include "platform/prompt.h"
#include "protocol/link_events.h"
#include "protocol/machine_link.h"
#include "shell/record_feed.h"
#include "shell/trace_files.h"
#include "util/clock.h"
#include "util/file_io.h"

#include <memory>
#include <span>
#include <string>

namespace kt42r {

// Main window callback codes.
inline constexpr int MAIN_EVENT_IDENTIFIED = 1;
inline constexpr int MAIN_EVENT_CLOCK_SET = 2;
inline constexpr int MAIN_EVENT_DETACHED = 3;
inline constexpr int MAIN_EVENT_LOG_STORED = 31;  // pointer: a RecordStored

// One row of the job tracker's copy or GET ID sequence.
struct TrackerStep;

// What a slot needs of the main window.
class LinkSlotHost {
public:
    virtual ~LinkSlotHost() = default;
    // (slot index, code, value, pointer); the pointer is valid for the call.
    virtual void main_window_callback(int slot, int code, std::uint32_t value,
                                      const void* pointer) = 0;
    // A new tab sheet captioned "Link...", made the active page; the view
    // lives until destroy_tab.
    virtual MachinePanelView& create_tab(int slot) = 0;
    virtual void destroy_tab(int slot) = 0;
    // Another active slot whose machine owns the files this Machine ID
    // names, or -1.
    virtual int machine_files_owner(int slot, const std::string& machine_id) = 0;
    // A line for the day's program log.
    virtual void program_log_line(const std::string& text) = 0;
    // What the slot's page shows of its log fetch has changed.
    virtual void fetch_progress_changed(int /*slot*/) {}
};

class LinkSlot final : private PanelEngine {
public:
    LinkSlot(Clock& clock, Prompt& prompt);
    ~LinkSlot() override;
    LinkSlot(const LinkSlot&) = delete;
    LinkSlot& operator=(const LinkSlot&) = delete;

    // input_poll gathers the device's waiting input reports; the link uses
    // it to drop late replies before it sends (may be empty).
    void attach_link(ReceiveFn receive, SendFn send, std::function<void()> input_poll,
                     LinkSlotHost& host, const std::string& debug_dir,
                     const std::string& database_dir, int fm_no, int slot_index);
    void detach_link();
    // One engine tick when active (Timer2).
    void step_link();
    // The engine's sinks.
    void link_event(const LinkEvent& event);
    void debug_line(const std::string& text);
    void append_log_record(int length, const std::uint8_t* record);
    // The page's list of the machine's records, as a listener of the
    // record feed hears of one (nothing without a page).
    void list_stored_record(const std::uint8_t* record);

    bool is_active() const { return active_; }
    // The machine was identified and writes its own files (debug, log data,
    // page settings); false for one whose Machine ID another attached
    // machine already uses.
    bool owns_machine_files() const { return owns_files_; }
    int register_position() const { return register_position_; }
    void set_register_position(int position) { register_position_ = position; }
    MachineInfo& machine_info() { return info_; }
    const MachineInfo& machine_info() const { return info_; }
    int fm_no() const { return fm_no_; }

    // State, for the host and for tests.
    MachineLink& engine() { return engine_; }
    const MachineLink& engine() const { return engine_; }
    MachinePanel* panel() { return panel_.get(); }
    const MachineStatus& machine_status() const { return status_; }
    int tracked_job() const { return tracked_job_; }
    int run_state() const { return run_state_; }
    const std::string& log_data_path() const { return log_data_path_; }
    const DebugLog& debug_log() const { return debug_; }
    // The fetch of the machine's log as its page shows it.
    const FetchProgress& fetch_progress() const { return fetch_.progress(); }

private:
    // PanelEngine: what the page asks of the machine.
    void request_remote_action(RemoteAction action) override;
    void request_nickname_write(const std::string& name) override;
    void request_abort_acknowledge() override;

    bool on_identified(std::uint32_t value);
    void hold_duplicate(const std::string& id, int owner);
    // A line for the operator: debug file, program log and the page (or
    // stderr headless).
    void tell_operator(const std::string& text, bool problem);
    void announce_generation(const std::uint8_t* record);
    std::uint32_t file_generation() const;
    void on_status(const LinkStatus& event);
    void on_port_records(const LinkPortRecords& event);
    void report_storage(FileProblem problem);
    void follow_fetch();
    void run_job_tracker();
    void step_sequence(std::span<const TrackerStep> sequence);

    Clock& clock_;
    Prompt& prompt_;
    MachineInfo info_{};
    MachineLink engine_;
    DebugLog debug_;
    LinkSlotHost* host_ = nullptr;
    std::unique_ptr<MachinePanel> panel_;
    MachinePanelView* tab_view_ = nullptr;  // from attachment to detachment

    int register_position_ = -1;
    int fm_no_ = 0;
    int slot_index_ = 0;
    bool active_ = false;
    bool owns_files_ = false;
    bool attached_before_ = false;
    std::string debug_dir_;
    std::string database_dir_;
    std::string log_data_path_;
    MachineStatus status_{};
    int tracked_job_ = -1;
    int run_state_ = -1;
    bool poll_done_ = false;
    // What kept the last record out of the log data file (None: it went
    // in); the operator hears of a change, not of every retry.
    FileProblem storage_problem_ = FileProblem::None;
    LogFetchTracker fetch_;
    // Where the log data file's latest generation starts, once known.
    GenerationCursor generation_cursor_{};
    std::uint32_t generation_ = 0;  // of the last record stored (0: not read yet)
};

}  // namespace kt42r
