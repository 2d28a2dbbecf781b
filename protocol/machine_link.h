// MachineLink: the protocol engine of one machine. A state machine advanced
// by tick() every 10 ms; each tick does one step: a decision of the logic
// layer, or one send or receive attempt of the I/O layer. It never blocks.
//
// After attach() it identifies the machine (identification.cpp), then stays
// in run mode for good: status ('B') every pass, new job log records (0x80),
// port records ('D', 'E') while a job runs, and the requests raised by the
// link manager and the machine page (clock, nickname, abort acknowledgement,
// remote actions). Results leave through the event, text and log-record
// sinks; see link_events.h for the events and their payloads.
//
// Identification replies (offsets in the reply frame, '#' at 0):
//   'A'   CRC-16. 4 modelName (20), 24 version "v%d.%d.%d" (10),
//         34 systemTotalBufferSize BE16, 36 maxDeviceQty BE16, 38 deviceType,
//         39 capability byte 1, 40 capability byte 2, 41 machineType,
//         45 bit 0 = information block available
//   'a'   no frame check. 4..255 the 252-byte block, 256 its CRC_C32, compared
//         as a little-endian value (block layout in identification.cpp)
//   W 1   4 Machine ID, zero-terminated
//   W 2   4 boardQty LE16, 6 portQty_per_board LE16, 8 portQty_per_Row
//   W 3   payload 3, first board (1-based) LE16, count; 40-byte entries from 4
//   W 4   4 nickname, 56 bytes
//   W 20  answer byte 0 = log records supported
//   W 22  4 first log number BE32, 8 log quantity BE32
//   W 21  not examined
//
// Run-mode replies: 'B' 28 status bytes from 4 (CRC-32); 'D'/'E' port
// records from 4 (CRC-32); 0x80 one 256-byte log record from 4 (CRC-32);
// W 5 / W 12 answer byte 0x41 = ready for the data frame; W 13, 'R' and the
// data frames are not examined.
#pragma once

#include "protocol/frame.h"
#include "protocol/link_events.h"
#include "protocol/machine_info.h"
#include "util/clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kt42r {

// One entry of the board list (W 3), numbers converted to host order.
struct BoardEntry {
    static constexpr std::size_t WIRE_SIZE = 40;
    std::array<char, 17> name{};    // 16 bytes on the wire, zero added
    std::array<char, 9> second{};   // 8 bytes on the wire, zero added
    std::uint32_t fpga_version = 0;
    std::uint16_t memory_mb = 0;
    std::uint16_t total_device_qty = 0;
    std::uint16_t second_device_qty = 0;
    std::uint32_t build = 0;
};

inline constexpr std::size_t BOARD_TABLE_SIZE = 256;
inline constexpr std::uint32_t LOG_NONE_STORED = 0xFFFFFFFFu;

class MachineLink {
public:
    enum class Mode { Identification, Run };

    // info is the slot's record: the link fills it during identification and
    // reads LOG_lastStoredNo from it; it must outlive the link. clock gives
    // send times, time-outs and the clock text.
    explicit MachineLink(MachineInfo& info, Clock& clock = system_clock());
    ~MachineLink();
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
    void set_input_poll(std::function<void()> poll);
    // Where fetched log records go (length 256, big-endian as received). The
    // sink is expected to store the record and update LOG_lastStoredNo before
    // it returns; a batch stops when it did not.
    void set_log_record_sink(LogRecordSink sink);
    // Writes "Device disconnect ! "; later ticks do nothing until attach.
    void detach();
    // One step. Call every 10 ms while attached; it never waits. Lost or bad
    // replies are asked for again (at once, or after 6000 ms without one).
    void tick();

    // Requests, taken at the link's next free turn (several raises before
    // that give one command).
    // Sets clockText from the local time now and asks for the clock exchange.
    void request_clock_setting();
    // The name is cut to 63 characters; 56 bytes of it are sent.
    void request_nickname_write(std::string_view name);
    // W 13, sent at the next pass through step 10.
    void acknowledge_abort();
    // Copy, Compare, Copy+Compare and Get ID are taken only while no job runs
    // (status-poll enable 0); Finish, Next RUN and STOP only while one does.
    void request_remote_action(RemoteAction action);

    // Non-zero while a job runs: the pass polls ports and fetches one log
    // record instead of handling requests and batches of ten.
    void set_status_poll_enable(std::uint32_t value) { status_poll_enable_ = value; }
    // 1 single port, 2 or 13 full records, 3 or 14 short records, 4 none,
    // anything else full records.
    void set_poll_kind(std::uint32_t value) { poll_kind_ = value; }
    // The machine's log range as the link manager took it from the status
    // block (host order).
    void set_log_range(std::uint32_t first_log_no, std::uint32_t log_count);
    void set_machine_status(const MachineStatus& status)
    {
        set_log_range(status.first_log_no(), status.log_count());
    }
    // Off: the machine's log is not fetched, though it is there (its records
    // would have nowhere of their own to go). On again at every attach.
    void set_log_fetch_enabled(bool on) { log_fetch_enabled_ = on; }
    bool log_fetch_enabled() const { return log_fetch_enabled_; }

