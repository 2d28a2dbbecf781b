// MachineLink: life cycle, requests, the run-mode steps and the I/O layer.
// The identification steps are in identification.cpp.
#include "protocol/machine_link.h"

#include "protocol/machine_kind.h"
#include "util/bytes.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

namespace {

constexpr std::size_t LOG_RECORD_BYTES = 256;
constexpr std::size_t REPLY_OVERHEAD_CRC32 = 4 + 4;  // header + answer byte, CRC_C32
constexpr std::uint32_t LOG_BATCH = 10;
constexpr std::uint32_t PORT_REPLY_BUDGET = 1010;    // record bytes per port request

}  // namespace

MachineLink::MachineLink(MachineInfo& info, Clock& clock) : info_(info), clock_(clock) {}

MachineLink::~MachineLink() = default;

void MachineLink::attach(ReceiveFn receive, SendFn send, TextSink text, EventSink events)
{
    text_ = std::move(text);
    events_ = std::move(events);
    channel_ = std::make_unique<FrameChannel>(clock_, std::move(receive), std::move(send),
                                              [this](const std::string& t) { emit(t); });
    channel_->set_input_poll(input_poll_);
    mode_ = Mode::Identification;
    step_ = 0;
    io_ = Io::Idle;
    handover_ = true;
    board_count_ = 0;
    log_supported_ = false;
    log_fetch_enabled_ = true;
    emit("Device connect ! ");
    connected_ = true;
}

void MachineLink::set_input_poll(std::function<void()> poll)
{
    input_poll_ = std::move(poll);
    if (channel_)
        channel_->set_input_poll(input_poll_);
}

void MachineLink::set_log_record_sink(LogRecordSink sink)
{
    log_sink_ = std::move(sink);
}

void MachineLink::detach()
{
    connected_ = false;
    emit("Device disconnect ! ");
}

void MachineLink::tick()
{
    if (!connected_ || !channel_)
        return;
    if (!handover_)
        io_step();
    else if (mode_ == Mode::Identification)
        identification_step();
    else
        run_step();
}

