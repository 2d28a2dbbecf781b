// RunSequencer: a link's run mode, entered for good after the
// identification. Every pass asks for the status ('B'); between jobs it
// takes the page's requests and fetches new log records in batches of ten,
// while a job runs it takes the job actions, polls the ports ('D', 'E') and
// fetches one record per pass. Requests raised while the link is busy wait
// for the next pass through the step that takes them. The reply layouts
// are in link_replies.h.
#pragma once

#include "protocol/link_channel.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kt42r {

inline constexpr std::uint32_t LOG_NONE_STORED = 0xFFFFFFFFu;

// The steps of run mode. The values are the step numbers the link reports
// (MachineLink::step()); the first run-mode tick turns Enter into PassStart.
enum class RunStep : int {
    Enter = 0,
    PassStart = 10,    // clock setting, abort acknowledgement, or status ('B')
    TakeStatus = 11,   // event 41; JobRequests while a job runs, else Requests
    Requests = 20,     // nickname write or a job start, else LogBatch
    LogBatch = 40,     // up to ten new log records
    JobRequests = 60,  // a job action, else the port poll of the poll kind
    AfterPoll = 61,
    LogRecord = 62,    // one new log record while a job runs
    ClockSet = 150,    // the clock exchange is over: event 2
};

class RunSequencer {
public:
    // channel must outlive the sequencer.
    explicit RunSequencer(LinkChannel& channel);

    // At attachment: back to step 0, log fetching on again. Requests, the
    // poll settings and the log range keep their values.
    void restart();
    // The logic layer's step (the turn is at the logic layer).
    void decide();
    // The I/O layer's part: a valid reply to the outstanding command is in
    // the channel.
    void take_reply();
    RunStep step() const { return step_; }

    void set_log_record_sink(LogRecordSink sink) { log_sink_ = std::move(sink); }

    // Requests (see MachineLink).
    void request_clock_setting();
    void request_nickname_write(std::string_view name);
    void acknowledge_abort() { abort_request_ = 1; }
    void request_remote_action(RemoteAction action) { action_request_[static_cast<int>(action)] = 1; }

    void set_status_poll_enable(std::uint32_t value) { status_poll_enable_ = value; }
    void set_poll_kind(std::uint32_t value) { poll_kind_ = value; }
    void set_log_range(std::uint32_t first_log_no, std::uint32_t log_count);
    void set_log_fetch_enabled(bool on) { log_fetch_enabled_ = on; }

    bool log_fetch_enabled() const { return log_fetch_enabled_; }
    bool log_behind() const;
    // Records the machine holds past the last stored one, as its last
    // status block gave its log; 0 when its log is not fetched.
    std::uint32_t log_records_left() const;
    std::uint32_t status_poll_enable() const { return status_poll_enable_; }
    std::uint32_t poll_kind() const { return poll_kind_; }
    const char* clockText() const { return clockText_.data(); }
    bool clock_requested() const { return clock_request_ != 0; }
    bool nickname_requested() const { return nickname_request_ != 0; }
    bool abort_ack_requested() const { return abort_request_ != 0; }
    bool action_requested(RemoteAction a) const { return action_request_[static_cast<int>(a)] != 0; }
    std::uint32_t full_record_size() const;

private:
    enum class Exchange {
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

    // The machine's log as the status block gives it, and the batch under way.
    struct LogFetch {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t last = 0;
        std::uint32_t next = 0;
        std::uint32_t batch = 0;
    };
    // The port poll under way.
    struct PortPoll {
        std::uint32_t index = 0;
        std::uint32_t count = 0;  // ports of the outstanding request
        std::uint32_t limit = 0;  // ports of the machine that are polled
        std::uint32_t status_size = 0;
        std::uint32_t device_size = 0;
    };

    void start(Exchange exchange, std::uint8_t command,
               std::initializer_list<std::uint8_t> payload = {});
    void pass_start();
    void take_requests();
    void take_job_requests();
    bool take_action(RemoteAction a);
    bool log_fetch_on() const;
    void log_fetch_step(bool running);
    // The machine's last log number (first + count - 1, at most 0xFFFFFFFF).
    std::uint32_t last_log_no() const;
    // The number after the last stored one, or the machine's first.
    std::uint32_t first_to_fetch(std::uint32_t last) const;
    void send_log_request();
    void take_log_record();
    void take_prepare_answer(Exchange data_exchange);
    void start_port_poll(Exchange exchange);
    void send_port_request();
    void take_port_records();

    LinkChannel& channel_;
    MachineInfo& info_;
    LogRecordSink log_sink_;
    RunStep step_ = RunStep::Enter;
    Exchange exchange_ = Exchange::Status;

    std::uint8_t clock_request_ = 0;
    std::uint8_t nickname_request_ = 0;
    std::uint8_t abort_request_ = 0;
    std::array<std::uint8_t, REMOTE_ACTION_COUNT> action_request_{};
    std::array<std::uint8_t, 64> nickname_{};
    std::array<char, 15> clockText_{};
    std::uint32_t status_poll_enable_ = 0;
    std::uint32_t poll_kind_ = 0;
    bool log_fetch_enabled_ = true;
    LogFetch log_;
    PortPoll ports_;
};

}  // namespace kt42r
