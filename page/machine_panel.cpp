/*
 * Keeps the state of one machine's page and tells a MachinePanelView only what changes. build runs
 * once per connection: it reads the page settings, sizes the port grid, chooses run-action or
 * nickname buttons from the machine's flags, and fills the log list. Clicks become engine requests
 * or modal dialogs. The grid cells and button visibility are mirrored, so unchanged values are not
 * sent to the view again. LogRecordLines keeps raw records and formats a line only when asked.
 * alive_ tells a dialog's caller whether the panel still exists when the dialog returns.
 */
#include "page/machine_panel.h"

#include <algorithm>

#include "logstore/log_data_file.h"
#include "model/log_record.h"
#include "model/vocabulary.h"
#include "platform/prompt.h"
#include "reports/log_export.h"
#include "util/file_io.h"
#include "util/text.h"

namespace kt42r {

namespace {

// The link's nickname area holds 63 characters and a terminator.
constexpr std::size_t NICKNAME_MAX = 63;

}  // namespace

// Only stores the view and prompt. Most methods do nothing until build has set built_.
MachinePanel::MachinePanel(MachinePanelView& view, Prompt& prompt) : view_(view), prompt_(prompt) {}

// Clearing the shared flag lets a dialog that outlives the panel see that the panel is gone.
// Settings are saved only for a built page.
MachinePanel::~MachinePanel()
{
    *alive_ = false;
    if (built_)
        save_page_settings();
}

void MachinePanel::build(const MachineInfo& info, PanelEngine& engine,
                         const std::string& log_data_path, const std::string& log_dir)
{
    if (built_)
        return;  // one page per connection
    // -1 makes the first show_job with any other pair reach the view.
    shown_job_ = -1;
    shown_run_state_ = -1;
    engine_ = &engine;
    log_dir_ = log_dir;
    log_data_path_ = log_data_path;
    info_ = info;

    const std::string id = info_.machine_id();
    settings_ = PageSettings{};
    settings_path_ = page_settings_path(log_dir_, id);
    // Settings start from defaults, then are read from this machine's file.
    read_page_settings(settings_path_, id, settings_);

    const std::string nick = info_.nickName();
    set_tab_caption(nick.empty() ? info_.modelName() : nick);

    // Ports beyond PANEL_MAX_PORTS get no grid row.
    port_count_ = static_cast<int>(std::min<std::uint32_t>(info_.maxDeviceQty(), PANEL_MAX_PORTS));
    layout_ = PanelLayout{};
    layout_.run_action_buttons = info_.flag_support_RUN_ACTION_Command() == 1;
    layout_.log_area = info_.support_LogRecord() == 1;
    layout_.top_panel_visible = machine_traits(info_.deviceType()).page != PageShape::LogOnly;
    layout_.top_panel_height = settings_.top_panel_height;
    // One header row plus one row per port.
    layout_.grid_rows = port_count_ + 1;
    std::copy_n(settings_.column_widths.begin(), PAGE_GRID_COLUMNS, layout_.column_widths.begin());
    layout_.machine_id = id;
    view_.create_controls(layout_);
    // Set right after the controls exist; the button and log calls below rely on built_.
    built_ = true;

    job_text_.assign(1, ' ');  // (not = " ": g++ 12 warns falsely there)
    view_.set_job_text(job_text_);
    // On run-action machines each button starts in its build-time state; otherwise only the
    // nickname button is offered.
    if (layout_.run_action_buttons) {
        for (const ButtonLayout& b : RUN_ACTION_BUTTONS)
            show_button(b.button, b.shown_at_build);
    } else {
        show_button(PanelButton::ChangeMachineName, true);
    }
    if (layout_.log_area) {
        // Marked visible in the panel's own record, so click accepts the report button.
        visible_[static_cast<std::size_t>(PanelButton::GenerateLogReport)] = true;
        set_report_enabled(true);
        fill_log_list();
    }
    setup_grid();
}

void MachinePanel::setup_grid()
{
    // The cells are reset first, so the mirror matches a fresh grid before the titles and port
    // labels go in.
    cells_.assign(static_cast<std::size_t>(port_count_ + 1) * PAGE_GRID_COLUMNS, PanelCell{});
    for (int c = 0; c < PAGE_GRID_COLUMNS; ++c)
        set_cell(0, c, PORT_GRID_TITLES[static_cast<std::size_t>(c)]);
    for (int row = 1; row <= port_count_; ++row)
        set_cell(row, 0, strprintf(" %02d", row));
}

void LogRecordLines::clear()
{
    text_lines_.clear();
    records_.clear();
    // shrink_to_fit gives back the memory of a large log.
    records_.shrink_to_fit();
}

void LogRecordLines::take_records(std::vector<std::uint8_t> bytes, std::size_t count)
{
    // Keeps only whole records, at most count. For example, a count of 5 with bytes for 4.5
    // records keeps 4 records.
    bytes.resize(std::min(count, bytes.size() / LOG_RECORD_SIZE) * LOG_RECORD_SIZE);
    records_ = std::move(bytes);
}

void LogRecordLines::add_record(const std::uint8_t* record)
{
    // record must point at LOG_RECORD_SIZE readable bytes.
    records_.insert(records_.end(), record, record + LOG_RECORD_SIZE);
}

std::string LogRecordLines::line(std::size_t index) const
{
    // Plain text lines come before the records. An index past both gives an empty string. Each
    // record is formatted from a converted copy each time it is asked for.
    if (index < text_lines_.size())
        return text_lines_[index];
    const std::size_t r = index - text_lines_.size();
    if (r >= record_count())
        return {};
    const std::uint8_t* record = records_.data() + r * LOG_RECORD_SIZE;
    switch (layout_) {
    case RecordLayout::Duplicator:
        return format_record_line(converted_duplicator_record(record));
    case RecordLayout::Clear:
        return format_record_line(converted_clear_record(record));
    case RecordLayout::None:
        break;
    }
    return {};
}

std::vector<std::string> MachinePanel::log_lines() const
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < log_lines_.line_count(); ++i)
        lines.push_back(log_lines_.line(i));
    return lines;
}