void MachineLink::request_clock_setting()
{
    LocalTime t = clock_.local_time();
    std::string text = strprintf("%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                                 t.minute, t.second);
    clockText_.fill(0);
    std::memcpy(clockText_.data(), text.data(), std::min(text.size(), clockText_.size() - 1));
    clock_request_ = 1;
}

void MachineLink::request_nickname_write(std::string_view name)
{
    nickname_.fill(0);
    std::memcpy(nickname_.data(), name.data(), std::min(name.size(), nickname_.size() - 1));
    nickname_request_ = 1;
}

void MachineLink::acknowledge_abort()
{
    abort_request_ = 1;
}

void MachineLink::request_remote_action(RemoteAction action)
{
    action_request_[static_cast<int>(action)] = 1;
}

void MachineLink::set_log_range(std::uint32_t first_log_no, std::uint32_t log_count)
{
    log_first_ = first_log_no;
    log_count_ = log_count;
}

bool MachineLink::log_behind() const
{
    if (mode_ != Mode::Run || log_count_ == 0 || info_.support_LogRecord() != 1 || !log_fetch_enabled_)
        return false;
    const std::uint64_t last = std::uint64_t{log_first_} + log_count_ - 1;
    return std::min<std::uint64_t>(last, 0xFFFFFFFFu) != info_.LOG_lastStoredNo();
}

std::uint32_t MachineLink::full_record_size() const
{
    // Compared as text from the second character on, as the machine page
    // does, so both sides agree on the record size.
    std::string version = info_.version();
    const char* rest = version.empty() ? "" : version.c_str() + 1;
    std::size_t status = std::strcmp(rest, "2.36.8") >= 0 ? PORT_STATUS_SIZE : PORT_STATUS_SIZE_OLD;
    return static_cast<std::uint32_t>(status + PORT_DEVICE_SIZE);
}

// ---------------------------------------------------------------------------
// Helpers shared by both modes.

void MachineLink::emit(const std::string& text) const
{
    if (text_)
        text_(text);
}

void MachineLink::raise(std::uint32_t code, std::uint32_t value, const void* pointer) const
{
    if (events_)
        events_(code, value, pointer);
}

void MachineLink::start(Io io, std::uint8_t command, std::initializer_list<std::uint8_t> payload)
{
    io_ = io;
    handover_ = false;
    channel_->send_command(command, payload);
}

void MachineLink::done()
{
    io_ = Io::Idle;
    handover_ = true;
}

// A reply that passed the frame check but is too short for the fields the
// step reads is damaged like any other: report it and ask again, so no
// stale bytes of the reply buffer are ever read as data.
bool MachineLink::need(std::size_t length)
{
    if (reply_length() >= length)
        return true;
    channel_->reject_reply(short_reply_text(channel_->command(), static_cast<int>(reply_length()),
                                            static_cast<int>(length),
                                            asctime_text(clock_.local_time())));
    return false;
}

// The status block and a log record have one size: a reply of another
// length is the reply to some other command (a late one) and is rejected.
bool MachineLink::exact(std::size_t length)
{
    if (reply_length() == length)
        return true;
    if (reply_length() < length)
        return need(length);
    channel_->reject_reply(strprintf("%s [Wrong Reply Length] CMD:%c, length=%d, expected=%d\r\n",
                                     asctime_text(clock_.local_time()).c_str(),
                                     channel_->command()[3], static_cast<int>(reply_length()),
                                     static_cast<int>(length)));
    return false;
}

void MachineLink::io_step()
{
    if (channel_->receive_reply() != FrameChannel::Reply::Valid)
        return;
    if (!identification_reply())
        run_reply();
}

// ---------------------------------------------------------------------------
// Run mode, logic layer.

bool MachineLink::take_action(RemoteAction a)
{
    std::uint8_t& flag = action_request_[static_cast<int>(a)];
    if (!flag)
        return false;
    flag = 0;
    start(Io::Action, 'R', {remote_action_byte(a)});
    return true;
}

// The number after the last stored one (0xFFFFFFFF, none stored, gives 0),
// raised to the machine's first number when it lies outside the range.
std::uint32_t MachineLink::next_log_no() const
{
    std::uint32_t next = info_.LOG_lastStoredNo() + 1;
    if (next > log_last_ || next < log_first_)
        next = log_first_;
    return next;
}

void MachineLink::run_step()
{
    switch (step_) {
    case 0:
        step_ = 10;
        return;
    case 10:
        if (clock_request_) {
            emit(strprintf("SET_MACHINE_CLOCK = [%s]", clockText_.data()));
            clock_request_ = 0;
            step_ = 150;
            start(Io::PrepareClock, 'W', {12});
        } else if (abort_request_) {
            abort_request_ = 0;
            start(Io::AbortAck, 'W', {13});
        } else {
            step_ = 11;
            start(Io::Status, 'B');
        }
        return;
    case 11:
        raise(LINK_EVENT_STATUS, 0, reply() + 4);
        step_ = status_poll_enable_ != 0 ? 60 : 20;
        return;
    case 20:
        step_ = 10;
        if (nickname_request_) {
            nickname_request_ = 0;
            start(Io::PrepareNickname, 'W', {5});
            return;
        }
        for (RemoteAction a : {RemoteAction::Copy, RemoteAction::Compare,
                               RemoteAction::CopyCompare, RemoteAction::GetId})
            if (take_action(a))
                return;
        step_ = info_.support_LogRecord() && log_fetch_enabled_ ? 40 : 10;
        return;
    case 40:
    case 62: {
        // 40: a batch of up to ten between jobs; 62: one record per pass
        // while a job runs.
        bool running = step_ == 62;
        step_ = 10;
        if (log_count_ == 0)
            return;
        std::uint64_t last = std::uint64_t{log_first_} + log_count_ - 1;
        log_last_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu));
        if (running)
            info_.set_Machine_LOG_nextNewNo(log_count_);
        if (log_last_ == info_.LOG_lastStoredNo())
            return;
        std::uint32_t next = next_log_no();
        std::uint64_t left = std::uint64_t{log_last_} - next + 1;
        auto batch = static_cast<std::uint32_t>(running ? 1 : std::min<std::uint64_t>(left, LOG_BATCH));
        start_log_fetch(next, batch);
        return;
    }
    case 60:
        step_ = 61;
        for (RemoteAction a : {RemoteAction::Finish, RemoteAction::NextRun, RemoteAction::Stop})
            if (take_action(a))
                return;
        switch (poll_kind_) {
        case 1:
            start_port_poll(Io::SinglePoll);
            break;
        case 3:
        case 14:
            start_port_poll(Io::ShortPoll);
            break;
        case 4:
            break;
        default:
            start_port_poll(Io::FullPoll);
            break;
        }
        return;
    case 61:
        step_ = info_.support_LogRecord() && log_fetch_enabled_ ? 62 : 10;
        return;
    case 150:
        emit(strprintf("SET_MACHINE_CLOCK = [%s] Finish !", clockText_.data()));
        raise(LINK_EVENT_CLOCK_SET, 0, nullptr);
        step_ = 10;
        return;
    default:
        step_ = 10;
        return;
    }
}

// ---------------------------------------------------------------------------
// Run mode, I/O layer.