    // State, for the host and for tests.
    bool connected() const { return connected_; }
    Mode mode() const { return mode_; }
    int step() const { return step_; }
    // No command is outstanding: the next tick takes a decision step.
    bool between_commands() const { return handover_; }
    // In run mode, the machine's log (as its last status block gave it)
    // holds records newer than the last one stored.
    bool log_behind() const;
    std::uint32_t status_poll_enable() const { return status_poll_enable_; }
    std::uint32_t poll_kind() const { return poll_kind_; }
    // The 14 digits of `clockText` (empty until a clock request).
    const char* clockText() const { return clockText_.data(); }
    bool clock_requested() const { return clock_request_ != 0; }
    bool nickname_requested() const { return nickname_request_ != 0; }
    bool abort_ack_requested() const { return abort_request_ != 0; }
    bool action_requested(RemoteAction a) const { return action_request_[static_cast<int>(a)] != 0; }
    // The board list of the identification; board_count() entries are valid
    // (boardQty, limited to the table's 256 entries).
    const std::array<BoardEntry, BOARD_TABLE_SIZE>& boards() const { return boards_; }
    std::uint32_t board_count() const { return board_count_; }
    // Record size the full poll asks for: 216 or 184 by the version text.
    std::uint32_t full_record_size() const;

private:
    enum class Io {
        Idle,
        Identity,
        InfoBlock,
        MachineId,
        Counts,
        BoardList,
        Nickname,
        LogSupport,
        LogRange,
        LogSupportEnd,
        Status,
        AbortAck,
        Action,
        PrepareNickname,
        NicknameData,
        PrepareClock,
        ClockData,
        LogFetch,
        SinglePoll,
        FullPoll,
        ShortPoll,
    };

    // identification.cpp
    void identification_step();
    bool identification_reply();
    void fill_from_summary();
    void fill_from_block();
    void send_field_dump();
    void send_information_text();
    void send_board_list();
    void send_board_request();
    bool store_boards();
    void finish_log_support();

    // machine_link.cpp
    void run_step();
    bool run_reply();
    void io_step();
    void start(Io io, std::uint8_t command, std::initializer_list<std::uint8_t> payload = {});
    void done();
    bool need(std::size_t length);
    bool exact(std::size_t length);
    void emit(const std::string& text) const;
    void raise(std::uint32_t code, std::uint32_t value, const void* pointer) const;
    bool take_action(RemoteAction a);
    void start_log_fetch(std::uint32_t next, std::uint32_t batch);
    void send_log_request();
    bool log_record_reply();
    void start_port_poll(Io io);
    void send_port_request();
    bool port_records_reply();
    bool prepare_reply(Io data_state);
    std::uint32_t next_log_no() const;

    const std::uint8_t* reply() const { return channel_->reply(); }
    std::size_t reply_length() const { return static_cast<std::size_t>(channel_->reply_length()); }

    MachineInfo& info_;
    Clock& clock_;
    std::unique_ptr<FrameChannel> channel_;
    TextSink text_;
    EventSink events_;
    LogRecordSink log_sink_;
    std::function<void()> input_poll_;

    bool connected_ = false;
    Mode mode_ = Mode::Identification;
    int step_ = 0;
    Io io_ = Io::Idle;
    bool handover_ = true;

    std::uint8_t clock_request_ = 0;
    std::uint8_t nickname_request_ = 0;
    std::uint8_t abort_request_ = 0;
    std::array<std::uint8_t, REMOTE_ACTION_COUNT> action_request_{};
    std::array<std::uint8_t, 64> nickname_{};
    std::array<char, 15> clockText_{};
    std::uint32_t status_poll_enable_ = 0;
    std::uint32_t poll_kind_ = 0;

    // Log fetching.
    std::uint32_t log_first_ = 0;
    std::uint32_t log_count_ = 0;
    std::uint32_t log_last_ = 0;
    std::uint32_t log_next_ = 0;
    std::uint32_t log_batch_ = 0;

    // Port polling.
    std::uint32_t port_index_ = 0;
    std::uint32_t port_count_ = 0;     // ports of the outstanding request
    std::uint32_t port_limit_ = 0;     // ports of the machine that are polled
    std::uint32_t status_size_ = 0;
    std::uint32_t device_size_ = 0;

    // Identification.
    int seconds_mark_ = 0;
    std::array<BoardEntry, BOARD_TABLE_SIZE> boards_{};
    std::uint32_t board_count_ = 0;
    std::uint32_t board_index_ = 0;
    std::uint32_t board_request_count_ = 0;
    bool log_supported_ = false;
    bool log_fetch_enabled_ = true;
    std::uint32_t ident_log_first_ = 0;
    std::uint32_t ident_log_qty_ = 0;
};

}  // namespace kt42r