// Hides and empties the list, then refills it from the log data file. A read failure leaves one
// text line.
void MachinePanel::fill_log_list()
{
    log_lines_.clear();
    view_.clear_log_list();
    log_list_visible_ = false;
    view_.set_log_list_visible(false);

    const RecordLayout layout = machine_traits(info_.deviceType()).records;
    log_lines_.set_layout(layout);
    LogDataRecords records;
    if (read_logdata_file(log_data_path_, records) != 0) {
        log_lines_.add_text("FAIL in Reading Log File !");
        view_.log_lines_added(log_lines_, 0);
    } else if (layout != RecordLayout::None && records.count > 0) {
        // The records are kept as read; the list is filled while hidden
        // and shown just before its last line.
        const std::size_t count = std::min(records.count, records.bytes.size() / LOG_RECORD_SIZE);
        // The last record is copied before the buffer is moved into log_lines_, so it no longer
        // depends on records.
        std::vector<std::uint8_t> last(records.record(count - 1),
                                       records.record(count - 1) + LOG_RECORD_SIZE);
        log_lines_.take_records(std::move(records.bytes), count - 1);
        // With a single record there is nothing to announce before the last one.
        if (count > 1)
            view_.log_lines_added(log_lines_, 0);
        log_list_visible_ = true;
        view_.set_log_list_visible(true);
        // Goes through add_log_record, which passes its built_ check because build set built_
        // before calling this.
        add_log_record(last.data());
    }
    // The list ends up visible in every case, including a failed read or an empty log.
    log_list_visible_ = true;
    view_.set_log_list_visible(true);
}

void MachinePanel::add_log_record(const std::uint8_t* record)
{
    if (!built_ || !layout_.log_area || record == nullptr)
        return;
    if (machine_traits(info_.deviceType()).records == RecordLayout::None)
        return;
    // The new record's line index, so the view is told only of the added line.
    const std::size_t first = log_lines_.line_count();
    log_lines_.add_record(record);
    view_.log_lines_added(log_lines_, first);
}