bool MachineLink::run_reply()
{
    switch (io_) {
    case Io::Status:
        if (exact(REPLY_OVERHEAD_CRC32 + MACHINE_STATUS_SIZE))
            done();
        return true;
    case Io::AbortAck:
        done();
        return true;
    case Io::Action:
        raise(LINK_EVENT_ACTION_REPLY, 0, reply());
        done();
        return true;
    case Io::PrepareNickname:
        return prepare_reply(Io::NicknameData);
    case Io::PrepareClock:
        return prepare_reply(Io::ClockData);
    case Io::NicknameData:
    case Io::ClockData:
        // 0x41 here answers a repeated prepare command (the data frame's
        // own reply was lost): the machine waits for the data again.
        if (reply()[3] == 0x41)
            return prepare_reply(io_);
        done();
        return true;
    case Io::LogFetch:
        return log_record_reply();
    case Io::SinglePoll:
    case Io::FullPoll:
    case Io::ShortPoll:
        return port_records_reply();
    default:
        done();
        return false;
    }
}

// W 5 / W 12 answered: 0x41 means the machine waits for the data frame; any
// other answer ends the request without it.
bool MachineLink::prepare_reply(Io data_state)
{
    if (reply()[3] != 0x41) {
        done();
        return true;
    }
    std::vector<std::uint8_t> frame =
        data_state == Io::NicknameData
            ? build_data_frame(nickname_.data(), 56)
            : build_data_frame(reinterpret_cast<const std::uint8_t*>(clockText_.data()), 14);
    io_ = data_state;
    channel_->send_data_frame(frame.data(), frame.size());
    return true;
}

void MachineLink::start_log_fetch(std::uint32_t next, std::uint32_t batch)
{
    log_next_ = next;
    log_batch_ = batch;
    send_log_request();
}

void MachineLink::send_log_request()
{
    std::uint32_t n = log_next_;
    start(Io::LogFetch, 0x80,
          {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

bool MachineLink::log_record_reply()
{
    if (!exact(REPLY_OVERHEAD_CRC32 + LOG_RECORD_BYTES))
        return true;
    const std::uint8_t* record = reply() + 4;
    std::uint32_t number =
        info_.log_byte_order_mark() == 1 ? read_u32_le(record) : read_u32_be(record);
    if (number != log_next_) {
        // A reply to an earlier request (one that came late): storing it as
        // the next record would double or misnumber the log. Ask again.
        channel_->reject_reply(strprintf("%s [Wrong LOG No] asked=%u, got=%u\r\n",
                                         asctime_text(clock_.local_time()).c_str(), log_next_,
                                         number));
        return true;
    }
    bool handed_on = false;
    if (machine_traits(info_.deviceType()).records != RecordLayout::None && log_sink_) {
        log_sink_(static_cast<int>(LOG_RECORD_BYTES), record);
        handed_on = true;
    }
    ++log_next_;
    --log_batch_;
    // The store did not take the record (a failed write): stop here, the
    // next pass asks again from the last stored number on.
    if (handed_on && info_.LOG_lastStoredNo() != number)
        log_batch_ = 0;
    if (log_batch_ > 0)
        send_log_request();
    else
        done();
    return true;
}

void MachineLink::start_port_poll(Io io)
{
    port_index_ = 0;
    port_limit_ = std::min(info_.maxDeviceQty(), PORT_TABLE_SIZE);
    if (io == Io::ShortPoll) {
        status_size_ = SHORT_PORT_STATUS_SIZE;
        device_size_ = 0;
    } else {
        device_size_ = PORT_DEVICE_SIZE;
        status_size_ = full_record_size() - device_size_;
    }
    io_ = io;
    if (io == Io::SinglePoll) {
        port_count_ = 1;
        start(io, 'D', {0x00, 0x00, 0x01, 0x01});
        return;
    }
    send_port_request();
}

void MachineLink::send_port_request()
{
    std::uint32_t per_request = PORT_REPLY_BUDGET / (status_size_ + device_size_);
    port_count_ = std::min(per_request, port_limit_ - port_index_);
    std::uint32_t first = port_index_ + 1;
    start(io_, io_ == Io::ShortPoll ? 'E' : 'D',
          {0x00, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
           static_cast<std::uint8_t>(port_count_)});
}

bool MachineLink::port_records_reply()
{
    std::size_t step = status_size_ + device_size_;
    if (!need(REPLY_OVERHEAD_CRC32 + port_count_ * step))
        return true;
    bool short_records = io_ == Io::ShortPoll;
    PortRecordBlock block;
    block.kind = short_records ? 1 : 0;
    block.first_port = port_index_;
    block.count = port_count_;
    block.records = reply() + 4;
    block.status_size = status_size_;
    block.device_size = device_size_;
    block.length = static_cast<std::uint32_t>(reply_length() - REPLY_OVERHEAD_CRC32);
    raise(short_records ? LINK_EVENT_PORT_SHORT_RECORDS : LINK_EVENT_PORT_RECORDS, 0, &block);
    if (io_ != Io::SinglePoll) {
        port_index_ += port_count_;
        if (port_index_ < port_limit_) {
            send_port_request();
            return true;
        }
    }
    raise(LINK_EVENT_POLL_DONE, 0, nullptr);
    done();
    return true;
}

}  // namespace kt42r
