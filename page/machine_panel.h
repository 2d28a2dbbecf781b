// MachinePanel: the model of one machine's page. It owns the page's state
// (job box text, button states, port grid texts and colours, the log list,
// the page settings and the port tables) and tells its view about every
// change; the link manager drives it with the calls below, the view with the
// operator's clicks and resizes. Everything runs on the user-interface
// thread; dialogs and message boxes run nested event loops, so any call may
// arrive while one of them is open, and the panel may even be destroyed
// then (it checks for that before going on).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/log_record.h"
#include "model/machine_info.h"
#include "model/machine_kind.h"
#include "page/machine_panel_view.h"
#include "page/page_settings.h"
#include "page/panel_engine.h"
#include "page/port_records.h"
#include "protocol/link_events.h"
#include "util/file_io.h"

namespace kt42r {

class Prompt;

// The port tables hold this many ports; a machine that reports more gets a
// page for its first 512 ports.
inline constexpr int PANEL_MAX_PORTS = static_cast<int>(PORT_TABLE_SIZE);

// Port records without their sizes: kind 0 = per port a PortStatus
// followed by a PortDevice, any other kind = PortStatus records only.
struct PortBlock {
    std::uint32_t kind = 0;
    std::uint32_t first_port = 0;  // 0-based
    std::uint32_t count = 0;
    std::span<const std::uint8_t> bytes;
};

struct PanelCell {
    std::string text;
    CellColour colour = CellColour::Font;
};

// The record list of a page: the machine's log records as received, each
// formatted only when its line is asked for, after any text lines (the
// failure line of an unreadable file).
class LogRecordLines final : public LogLineList {
public:
    void clear();
    // Records are formatted by the machine's layout; with None the list
    // shows its text lines only.
    void set_layout(RecordLayout layout) { layout_ = layout; }
    void add_text(std::string text) { text_lines_.push_back(std::move(text)); }
    // Takes the record area of a log data file: the first count records.
    void take_records(std::vector<std::uint8_t> bytes, std::size_t count);
    void add_record(const std::uint8_t* record);

    std::size_t line_count() const override { return text_lines_.size() + record_count(); }
    std::string line(std::size_t index) const override;

private:
    std::size_t record_count() const { return records_.size() / LOG_RECORD_SIZE; }

    RecordLayout layout_ = RecordLayout::None;
    std::vector<std::string> text_lines_;
    std::vector<std::uint8_t> records_;  // 256 bytes each, big-endian
};

class MachinePanel {
public:
    // view and prompt must outlive the panel; the panel keeps no engine
    // until build.
    MachinePanel(MachinePanelView& view, Prompt& prompt);
    // Writes the page settings file (when built).
    ~MachinePanel();
    MachinePanel(const MachinePanel&) = delete;
    MachinePanel& operator=(const MachinePanel&) = delete;

    // Link manager, at identification: copies info, reads the page settings
    // file from log_dir, creates the controls, fills the log list from the
    // log data file. engine must outlive the panel.
    void build(const MachineInfo& info, PanelEngine& engine, const std::string& log_data_path,
               const std::string& log_dir);

    void show_job(int job, int run_state);
    void set_idle(int job, bool idle);
    void clear_ports();
    // The status block as the link manager keeps it (host order values);
    // a shorter one fills what it has and leaves the rest zero.
    void set_machine_status(const MachineStatus& status) { set_machine_status(status.bytes); }
    void set_machine_status(std::span<const std::uint8_t> status);
    // job = the link manager's tracked job. The records are stepped by the
    // sizes the block gives; a block without sizes is sized as the link
    // asks: event 43 short records, else full records by firmware version.
    // A block that does not fit the machine's ports or its own bytes is
    // dropped without a word.
    void update_ports(int job, const PortRecordBlock& block, int event_code);
    // The same for a block given as bytes; its records are sized as above.
    void update_ports(int job, const PortBlock& block, int event_code);
    // One 256-byte log record as received (big-endian).
    void add_log_record(const std::uint8_t* record);
    // Writes the job report file when one is chosen. True when written.
    bool write_job_report();
    // The link manager's word on storing this machine's log records, given
    // when it changes: a problem (records wait on the machine and are
    // fetched again) or FileProblem::None (stored again).
    void log_storage_changed(FileProblem problem);
    // The link manager's word on a long fetch of the machine's log.
    void show_fetch_progress(const FetchProgress& progress);