void MachinePanel::show_job(int job, int run_state)
{
    // The same job and run state again changes nothing.
    if (!built_ || (job == shown_job_ && run_state == shown_run_state_))
        return;
    shown_job_ = job;
    shown_run_state_ = run_state;
    job_text_ = job_name(job);
    view_.set_job_text(job_text_);
    if (layout_.run_action_buttons) {
        // Run state 4 offers Finish and NextRun. Stop is offered only for a copy job outside state
        // 4.
        show_button(PanelButton::Finish, run_state == 4);
        show_button(PanelButton::NextRun, run_state == 4);
        show_button(PanelButton::Stop, is_copy_job(job) && run_state != 4);
    }
}

void MachinePanel::set_idle(int job, bool idle)
{
    if (!built_)
        return;
    if (layout_.run_action_buttons) {
        // When idle, the start buttons show; Finish and NextRun are always hidden here. Stop shows
        // only for a busy copy job.
        for (PanelButton b : {PanelButton::Copy, PanelButton::Compare, PanelButton::CopyCompare,
                              PanelButton::GetId, PanelButton::Setting})
            show_button(b, idle);
        show_button(PanelButton::Finish, false);
        show_button(PanelButton::NextRun, false);
        show_button(PanelButton::Stop, !idle && is_copy_job(job));
    } else {
        show_button(PanelButton::ChangeMachineName, idle);
    }
    // Reports can be made only while idle.
    if (layout_.log_area)
        set_report_enabled(idle);
}

void MachinePanel::click(PanelButton button)
{
    // A click that reaches us after its button went away is dropped.
    if (!has_button(button) || !button_visible(button))
        return;
    switch (button) {
    case PanelButton::Copy: engine_->request_remote_action(RemoteAction::Copy); break;
    case PanelButton::Compare: engine_->request_remote_action(RemoteAction::Compare); break;
    case PanelButton::CopyCompare: engine_->request_remote_action(RemoteAction::CopyCompare); break;
    case PanelButton::GetId: engine_->request_remote_action(RemoteAction::GetId); break;
    case PanelButton::NextRun:
        // Job 1 is a copy job, so this hides the start, Finish and NextRun buttons and shows Stop
        // before the request goes out.
        set_idle(1, false);
        engine_->request_remote_action(RemoteAction::NextRun);
        break;
    case PanelButton::Finish:
        set_idle(1, false);
        engine_->request_remote_action(RemoteAction::Finish);
        break;
    case PanelButton::Stop: engine_->request_remote_action(RemoteAction::Stop); break;
    case PanelButton::Setting: on_setting(); break;
    case PanelButton::ChangeMachineName: on_change_machine_name(); break;
    case PanelButton::GenerateLogReport:
        // The report button also needs report_enabled_, which is true only while idle.
        if (report_enabled_)
            view_.run_log_window(info_, log_data_path_, log_dir_);
        break;
    }
}

void MachinePanel::on_setting()
{
    std::string name = info_.nickName();
    std::string output = settings_.output_file;
    // The local copy keeps the flag alive. If the dialog's loop destroyed the panel, *alive is
    // false and no member is touched.
    std::shared_ptr<bool> alive = alive_;
    view_.run_settings_dialog(name, output);
    if (!*alive)
        return;
    // A nickname is written only when it differs from the current one.
    if (name != info_.nickName())
        change_nickname(name);
    // The settings file reads back at most this much of the file name; a
    // longer one would come back as another file, so it is not taken.
    if (output != settings_.output_file && output.size() <= PAGE_OUTPUT_FILE_MAX)
        settings_.output_file = output;
}

void MachinePanel::on_change_machine_name()
{
    std::string name = info_.nickName();
    std::shared_ptr<bool> alive = alive_;
    bool ok = view_.run_nickname_dialog(name);
    if (!*alive || !ok)
        return;
    change_nickname(name);
}

void MachinePanel::change_nickname(const std::string& name)
{
    // Cut to the link's nickname area before it is stored, shown and sent.
    std::string cut = name.substr(0, NICKNAME_MAX);
    info_.set_nickName(cut);
    set_tab_caption(cut);
    // The engine writes the name to the machine; the page already shows it.
    engine_->request_nickname_write(cut);
}

void MachinePanel::top_panel_resized(int height)
{
    // settings_ is saved on close; layout_ keeps the current layout in step.
    settings_.top_panel_height = height;
    layout_.top_panel_height = height;
}

