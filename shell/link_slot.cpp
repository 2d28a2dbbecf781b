#include "shell/link_slot.h"

#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "model/machine_kind.h"
#include "util/text.h"

namespace kt42r {

// One row of a job sequence: in run state `state`, when the polling pass
// condition holds, do the action, clear poll done if asked, go to `next`.
struct TrackerStep {
    int state;
    bool needs_poll_done;
    bool clears_poll_done;
    enum { None, ClearPorts, JobReport } action;
    int next;
};

static constexpr TrackerStep COPY_SEQUENCE[] = {
    {0, false, true, TrackerStep::ClearPorts, 1},
    {1, true, false, TrackerStep::None, 2},
    {2, true, true, TrackerStep::None, 13},
    {13, true, false, TrackerStep::JobReport, 3},
    {3, false, true, TrackerStep::None, 14},
    {14, true, false, TrackerStep::None, 4},
    {4, false, false, TrackerStep::ClearPorts, 0},
};

static constexpr TrackerStep GET_ID_SEQUENCE[] = {
    {0, false, true, TrackerStep::ClearPorts, 2},
    {2, true, true, TrackerStep::None, 13},
    {13, true, false, TrackerStep::None, 3},
    {3, false, true, TrackerStep::None, 14},
    {14, true, false, TrackerStep::JobReport, 4},
    {4, false, false, TrackerStep::ClearPorts, 0},
};

LinkSlot::LinkSlot(Clock& clock, Prompt& prompt)
    : clock_(clock), prompt_(prompt), engine_(info_, clock), debug_(clock)
{
}

LinkSlot::~LinkSlot()
{
    // The page writes its settings file as it goes.
    panel_.reset();
}

void LinkSlot::attach_link(ReceiveFn receive, SendFn send, std::function<void()> input_poll,
                           LinkSlotHost& host, const std::string& debug_dir,
                           const std::string& database_dir, int fm_no, int slot_index)
{
    debug_dir_ = debug_dir;
    database_dir_ = database_dir;
    host_ = &host;
    fm_no_ = fm_no;
    slot_index_ = slot_index;
    // A new machine has no register position until the main window has
    // taken its identification; the previous machine's would be stored
    // over at close.
    register_position_ = -1;
    owns_files_ = false;
    generation_cursor_ = GenerationCursor{};
    generation_ = 0;
    // The previous machine's debug file is not this one's: until it is
    // identified, its lines wait in memory behind a banner of their own.
    if (attached_before_)
        debug_.start_over();
    attached_before_ = true;
    engine_.attach(
        std::move(receive), std::move(send), [this](const std::string& t) { debug_line(t); },
        [this](const LinkEvent& event) { link_event(event); });
    engine_.set_input_poll(std::move(input_poll));
    engine_.set_log_record_sink(
        [this](int length, const std::uint8_t* record) { append_log_record(length, record); });
    if (!tab_view_)
        tab_view_ = &host.create_tab(slot_index_);
    storage_problem_ = FileProblem::None;  // a new page has heard of nothing
    debug_line("Machine connect ! ");
    active_ = true;
}

void LinkSlot::detach_link()
{
    engine_.detach();
    debug_line("Machine disconnect ! ");
    panel_.reset();
    fetch_.reset();
    if (host_)
        host_->fetch_progress_changed(slot_index_);
    if (tab_view_ && host_)
        host_->destroy_tab(slot_index_);
    tab_view_ = nullptr;
    if (host_)
        host_->main_window_callback(slot_index_, MAIN_EVENT_DETACHED, 0, nullptr);
    active_ = false;
}

void LinkSlot::step_link()
{
    if (active_)
        engine_.tick();
}

void LinkSlot::debug_line(const std::string& text)
{
    debug_.line(text);
}

void LinkSlot::link_event(const LinkEvent& event)
{
    if (std::holds_alternative<LinkIdentified>(event)) {
        if (!on_identified(link_event_value(event)))
            return;
    } else if (std::holds_alternative<LinkClockSet>(event)) {
        if (host_)
            host_->main_window_callback(slot_index_, MAIN_EVENT_CLOCK_SET, link_event_value(event),
                                        nullptr);
    } else if (std::holds_alternative<LinkPollDone>(event)) {
        poll_done_ = true;
    } else if (const auto* status = std::get_if<LinkStatus>(&event)) {
        on_status(*status);
    } else if (const auto* ports = std::get_if<LinkPortRecords>(&event)) {
        on_port_records(*ports);
    }
    run_job_tracker();
}

bool LinkSlot::on_identified(std::uint32_t value)
{
    if (!is_supported_kind(info_.deviceType()))
        return false;
    const std::string id = info_.machine_id();
    owns_files_ = false;
    if (int owner = host_ ? host_->machine_files_owner(slot_index_, id) : -1; owner >= 0) {
        hold_duplicate(id, owner);
        return false;
    }
    owns_files_ = true;
    if (host_)
        host_->main_window_callback(slot_index_, MAIN_EVENT_IDENTIFIED, value, &info_);
    debug_.open_file(debug_dir_, id);
    log_data_path_ = logdata_file_path(database_dir_, id);

    debug_line(strprintf("machineInfo->support_LogRecord = %d", info_.support_LogRecord()));
    if (info_.support_LogRecord() == 1) {
        debug_line(strprintf("machineInfo->Machine_LOG_startNo=%d",
                             static_cast<int>(info_.Machine_LOG_startNo())));
        debug_line(strprintf("machineInfo->Machine_LOG_nextNewNo  =%d",
                             static_cast<int>(info_.Machine_LOG_nextNewNo())));
        int result = read_last_record_no(log_data_path_, info_);
        if (result != 0)
            prompt_.message_box(database_error_text(result), "DATABASE");
    }
    if (!panel_ && tab_view_) {
        panel_ = std::make_unique<MachinePanel>(*tab_view_, prompt_);
        panel_->build(info_, *this, log_data_path_, database_dir_);
    }
    engine_.request_clock_setting();
    return true;
}

// Two attached machines report one Machine ID (or IDs whose files are the
// same): the later one gets neither files nor a database entry nor a page,
// and its log is not fetched, so that nothing of it lands in the other's
// files. It stays attached, so that its removal is seen, and says why.
void LinkSlot::hold_duplicate(const std::string& id, int owner)
{
    engine_.set_log_fetch_enabled(false);
    const std::string text = strprintf(
        "Machine ID [%s] of the machine in slot %d is already used by the machine in slot %d: "
        "its log is not fetched and none of its files is written",
        id.c_str(), slot_index_, owner);
    tell_operator(text, true);
}

void LinkSlot::tell_operator(const std::string& text, bool problem)
{
    debug_line(text);
    if (host_)
        host_->program_log_line(text);
    if (tab_view_)
        tab_view_->show_notice(text, problem);
}

// The machine's numbers went back and the record differs from the one
// stored under its number: both stay, told apart by their generation.
void LinkSlot::announce_generation(const std::uint8_t* record)
{
    const std::uint32_t generation = file_generation();
    tell_operator(strprintf("Machine %s: log record %lu came again with other contents (log cleared "
                            "or board replaced); it and the records after it are stored as log "
                            "generation %lu",
                            info_.machine_id().c_str(),
                            static_cast<unsigned long>(generation_record_no(record)) + 1,
                            static_cast<unsigned long>(generation)),
                  false);
}

// The latest generation of the log data file (0 when it cannot be read).
std::uint32_t LinkSlot::file_generation() const
{
    LogDataRecords all;
    return read_logdata_file(log_data_path_, all) == 0 ? latest_generation(all) : 0;
}

void LinkSlot::on_status(const LinkStatus& event)
{
    status_ = MachineStatus::from_wire(event.block);
    engine_.set_machine_status(status_);
    if (panel_)
        panel_->set_machine_status(status_.bytes);
    follow_fetch();
}

void LinkSlot::on_port_records(const LinkPortRecords& event)
{
    // The block carries the record sizes the link asked for; the page steps
    // through the records by them.
    if (panel_)
        panel_->update_ports(tracked_job_, event.block, static_cast<int>(event.code()));
}

void LinkSlot::append_log_record(int length, const std::uint8_t* record)
{
    if (length <= 0 || !record)
        return;
    const StoreAction action = static_cast<std::size_t>(length) == LOG_RECORD_SIZE
                                   ? store_action(log_data_path_, record, generation_cursor_)
                                   : StoreAction::Append;
    if (action == StoreAction::SameRecord) {
        // Fetched again under its number (a log regenerated shorter): the
        // file has it; the fetch goes on from it as if it had been stored.
        // Nothing new is in the file, so nobody else hears of it.
        info_.set_LOG_lastStoredNo(stored_record_no(record, info_));
        return;
    }
    FileProblem why = FileProblem::None;
    const bool stored = kt42r::append_log_record(log_data_path_, record,
                                                 static_cast<std::size_t>(length), info_, &why);
    report_storage(why);
    // Not in the file: LOG_lastStoredNo stays, so the link asks again.
    if (!stored)
        return;
    if (action == StoreAction::NewGeneration)
        announce_generation(record);
    // The file is read for the generation once per attachment; after that
    // only a record that starts a new one moves it on.
    if (generation_ == 0 || action == StoreAction::NewGeneration)
        generation_ = file_generation();
    const RecordStored event{slot_index_, info_, log_data_path_, stored_record_no(record, info_), generation_,
                             record};
    if (host_)
        host_->main_window_callback(slot_index_, MAIN_EVENT_LOG_STORED, MACHINE_INFO_SIZE, &event);
    follow_fetch();
}

void LinkSlot::list_stored_record(const std::uint8_t* record)
{
    if (panel_)
        panel_->add_log_record(record);
}

// The records still on the machine, after each status block and each
// stored record: the page and the window hear when what they show changes.
void LinkSlot::follow_fetch()
{
    if (!fetch_.update(engine_.log_records_left(), clock_.tick_ms()))
        return;
    if (panel_)
        panel_->show_fetch_progress(fetch_.progress());
    if (host_)
        host_->fetch_progress_changed(slot_index_);
}

void LinkSlot::report_storage(FileProblem problem)
{
    if (problem == storage_problem_)
        return;
    storage_problem_ = problem;
    if (problem != FileProblem::None)
        debug_line(strprintf("append log record FAIL ! (%s: %s)", log_data_path_.c_str(),
                             file_problem_text(problem)));
    else
        debug_line(strprintf("append log record OK again (%s)", log_data_path_.c_str()));
    if (panel_)
        panel_->log_storage_changed(problem);
}

void LinkSlot::run_job_tracker()
{
    if (!panel_)
        return;
    int j = status_.job_code();
    if (j != tracked_job_) {
        tracked_job_ = j;
        if (j == 1 || j == 2 || j == 3 || j == 26)
            run_state_ = 0;
        engine_.set_status_poll_enable(static_cast<std::uint32_t>(tracked_job_));
        engine_.set_poll_kind(static_cast<std::uint32_t>(run_state_));
        panel_->clear_ports();
        panel_->show_job(tracked_job_, run_state_);
        panel_->set_idle(tracked_job_, tracked_job_ == 0);
        return;
    }
    if (j != 1 && j != 2 && j != 3 && j != 26)
        return;
    if (status_.job_phase() == run_state_)
        return;
    if (j == 26)
        step_sequence(GET_ID_SEQUENCE);
    else
        step_sequence(COPY_SEQUENCE);
    // The page may have gone in a nested message box of the step.
    if (!panel_)
        return;
    engine_.set_poll_kind(static_cast<std::uint32_t>(run_state_));
    panel_->show_job(tracked_job_, run_state_);
}

void LinkSlot::step_sequence(std::span<const TrackerStep> sequence)
{
    for (const TrackerStep& step : sequence) {
        if (step.state != run_state_)
            continue;
        if (step.needs_poll_done && !poll_done_)
            return;
        if (step.action == TrackerStep::ClearPorts)
            panel_->clear_ports();
        else if (step.action == TrackerStep::JobReport)
            panel_->write_job_report();
        if (step.clears_poll_done)
            poll_done_ = false;
        run_state_ = step.next;
        return;
    }
}

void LinkSlot::request_remote_action(RemoteAction action)
{
    engine_.request_remote_action(action);
}

void LinkSlot::request_nickname_write(const std::string& name)
{
    engine_.request_nickname_write(name);
}

void LinkSlot::request_abort_acknowledge()
{
    engine_.acknowledge_abort();
}

}  // namespace kt42r