    // The view's calls.
    void click(PanelButton button);
    void top_panel_resized(int height);
    void column_resized(int column, int width);

    // Writes the page settings file now (also done at destruction).
    bool save_page_settings() const;

    // State, for the view and for tests.
    bool built() const { return built_; }
    const MachineInfo& machine_info() const { return info_; }
    const PanelLayout& layout() const { return layout_; }
    const PageSettings& settings() const { return settings_; }
    const std::string& settings_path() const { return settings_path_; }
    const std::string& tab_caption() const { return tab_caption_; }
    const std::string& job_text() const { return job_text_; }
    int shown_job() const { return shown_job_; }
    int shown_run_state() const { return shown_run_state_; }
    bool has_button(PanelButton button) const;
    bool button_visible(PanelButton button) const;
    bool report_button_enabled() const { return report_enabled_; }
    int port_count() const { return port_count_; }
    // row 0 = titles, rows 1..port_count(); columns 0..7.
    const PanelCell& cell(int row, int column) const;
    const LogLineList& log_list() const { return log_lines_; }
    // Every line of the list, formatted (for tests and short logs).
    std::vector<std::string> log_lines() const;
    bool log_list_visible() const { return log_list_visible_; }
    const FetchProgress& fetch_progress() const { return fetch_progress_; }
    const PortStatus& port_status(int port_index) const { return status_table_.at(port_index); }
    const PortDevice& port_device(int port_index) const { return device_table_.at(port_index); }
    std::uint8_t machine_job() const { return machine_status_.job_code(); }
    std::uint8_t abort_reason() const { return machine_status_.job_phase(); }

private:
    void set_cell(int row, int column, const std::string& text,
                  CellColour colour = CellColour::Font);
    void show_button(PanelButton button, bool visible);
    void set_report_enabled(bool enabled);
    void set_tab_caption(const std::string& text);
    void change_nickname(const std::string& name);
    void fill_log_list();
    void setup_grid();

    // Port cells: continue (true) or stop the block (false).
    bool check_port(int p);
    void refresh_port(int p);
    void blank_row(int p);
    void write_result(int row, bool fail);
    void write_progress(int row, std::uint64_t position, std::uint64_t whole,
                        std::uint16_t sector_size);

    void on_setting();
    void on_change_machine_name();

    MachinePanelView& view_;
    Prompt& prompt_;
    PanelEngine* engine_ = nullptr;
    // Cleared at destruction, so that code returning from a nested event
    // loop can tell whether the panel is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool built_ = false;
    MachineInfo info_;
    std::string log_dir_;
    std::string log_data_path_;
    std::string settings_path_;
    PageSettings settings_;
    PanelLayout layout_;
    int port_count_ = 0;

    std::string tab_caption_;
    std::string job_text_ = " ";
    int shown_job_ = -1;
    int shown_run_state_ = -1;
    std::array<bool, PANEL_BUTTON_COUNT> visible_{};
    bool report_enabled_ = false;
    std::vector<PanelCell> cells_;  // (port_count_ + 1) x 8
    LogRecordLines log_lines_;
    bool log_list_visible_ = false;
    FetchProgress fetch_progress_;

    MachineStatus machine_status_;
    std::vector<PortStatus> status_table_ = std::vector<PortStatus>(PANEL_MAX_PORTS);
    std::vector<PortDevice> device_table_ = std::vector<PortDevice>(PANEL_MAX_PORTS);
    std::vector<std::uint8_t> seen_result_ = std::vector<std::uint8_t>(PANEL_MAX_PORTS);
    std::vector<std::uint8_t> seen_state_ = std::vector<std::uint8_t>(PANEL_MAX_PORTS);
};

}  // namespace kt42r
