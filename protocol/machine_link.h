// MachineLink: the protocol engine of one machine. A state machine advanced
// by tick() every 10 ms; each tick does one step: a decision of the logic
// layer, or one send or receive attempt of the I/O layer. It never blocks.
//
// After attach() it identifies the machine (Identification), then stays in
// run mode for good (RunSequencer): status ('B') every pass, new job log
// records (0x80), port records ('D', 'E') while a job runs, and the
// requests raised by the link manager and the machine page (clock,
// nickname, abort acknowledgement, remote actions). The two parts share
// one LinkChannel: the record, the frame channel and the sinks. Results
// leave through the event, text and log-record sinks; see link_events.h for
// the events and their payloads, link_replies.h for the replies.
#pragma once

#include "model/machine_info.h"
#include "protocol/frame.h"
#include "protocol/identification.h"
#include "protocol/link_channel.h"
#include "protocol/link_events.h"
#include "protocol/run_sequencer.h"
#include "util/clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace kt42r {

class MachineLink {
public:
    enum class Mode { Identification, Run };

    // info is the slot's record: the link fills it during identification and
    // reads LOG_lastStoredNo from it; it must outlive the link. clock gives
    // send times, time-outs and the clock text.
    explicit MachineLink(MachineInfo& info, Clock& clock = system_clock());
    MachineLink(const MachineLink&) = delete;
    MachineLink& operator=(const MachineLink&) = delete;

    // Binds the transport and the sinks, restarts identification at step 0
    // and writes "Device connect ! ". Request flags and the two poll
    // settings keep their values. The closures are kept until the next
    // attach; receive must accept a buffer of REPLY_BUFFER_SIZE bytes.
    void attach(ReceiveFn receive, SendFn send, TextSink text, EventSink events);
    // Optional, kept across attachments: reads the device's pending input
    // reports (for a HidDevice, poll_receive). With it the link drops, before
    // each send, replies that are already there: answers to earlier sends
    // that came after their time-out (see FrameChannel::set_input_poll).
    void set_input_poll(std::function<void()> poll) { channel_.set_input_poll(std::move(poll)); }
    // Where fetched log records go (length 256, big-endian as received). The
    // sink is expected to store the record and update LOG_lastStoredNo before
    // it returns; a batch stops when it did not.
    void set_log_record_sink(LogRecordSink sink) { run_.set_log_record_sink(std::move(sink)); }
    // Writes "Device disconnect ! "; later ticks do nothing until attach.
    void detach();
    // One step. Call every 10 ms while attached; it never waits. Lost or bad
    // replies are asked for again (at once, or after 6000 ms without one).
    void tick();

    // Requests, taken at the link's next free turn (several raises before
    // that give one command).
    // Sets clockText from the local time now and asks for the clock exchange.
    void request_clock_setting() { run_.request_clock_setting(); }
    // The name is cut to 63 characters; 56 bytes of it are sent.
    void request_nickname_write(std::string_view name) { run_.request_nickname_write(name); }
    // W 13, sent at the next pass through RunStep::PassStart.
    void acknowledge_abort() { run_.acknowledge_abort(); }
    // Copy, Compare, Copy+Compare and Get ID are taken only while no job runs
    // (status-poll enable 0); Finish, Next RUN and STOP only while one does.
    void request_remote_action(RemoteAction action) { run_.request_remote_action(action); }

    // Non-zero while a job runs: the pass polls ports and fetches one log
    // record instead of handling requests and batches of ten.
    void set_status_poll_enable(std::uint32_t value) { run_.set_status_poll_enable(value); }
    // 1 single port, 2 or 13 full records, 3 or 14 short records, 4 none,
    // anything else full records.
    void set_poll_kind(std::uint32_t value) { run_.set_poll_kind(value); }
    // The machine's log range as the link manager took it from the status
    // block (host order).
    void set_log_range(std::uint32_t first_log_no, std::uint32_t log_count)
    {
        run_.set_log_range(first_log_no, log_count);
    }
    void set_machine_status(const MachineStatus& status)
    {
        set_log_range(status.first_log_no(), status.log_count());
    }
    // Off: the machine's log is not fetched, though it is there (its records
    // would have nowhere of their own to go). On again at every attach.
    void set_log_fetch_enabled(bool on) { run_.set_log_fetch_enabled(on); }
    bool log_fetch_enabled() const { return run_.log_fetch_enabled(); }

    // State, for the host and for tests.
    bool connected() const { return connected_; }
    Mode mode() const { return mode_; }
    // The step of the current mode as its number (an IdentStep or a RunStep).
    int step() const;
    RunStep run_step() const { return run_.step(); }
    // No command is outstanding: the next tick takes a decision step.
    bool between_commands() const { return !channel_.exchange_open(); }
    // While a command is outstanding: the tick from which on a tick without
    // its reply sends it again. Until then a tick without a reply does
    // nothing.
    std::uint32_t resend_due() const { return channel_.send_time() + REPLY_TIMEOUT_MS + 1; }
    // In run mode, the machine's log (as its last status block gave it)
    // holds records newer than the last one stored.
    bool log_behind() const { return mode_ == Mode::Run && run_.log_behind(); }
    // Records the machine holds that are not stored yet (0 before run mode
    // and while its log is not fetched).
    std::uint32_t log_records_left() const
    {
        return mode_ == Mode::Run ? run_.log_records_left() : 0;
    }
    std::uint32_t status_poll_enable() const { return run_.status_poll_enable(); }
    std::uint32_t poll_kind() const { return run_.poll_kind(); }
    // The 14 digits of `clockText` (empty until a clock request).
    const char* clockText() const { return run_.clockText(); }
    bool clock_requested() const { return run_.clock_requested(); }
    bool nickname_requested() const { return run_.nickname_requested(); }
    bool abort_ack_requested() const { return run_.abort_ack_requested(); }
    bool action_requested(RemoteAction a) const { return run_.action_requested(a); }
    // The board list of the identification; board_count() entries are valid
    // (boardQty, limited to the table's 256 entries).
    const std::array<BoardEntry, BOARD_TABLE_SIZE>& boards() const { return identification_.boards(); }
    std::uint32_t board_count() const { return identification_.board_count(); }
    // Record size the full poll asks for: 216 or 184 by the version text.
    std::uint32_t full_record_size() const { return run_.full_record_size(); }

private:
    LinkChannel channel_;
    RunSequencer run_;
    Identification identification_;
    bool connected_ = false;
    Mode mode_ = Mode::Identification;
};

}  // namespace kt42r
