// Run mode: the steps of the logic layer and the exchanges of the I/O
// layer. Replies are read at the named offsets of link_replies.h through a
// ByteCursor, after the channel has checked their length.
#include "protocol/run_sequencer.h"

#include "model/machine_kind.h"
#include "protocol/link_replies.h"
#include "util/bytes.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

namespace {

constexpr std::uint32_t LOG_BATCH = 10;
constexpr std::uint32_t PORT_REPLY_BUDGET = 1010;  // record bytes per port request

}  // namespace

RunSequencer::RunSequencer(LinkChannel& channel) : channel_(channel), info_(channel.info()) {}

void RunSequencer::restart()
{
    step_ = RunStep::Enter;
    log_fetch_enabled_ = true;
}

void RunSequencer::request_clock_setting()
{
    LocalTime t = channel_.clock().local_time();
    std::string text = strprintf("%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                                 t.minute, t.second);
    clockText_.fill(0);
    std::memcpy(clockText_.data(), text.data(), std::min(text.size(), clockText_.size() - 1));
    clock_request_ = 1;
}

void RunSequencer::request_nickname_write(std::string_view name)
{
    nickname_.fill(0);
    std::memcpy(nickname_.data(), name.data(), std::min(name.size(), nickname_.size() - 1));
    nickname_request_ = 1;
}

void RunSequencer::set_log_range(std::uint32_t first_log_no, std::uint32_t log_count)
{
    log_.first = first_log_no;
    log_.count = log_count;
}

bool RunSequencer::log_fetch_on() const
{
    return info_.support_LogRecord() && log_fetch_enabled_;
}

bool RunSequencer::log_behind() const
{
    if (log_.count == 0 || info_.support_LogRecord() != 1 || !log_fetch_enabled_)
        return false;
    return last_log_no() != info_.LOG_lastStoredNo();
}

std::uint32_t RunSequencer::log_records_left() const
{
    if (!log_behind())
        return 0;
    const std::uint32_t last = last_log_no();
    return last - first_to_fetch(last) + 1;
}

std::uint32_t RunSequencer::last_log_no() const
{
    const std::uint64_t last = std::uint64_t{log_.first} + log_.count - 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu));
}

std::uint32_t RunSequencer::full_record_size() const
{
    // Judged from the version text, as the machine page does, so both sides
    // agree on the record size.
    return static_cast<std::uint32_t>(full_port_status_size(info_.version()) + PORT_DEVICE_SIZE);
}

void RunSequencer::start(Exchange exchange, std::uint8_t command,
                         std::initializer_list<std::uint8_t> payload)
{
    exchange_ = exchange;
    channel_.start(command, payload);
}

// ---------------------------------------------------------------------------
// Logic layer.

void RunSequencer::decide()
{
    using S = RunStep;
    switch (step_) {
    case S::Enter:
        step_ = S::PassStart;
        return;
    case S::PassStart:
        pass_start();
        return;
    case S::TakeStatus: {
        ByteCursor r(channel_.reply());
        std::span<const std::uint8_t> block = r.at(StatusReply::BLOCK).span(MACHINE_STATUS_SIZE);
        if (r.ok())
            channel_.raise(LinkStatus{block.first<MACHINE_STATUS_SIZE>()});
        step_ = status_poll_enable_ != 0 ? S::JobRequests : S::Requests;
        return;
    }
    case S::Requests:
        take_requests();
        return;
    case S::LogBatch:
        log_fetch_step(false);
        return;
    case S::JobRequests:
        take_job_requests();
        return;
    case S::AfterPoll:
        step_ = log_fetch_on() ? S::LogRecord : S::PassStart;
        return;
    case S::LogRecord:
        log_fetch_step(true);
        return;
    case S::ClockSet:
        channel_.emit(strprintf("SET_MACHINE_CLOCK = [%s] Finish !", clockText_.data()));
        channel_.raise(LinkClockSet{});
        step_ = S::PassStart;
        return;
    }
}

// In this order: the clock setting, an abort acknowledgement (the step
// stays), else the status.
void RunSequencer::pass_start()
{
    if (clock_request_) {
        channel_.emit(strprintf("SET_MACHINE_CLOCK = [%s]", clockText_.data()));
        clock_request_ = 0;
        step_ = RunStep::ClockSet;
        start(Exchange::PrepareClock, CMD_W, {W_PREPARE_CLOCK});
    } else if (abort_request_) {
        abort_request_ = 0;
        start(Exchange::AbortAck, CMD_W, {W_ACKNOWLEDGE_ABORT});
    } else {
        step_ = RunStep::TakeStatus;
        start(Exchange::Status, CMD_STATUS);
    }
}