void MachinePanel::column_resized(int column, int width)
{
    // Columns outside the grid are ignored.
    if (column < 0 || column >= PAGE_GRID_COLUMNS)
        return;
    settings_.column_widths[static_cast<std::size_t>(column)] = width;
    layout_.column_widths[static_cast<std::size_t>(column)] = width;
}

bool MachinePanel::save_page_settings() const
{
    if (!built_)
        return false;
    // Returns false before build; otherwise it returns what write_page_settings reports.
    return write_page_settings(settings_path_, info_.machine_id(), settings_, PAGE_GRID_COLUMNS);
}

bool MachinePanel::write_job_report()
{
    // No report is written until an output file has been set in the settings dialog.
    if (!built_ || settings_.output_file.empty())
        return false;
    std::string doc = xml_document_begin();
    for (int p = 0; p < port_count_; ++p) {
        // Ports without a drive present are skipped. Drive elements are numbered from 1.
        if (status_table_[static_cast<std::size_t>(p)].present == 0)
            continue;
        const PortDevice& d = device_table_[static_cast<std::size_t>(p)];
        doc += xml_drive_element(p + 1, d.model, d.firmware, d.serial);
        doc += '\n';
    }
    doc += xml_document_end();
    // The text is converted to CRLF line ends and written with write_file_atomic.
    const std::string text = to_crlf(doc);
    return write_file_atomic(settings_.output_file, text.data(), text.size());
}

void MachinePanel::log_storage_changed(FileProblem problem)
{
    const std::string id = info_.machine_id();
    // The flag passed is true only for the failure notice.
    if (problem == FileProblem::None) {
        view_.show_notice(strprintf("Machine %s: log records are stored again in %s",
                                            id.c_str(), log_data_path_.c_str()),
                                  false);
        return;
    }
    view_.show_notice(
        strprintf("Machine %s: log records cannot be stored in %s (%s); they stay on the machine "
                  "and are fetched again once storing works",
                  id.c_str(), log_data_path_.c_str(), file_problem_text(problem)),
        true);
}

void MachinePanel::show_fetch_progress(const FetchProgress& progress)
{
    // Kept before the view shows it.
    fetch_progress_ = progress;
    view_.show_fetch_progress(progress);
}

bool MachinePanel::has_button(PanelButton button) const
{
    if (!built_)
        return false;
    switch (button) {
    // The nickname button exists only without run-action buttons, and the report button only with
    // a log area. Every other button needs run-action buttons.
    case PanelButton::ChangeMachineName: return !layout_.run_action_buttons;
    case PanelButton::GenerateLogReport: return layout_.log_area;
    default: return layout_.run_action_buttons;
    }
}

bool MachinePanel::button_visible(PanelButton button) const
{
    return has_button(button) && visible_[static_cast<std::size_t>(button)];
}

const PanelCell& MachinePanel::cell(int row, int column) const
{
    // at() throws for a cell outside the grid.
    return cells_.at(static_cast<std::size_t>(row) * PAGE_GRID_COLUMNS +
                     static_cast<std::size_t>(column));
}

void MachinePanel::set_cell(int row, int column, const std::string& text, CellColour colour)
{
    // Out-of-range cells are ignored; row 0 is the title row.
    if (row < 0 || row > port_count_ || column < 0 || column >= PAGE_GRID_COLUMNS)
        return;
    PanelCell& c = cells_[static_cast<std::size_t>(row) * PAGE_GRID_COLUMNS +
                          static_cast<std::size_t>(column)];
    if (c.text == text && c.colour == colour)
        return;  // the view already shows it
    c.text = text;
    c.colour = colour;
    view_.set_cell(row, column, text, colour);
}

void MachinePanel::show_button(PanelButton button, bool visible)
{
    // The visibility is recorded for click's check as well as sent to the view.
    visible_[static_cast<std::size_t>(button)] = visible;
    view_.set_button_visible(button, visible);
}

void MachinePanel::set_report_enabled(bool enabled)
{
    report_enabled_ = enabled;
    view_.set_report_button_enabled(enabled);
}

void MachinePanel::set_tab_caption(const std::string& text)
{
    tab_caption_ = text;
    view_.set_tab_caption(text);
}

}  // namespace kt42r
