/*
 * Runs the main window's start-up, device polling and shutdown on calls from the host. The
 * constructor and FormCreate prepare files and directories. Timer3Timer then walks a counter
 * through logo display, database opening, enabling the fast timers, the device scan and the end of
 * start-up. Timer1Timer and Timer2Timer, or step_answered_links, read device input and tick the
 * link slots. Busy flags keep ticks that arrive through pump_events from running nested inside one
 * another. The device table and the link slots call back through the private host methods, which
 * feed the database, the register count and the record feed, and FormClose stores each registered
 * machine before the database closes.
 */
#include "shell/kt42r_main.h"

#include "logstore/log_data_file.h"
#include "model/machine_kind.h"
#include "model/vocabulary.h"
#include "protocol/link_replies.h"
#include "protocol/probe_link.h"
#include "shell/trace_files.h"
#include "util/file_io.h"
#include "util/text.h"

#include <cstring>

namespace kt42r {

Kt42rMain::Kt42rMain(MainWindowHost& host, HidBackend& backend, Clock& clock,
                     const std::string& work_dir, const std::string& program_path)
    : host_(host), clock_(clock), work_dir_(work_dir), devices_(backend, *this)
{
    // Each slot is made once here and kept, so a slot index means the same slot for the whole run.
    for (auto& s : slots_)
        s = std::make_unique<LinkSlot>(clock_, host_.prompt());
    // Added before any other listener, so the pages' lists hear of each machine and record first.
    feed_.add(page_lists_);
    // When this fails, FormCreate replaces the placement with the screen default.
    placement_restored_ =
        read_window_placement(join_path(work_dir_, PLACEMENT_FILE_NAME), placement_);
    write_program_log_banner(work_dir_, clock_);
    customer_ = read_customer_trailer(program_path);
    select_erase_names(customer_.customer_code);
}

Kt42rMain::~Kt42rMain() = default;

void Kt42rMain::FormCreate(int screen_width, int screen_height)
{
    caption_ = main_window_caption(customer_.model_word, customer_.soho());
    if (!placement_restored_)
        placement_ = default_window_placement(screen_width, screen_height);
    database_dir_ = join_path(work_dir_, LOG_DATABASE_DIR);
    make_dir(database_dir_);
    database_path_ = join_path(database_dir_, LOG_DATABASE_FILE_NAME);
    debug_dir_ = join_path(work_dir_, "DEBUG_SESSION");
    make_dir(debug_dir_);
    // Zero is the first state of the Timer3 sequence; the fast timers stay off until state 21.
    startup_counter_ = 0;
    host_.set_startup_timer_enabled(true);
    host_.set_fast_timers_enabled(false);
    host_.show_logo(false);
}

bool Kt42rMain::open_database_at_startup()
{
    // A missing database is created; any other result that is not DATABASE_PASS, a failed create
    // included, ends start-up. The host's FormClose then sets closed_, so later Timer3 ticks
    // return at once.
    int result = database_.open_database(database_path_);
    if (result == DATABASE_NOT_EXIST)
        result = database_.create_database(database_path_);
    if (result != DATABASE_PASS) {
        startup_failed_ = true;
        host_.prompt().message_box(database_error_text(result), "Message");
        host_.close_main_window();
        return false;
    }
    // Database slot i fills link slot i, so a machine stored in the database starts with its
    // MachineInfo in the link slot of the same index.
    for (int i = 0; i < LOG_DATABASE_SLOTS; ++i) {
        if (!database_.slot_used(i))
            continue;
        MachineInfo info = database_.slot_record(i);
        add_machine_row(info);
        slots_[static_cast<std::size_t>(i)]->machine_info() = info;
        feed_.machine_known(info, logdata_file_path(database_dir_, info.machine_id()));
    }
    feed_.store_opened(database_dir_);
    return true;
}

void Kt42rMain::Timer3Timer()
{
    // Also guards against a tick that arrives while the scan or the database messages pump events.
    if (timer3_busy_ || closed_)
        return;
    timer3_busy_ = true;
    bool logo = customer_.overwrite_names();
    if (startup_counter_ == 0) {
        if (logo) {
            host_.show_logo(true);
        } else {
            host_.show_tab_control();
        }
        // With the logo, ticks 2 to 20 raise the counter from 1 to 20, which at 200 ms a tick
        // shows the logo for about 3.8 s. Without the logo, the counter goes straight to 20 and
        // the database opens on the next tick.
        startup_counter_ = logo ? 1 : 20;
    } else if (startup_counter_ < 20) {
        ++startup_counter_;
    } else if (startup_counter_ == 20) {
        startup_counter_ = 21;
        open_database_at_startup();
    } else if (startup_counter_ == 21) {
        // Timer1 and Timer2 start one tick before the device scan.
        host_.set_fast_timers_enabled(true);
        startup_counter_ = 22;
    } else if (startup_counter_ == 22) {
        // The counter moves first: the scan's probes pump events, and a
        // tick of this timer arriving then must not scan again.
        startup_counter_ = 23;
        devices_.scan_devices();
    } else if (startup_counter_ == 23) {
        // State 24 matches no branch, so the sequence is over even if a tick still comes.
        host_.show_logo(false);
        host_.set_startup_timer_enabled(false);
        startup_counter_ = 24;
        // Only the logo variant redraws, since only it showed the logo.
        if (logo)
            host_.redraw_frame();
    }
    timer3_busy_ = false;
}

void Kt42rMain::Timer1Timer(DeviceSet which)
{
    if (timer1_busy_)
        return;
    timer1_busy_ = true;
    devices_.poll_identified(which);
    timer1_busy_ = false;
}

void Kt42rMain::fast_timer_outlook(FastTimerOutlook& out) const
{
    // A watched device whose state is not yet known forces ticking before any link is looked at.
    // After that, each active connected link either forces a tick or adds its time-out to the
    // earliest one.
    out.tick_due = false;
    out.resend_set = false;
    devices_.watched_devices(out.devices);
    for (const WatchedDevice& d : out.devices)
        out.tick_due = out.tick_due || !d.watch.known;
    for (const auto& s : slots_) {
        if (out.tick_due)
            return;
        const MachineLink& link = s->engine();
        if (!s->is_active() || !link.connected())
            continue;
        const HidDevice* device = devices_.device(s->fm_no());
        // Between commands, or a whole reply is there to be taken.
        if (link.between_commands() || !device || !device->receive_idle) {
            out.tick_due = true;
            return;
        }
        const std::uint32_t due = link.resend_due();
        // The wrap-safe comparison picks the earlier time across a counter wrap. For example, with
        // resend_due 0xFFFFFFF0 and due 0x10, the difference is +32, so the earlier 0xFFFFFFF0
        // stays.
        if (!out.resend_set || static_cast<std::int32_t>(due - out.resend_due) < 0)
            out.resend_due = due;
        out.resend_set = true;
    }
}

void Kt42rMain::Timer2Timer()
{
    if (timer2_busy_)
        return;
    timer2_busy_ = true;
    // step_link does nothing for an inactive slot.
    for (auto& s : slots_)
        s->step_link();
    timer2_busy_ = false;
}

void Kt42rMain::step_answered_links(DeviceSet which)
{
    // Both flags are set so that neither Timer1 nor Timer2 runs nested inside this call. The call
    // is skipped entirely if either timer is already running.
    if (timer1_busy_ || timer2_busy_ || closed_)
        return;
    timer1_busy_ = timer2_busy_ = true;
    devices_.poll_identified(which);
    for (auto& s : slots_) {
        if (!s->is_active())
            continue;
        const HidDevice* device = devices_.device(s->fm_no());
        if (!device)
            continue;
        // A reply that came is taken; a link that took one on the last tick
        // goes on with its decisions as well, up to its next command: the
        // status request that starts the next pass included, so that a
        // pass starts as soon as the one before is over.
        if (device->awaiting_reply && !device->receive_idle)
            s->step_link();
        const MachineLink& link = s->engine();
        // At most 8 steps per slot per call, so a link that keeps deciding without sending cannot
        // hold the host here. The loop stops once the link detaches, leaves Run mode or has a
        // command outstanding.
        for (int i = 0; i < 8 && s->is_active() && link.mode() == MachineLink::Mode::Run &&
                        link.between_commands();
             ++i)
            s->step_link();
    }
    timer1_busy_ = timer2_busy_ = false;
}

bool Kt42rMain::log_catch_up() const
{
    // Inactive slots are not counted, even if their engine still reports a backlog.
    for (const auto& s : slots_)
        if (s->is_active() && s->engine().log_behind())
            return true;
    return false;
}

FetchProgress Kt42rMain::fetch_progress() const
{
    // Every slot has an entry, inactive ones included, and sum_fetch_progress adds them.
    std::array<FetchProgress, LINK_SLOT_COUNT> machines;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        machines[i] = slots_[i]->fetch_progress();
    return sum_fetch_progress(machines);
}

void Kt42rMain::on_device_change(DeviceChange change, const std::string& path)
{
    devices_.on_device_change(change, path);
}

// Only counts rows and returns the new row's index: 0 for the first, so the count stays one more
// than the last position given.
int Kt42rMain::add_machine_row(const MachineInfo&)
{
    ++register_count_;
    return register_count_ - 1;
}

void Kt42rMain::main_window_callback(int slot, int code, std::uint32_t, const void* pointer)
{
    // Other codes, and any event without a pointer, are ignored here.
    if (code == MAIN_EVENT_IDENTIFIED && pointer)
        machine_identified(slot, *static_cast<const MachineInfo*>(pointer));
    else if (code == MAIN_EVENT_LOG_STORED && pointer)
        feed_.record_stored(*static_cast<const RecordStored*>(pointer));
}

void Kt42rMain::PageLists::record_stored(const RecordStored& event)
{
    // An event with a slot outside 0 to LINK_SLOT_COUNT-1 is dropped.
    if (event.slot >= 0 && event.slot < LINK_SLOT_COUNT)
        core_.slot(event.slot).list_stored_record(event.record);
}

void Kt42rMain::machine_identified(int slot, const MachineInfo& info)
{
    // An unsupported kind reaches neither the feed nor the database.
    if (!is_supported_kind(info.deviceType()))
        return;
    // Its records reach its log data file even when the database is full.
    feed_.machine_known(info, logdata_file_path(database_dir_, info.machine_id()));
    // The slot may hold the position of the machine it served before; a
    // machine the database refuses must not be stored over that one.
    LinkSlot& link = *slots_[static_cast<std::size_t>(slot)];
    link.set_register_position(-1);
    int position = -1;
    // A known machine is stored over its own position. A new machine's position is the row index
    // from add_machine_row.
    if (database_.find_machine_slot(info, position)) {
        database_.store_machine_slot(position, info);
    } else {
        MachineInfo copy = info;
        int index = -1;
        // On failure, the position stays -1, so FormClose does not store this machine.
        if (!database_.add_machine_slot(copy, index)) {
            host_.prompt().message_box("Can't add machine !", "Message");
            return;
        }
        position = add_machine_row(info);
    }
    link.set_register_position(position);
}

int Kt42rMain::free_link_slot(const std::set<int>& reserved)
{
    // Returns the lowest slot that is neither active nor reserved, or -1 when none is left.
    for (int i = 0; i < LINK_SLOT_COUNT; ++i)
        if (!slots_[static_cast<std::size_t>(i)]->is_active() && !reserved.count(i))
            return i;
    return -1;
}

bool Kt42rMain::probe_machine(HidDevice& device)
{
    // The probe reads input only while a reply is awaited, drops its debug lines and gives up once
    // the device is gone.
    ProbeLink probe(clock_);
    probe.attach([&device] {
        if (device.awaiting_reply)
            poll_receive(device);
    }, bind_receive(device), bind_send(device), [](const std::string&) {},
                 [&device] { return device.gone; });
    std::vector<std::uint8_t> reply;
    // Waits up to PROBE_TIMEOUT_MS and pumps host events meanwhile, so timer ticks and device
    // changes can run inside this call.
    bool ok = probe.query('A', reply, PROBE_TIMEOUT_MS, [this] { host_.pump_events(); });
    // A reply too short to hold the device-type byte counts as no machine.
    if (!ok || reply.size() <= IdentitySummaryReply::DEVICE_TYPE)
        return false;
    return is_supported_kind(reply[IdentitySummaryReply::DEVICE_TYPE]);
}

void Kt42rMain::attach_machine(int slot, int fm_no, HidDevice& device)
{
    // The logo variant never shows the tab control during start-up, so the first attached machine
    // shows it here.
    if (!host_.tab_control_visible())
        host_.show_tab_control();
    slots_[static_cast<std::size_t>(slot)]->attach_link(
        bind_receive(device), bind_send(device), [&device] { poll_receive(device); }, *this,
        debug_dir_, database_dir_, fm_no, slot);
}

void Kt42rMain::detach_machine(int fm_no)
{
    // Only the first active slot with this fm_no is detached; when none matches, nothing happens.
    for (auto& s : slots_) {
        if (s->is_active() && s->fm_no() == fm_no) {
            s->detach_link();
            return;
        }
    }
}

MachinePanelView& Kt42rMain::create_tab(int slot)
{
    return host_.create_tab(slot);
}

void Kt42rMain::destroy_tab(int slot)
{
    host_.destroy_tab(slot);
}

int Kt42rMain::machine_files_owner(int slot, const std::string& machine_id)
{
    // Returns the lowest other active slot that owns its files under an ID naming the same file,
    // or -1. A machine in that case is held as a duplicate.
    for (int i = 0; i < LINK_SLOT_COUNT; ++i) {
        const LinkSlot& other = *slots_[static_cast<std::size_t>(i)];
        if (i != slot && other.is_active() && other.owns_machine_files() &&
            same_file_name(other.machine_info().machine_id(), machine_id))
            return i;
    }
    return -1;
}

void Kt42rMain::program_log_line(const std::string& text)
{
    write_program_log_line(work_dir_, clock_, text);
}

void Kt42rMain::device_notice(const std::string& text)
{
    program_log_line(text);
    host_.show_device_notice(text);
}

void Kt42rMain::fetch_progress_changed(int)
{
    host_.fetch_progress_changed();
}

void Kt42rMain::FormClose()
{
    // Runs once; closed_ also stops Timer3Timer and step_answered_links from then on.
    if (closed_)
        return;
    closed_ = true;
    for (auto& s : slots_) {
        if (!s->is_active())
            continue;
        // A position of -1 means the machine was not identified or the database refused it, so it
        // is not stored.
        if (s->register_position() >= 0)
            database_.store_machine_slot(s->register_position(), s->machine_info());
        s->detach_link();
    }
    // Closed only after every slot has stored its MachineInfo.
    database_.close_database();
    write_window_placement(join_path(work_dir_, PLACEMENT_FILE_NAME), placement_,
                           customer_.model_word, customer_.soho());
}

void Kt42rMain::FormDestroy()
{
    // Not guarded by closed_, so it also runs when FormClose did not.
    devices_.close_all_devices();
    host_.set_fast_timers_enabled(false);
    host_.set_startup_timer_enabled(false);
}

}  // namespace kt42r