// Between jobs: the nickname write, then the job starts; with none pending
// the log batch.
void RunSequencer::take_requests()
{
    step_ = RunStep::PassStart;
    if (nickname_request_) {
        nickname_request_ = 0;
        start(Exchange::PrepareNickname, CMD_W, {W_PREPARE_NICKNAME});
        return;
    }
    for (RemoteAction a : {RemoteAction::Copy, RemoteAction::Compare, RemoteAction::CopyCompare,
                           RemoteAction::GetId})
        if (take_action(a))
            return;
    step_ = log_fetch_on() ? RunStep::LogBatch : RunStep::PassStart;
}

// While a job runs: the job actions, else the port poll the poll kind asks
// for (1 single port, 3 or 14 short records, 4 none, else full records).
void RunSequencer::take_job_requests()
{
    step_ = RunStep::AfterPoll;
    for (RemoteAction a : {RemoteAction::Finish, RemoteAction::NextRun, RemoteAction::Stop})
        if (take_action(a))
            return;
    switch (poll_kind_) {
    case 1:
        start_port_poll(Exchange::SinglePoll);
        break;
    case 3:
    case 14:
        start_port_poll(Exchange::ShortPoll);
        break;
    case 4:
        break;
    default:
        start_port_poll(Exchange::FullPoll);
        break;
    }
}

bool RunSequencer::take_action(RemoteAction a)
{
    std::uint8_t& flag = action_request_[static_cast<int>(a)];
    if (!flag)
        return false;
    flag = 0;
    start(Exchange::Action, CMD_REMOTE_ACTION, {remote_action_byte(a)});
    return true;
}

// A batch of up to ten records between jobs; one record per pass while a
// job runs.
void RunSequencer::log_fetch_step(bool running)
{
    step_ = RunStep::PassStart;
    if (log_.count == 0)
        return;
    log_.last = last_log_no();
    if (running)
        info_.set_Machine_LOG_nextNewNo(log_.count);
    if (log_.last == info_.LOG_lastStoredNo())
        return;
    std::uint32_t next = first_to_fetch(log_.last);
    std::uint64_t left = std::uint64_t{log_.last} - next + 1;
    log_.next = next;
    log_.batch = static_cast<std::uint32_t>(running ? 1 : std::min<std::uint64_t>(left, LOG_BATCH));
    send_log_request();
}

// The number after the last stored one (0xFFFFFFFF, none stored, gives 0),
// raised to the machine's first number when it lies outside the range.
std::uint32_t RunSequencer::first_to_fetch(std::uint32_t last) const
{
    std::uint32_t next = info_.LOG_lastStoredNo() + 1;
    if (next > last || next < log_.first)
        next = log_.first;
    return next;
}

// ---------------------------------------------------------------------------
// I/O layer.

void RunSequencer::take_reply()
{
    switch (exchange_) {
    case Exchange::Status:
        if (channel_.exact(StatusReply::LENGTH))
            channel_.finish();
        return;
    case Exchange::AbortAck:
        channel_.finish();
        return;
    case Exchange::Action:
        channel_.raise(LinkActionReply{channel_.reply()});
        channel_.finish();
        return;
    case Exchange::PrepareNickname:
        take_prepare_answer(Exchange::NicknameData);
        return;
    case Exchange::PrepareClock:
        take_prepare_answer(Exchange::ClockData);
        return;
    case Exchange::NicknameData:
    case Exchange::ClockData:
        // READY here answers a repeated prepare command (the data frame's
        // own reply was lost): the machine waits for the data again.
        if (channel_.answer() == PrepareReply::READY)
            take_prepare_answer(exchange_);
        else
            channel_.finish();
        return;
    case Exchange::LogFetch:
        take_log_record();
        return;
    case Exchange::SinglePoll:
    case Exchange::FullPoll:
    case Exchange::ShortPoll:
        take_port_records();
        return;
    }
}

// W 5 / W 12 answered: READY means the machine waits for the data frame;
// any other answer ends the request without it.
void RunSequencer::take_prepare_answer(Exchange data_exchange)
{
    if (channel_.answer() != PrepareReply::READY) {
        channel_.finish();
        return;
    }
    exchange_ = data_exchange;
    if (data_exchange == Exchange::NicknameData)
        channel_.send_data_frame(nickname_.data(), PrepareReply::NICKNAME_DATA);
    else
        channel_.send_data_frame(reinterpret_cast<const std::uint8_t*>(clockText_.data()),
                                 PrepareReply::CLOCK_DATA);
}

void RunSequencer::send_log_request()
{
    std::uint32_t n = log_.next;
    start(Exchange::LogFetch, CMD_LOG_RECORD,
          {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

void RunSequencer::take_log_record()
{
    if (!channel_.exact(LogRecordReply::LENGTH))
        return;
    ByteCursor r(channel_.reply());
    const std::span<const std::uint8_t> record =
        r.at(LogRecordReply::RECORD).span(LogRecordReply::RECORD_SIZE);
    ByteCursor number_field(record);
    const std::uint32_t number =
        info_.log_byte_order_mark() == 1 ? number_field.u32_le() : number_field.u32_be();
    if (number != log_.next) {
        // A reply to an earlier request (one that came late): storing it as
        // the next record would double or misnumber the log. Ask again.
        channel_.reject(strprintf("%s [Wrong LOG No] asked=%u, got=%u\r\n",
                                  asctime_text(channel_.clock().local_time()).c_str(), log_.next,
                                  number));
        return;
    }
    bool handed_on = false;
    if (machine_traits(info_.deviceType()).records != RecordLayout::None && log_sink_) {
        log_sink_(static_cast<int>(record.size()), record.data());
        handed_on = true;
    }
    ++log_.next;
    --log_.batch;
    // The store did not take the record (a failed write): stop here, the
    // next pass asks again from the last stored number on.
    if (handed_on && info_.LOG_lastStoredNo() != number)
        log_.batch = 0;
    if (log_.batch > 0)
        send_log_request();
    else
        channel_.finish();
}

void RunSequencer::start_port_poll(Exchange exchange)
{
    ports_.index = 0;
    ports_.limit = std::min(info_.maxDeviceQty(), PORT_TABLE_SIZE);
    if (exchange == Exchange::ShortPoll) {
        ports_.status_size = SHORT_PORT_STATUS_SIZE;
        ports_.device_size = 0;
    } else {
        ports_.device_size = PORT_DEVICE_SIZE;
        ports_.status_size = full_record_size() - ports_.device_size;
    }
    exchange_ = exchange;
    if (exchange == Exchange::SinglePoll) {
        ports_.count = 1;
        start(exchange, CMD_FULL_PORTS, {0x00, 0x00, 0x01, 0x01});
        return;
    }
    send_port_request();
}

void RunSequencer::send_port_request()
{
    std::uint32_t per_request = PORT_REPLY_BUDGET / (ports_.status_size + ports_.device_size);
    ports_.count = std::min(per_request, ports_.limit - ports_.index);
    std::uint32_t first = ports_.index + 1;
    start(exchange_, exchange_ == Exchange::ShortPoll ? CMD_SHORT_PORTS : CMD_FULL_PORTS,
          {0x00, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
           static_cast<std::uint8_t>(ports_.count)});
}

void RunSequencer::take_port_records()
{
    const std::size_t step = ports_.status_size + ports_.device_size;
    if (!channel_.need(PortRecordsReply::length(ports_.count, step)))
        return;
    // Everything between the header and the CRC: at least count * step.
    ByteCursor r(channel_.reply());
    r.at(PortRecordsReply::RECORDS);
    const std::span<const std::uint8_t> records = r.span(r.remaining() - REPLY_CRC32_BYTES);
    const bool short_records = exchange_ == Exchange::ShortPoll;
    PortRecordBlock block;
    block.kind = short_records ? 1 : 0;
    block.first_port = ports_.index;
    block.count = ports_.count;
    block.records = records.data();
    block.status_size = ports_.status_size;
    block.device_size = ports_.device_size;
    block.length = static_cast<std::uint32_t>(records.size());
    channel_.raise(LinkPortRecords{block});
    if (exchange_ != Exchange::SinglePoll) {
        ports_.index += ports_.count;
        if (ports_.index < ports_.limit) {
            send_port_request();
            return;
        }
    }
    channel_.raise(LinkPollDone{});
    channel_.finish();
}

}  // namespace kt42r
