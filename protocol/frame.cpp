/*
 * Builds and checks the frames of the machine protocol and runs one command and its reply over a
 * transport the caller supplies. Free functions build command, data and reply frames and the
 * diagnostic texts. check_reply tests the start byte, then the length field, then a CRC-16 or
 * CRC_C32, as reply_check_for chooses from the outstanding command. FrameChannel keeps that
 * command in a fixed buffer: send_command builds it and resend repeats it. receive_reply returns
 * NotYet until a reply passes; a bad reply or a time-out puts its text in the sink and sends the
 * command again.
 */
#include "protocol/frame.h"

#include "protocol/crc.h"
#include "util/bytes.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

// The 59-byte limit keeps the N + 5 bytes inside the 64-byte command buffer; out is not touched
// when it is exceeded.
std::size_t build_command_frame(std::uint8_t command, const std::uint8_t* payload,
                                std::size_t payload_size, std::uint8_t* out)
{
    if (payload_size > MAX_COMMAND_PAYLOAD)
        return 0;
    out[0] = FRAME_COMMAND_START;
    write_u16_be(out + 1, static_cast<std::uint16_t>(payload_size + 2));
    out[3] = command;
    if (payload_size > 0)
        std::memcpy(out + 4, payload, payload_size);
    // The checksum covers start, length, command and payload: with an empty 'A' command, 0x40 +
    // 0x00 + 0x02 + 0x41 gives 0x83.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < payload_size + 4; ++i)
        sum = static_cast<std::uint8_t>(sum + out[i]);
    out[payload_size + 4] = sum;
    return payload_size + 5;
}

std::vector<std::uint8_t> build_data_frame(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> frame(size + 4);
    frame[0] = FRAME_REPLY_START;
    // Unlike a reply, the length field here counts the whole frame: 10 data bytes give 14.
    write_u16_be(frame.data() + 1, static_cast<std::uint16_t>(frame.size()));
    frame[3] = 0x00;
    if (size > 0)
        std::memcpy(frame.data() + 4, data, size);
    return frame;
}

ReplyCheck reply_check_for(const std::uint8_t* command_frame, std::size_t length)
{
    if (length < 4)
        return ReplyCheck::None;
    std::uint8_t cmd = command_frame[3];
    // A 'W' frame without payload is 5 bytes, so length > 5 keeps its checksum from being read as
    // sub-command 30.
    if (cmd == 'A' || (cmd == 'W' && length > 5 && command_frame[4] == 30))
        return ReplyCheck::Crc16;
    if (cmd == 'B' || cmd == 'D' || cmd == 'E' || cmd == 0x80)
        return ReplyCheck::Crc32;
    return ReplyCheck::None;
}

std::vector<std::uint8_t> build_reply_frame(std::uint8_t answer, const std::uint8_t* data,
                                            std::size_t size, ReplyCheck check)
{
    std::size_t c = check == ReplyCheck::Crc16 ? 2 : check == ReplyCheck::Crc32 ? 4 : 0;
    std::vector<std::uint8_t> frame(4 + size + c);
    frame[0] = FRAME_REPLY_START;
    // The length field leaves out the start and length bytes: 5 data bytes with a CRC-16 make an
    // 11-byte frame with L = 8, and reply_length_matches adds the 3 back.
    write_u16_be(frame.data() + 1, static_cast<std::uint16_t>(frame.size() - 3));
    frame[3] = answer;
    if (size > 0)
        std::memcpy(frame.data() + 4, data, size);
    // The CRC covers every byte before the check bytes, the start, length and answer bytes
    // included.
    std::size_t body = frame.size() - c;
    if (check == ReplyCheck::Crc16)
        write_u16_be(frame.data() + body, crc16(frame.data(), body));
    else if (check == ReplyCheck::Crc32)
        write_u32_be(frame.data() + body, CRC_C32(frame.data(), body));
    return frame;
}

// Prints the first ten bytes of the buffer whatever the count is, so the buffer must hold at least
// ten.
std::string wrong_start_text(const std::uint8_t* reply, const std::string& time_text)
{
    std::string text = strprintf("%s [Wrong Data come in] ", time_text.c_str());
    for (int i = 0; i < 10; ++i)
        text += strprintf(" %02Xh", reply[i]);
    return text + "\r\n";
}

std::string wrong_length_text(const std::uint8_t* reply, int count, const std::string& time_text)
{
    std::string text =
        strprintf("%s [Wrong Data come in Length] length=%d, DATA:", time_text.c_str(), count);
    for (int i = 0; i < 4; ++i)
        text += strprintf(" %02Xh", reply[i]);
    return text + "\r\n";
}

std::string wrong_crc16_text(const std::uint8_t* command, int count, std::uint16_t computed,
                             const std::string& time_text)
{
    return strprintf("%s [Wrong CRC16] CMD:%c,cmd[4]=%d,cmd[5]=%d, length=%d, CRC16=%Xh",
                     time_text.c_str(), command[3], command[4], command[5], count, computed);
}

bool reply_length_matches(const std::uint8_t* reply, int count)
{
    // L + 3 is the whole frame: length bytes 0x00 0x08 announce 11.
    auto announced = static_cast<std::uint16_t>(reply[1] * 256 + reply[2] + 3);
    return announced == count;
}

bool reply_crc16_matches(const std::uint8_t* reply, int count, std::uint16_t* computed)
{
    auto n = static_cast<std::size_t>(count);
    // Needs count >= 2. The CRC runs over all bytes but the last two, which hold it big-endian.
    std::uint16_t crc = crc16(reply, n - 2);
    if (computed)
        *computed = crc;
    return read_u16_be(reply + n - 2) == crc;
}

std::string check_reply(const std::uint8_t* reply, int count, const std::uint8_t* command,
                        ReplyCheck check, const std::string& time_text)
{
    // The first failing test decides the text, so a wrong start byte hides a wrong length or CRC.
    if (reply[0] != FRAME_REPLY_START)
        return wrong_start_text(reply, time_text);
    if (!reply_length_matches(reply, count))
        return wrong_length_text(reply, count, time_text);
    auto n = static_cast<std::size_t>(count);
    if (check == ReplyCheck::Crc16) {
        std::uint16_t computed = 0;
        if (!reply_crc16_matches(reply, count, &computed))
            return wrong_crc16_text(command, count, computed, time_text);
    } else if (check == ReplyCheck::Crc32) {
        std::uint32_t computed = CRC_C32(reply, n - 4);
        std::uint32_t received = read_u32_be(reply + n - 4);
        if (received != computed)
            return strprintf(
                "%s [Wrong CRC32] CMD:%c,cmd[4]=%d,cmd[5]=%d, length=%d, CRC32=%Xh, calc_CRC32=%Xh",
                time_text.c_str(), command[3], command[4], command[5], count, received, computed);
    }
    // The empty text means valid; receive_reply relies on it.
    return {};
}

std::string short_reply_text(const std::uint8_t* command, int count, int need,
                             const std::string& time_text)
{
    return strprintf("%s [Short Reply] CMD:%c,cmd[4]=%d,cmd[5]=%d, length=%d, need=%d\r\n",
                     time_text.c_str(), command[3], command[4], command[5], count, need);
}

// Unlike the other texts, it carries no time text.
std::string timeout_text(const std::uint8_t* command, std::size_t command_length, int count)
{
    std::string text = " [Cmd Time Out] CMD:";
    for (std::size_t i = 0; i < command_length; ++i)
        text += strprintf(" %02Xh", command[i]);
    return text + strprintf(", already get %d bytes", count) + "\r\n";
}

// The reply buffer is sized once to REPLY_BUFFER_SIZE, the most the transport writes.
FrameChannel::FrameChannel(Clock& clock, ReceiveFn receive, SendFn send, TextSink sink)
    : clock_(clock), receive_(std::move(receive)), send_(std::move(send)), sink_(std::move(sink)),
      reply_(REPLY_BUFFER_SIZE, 0)
{
}

bool FrameChannel::send_command(std::uint8_t command, const std::uint8_t* payload,
                                std::size_t payload_size)
{
    if (payload_size > MAX_COMMAND_PAYLOAD)
        return false;
    // Bytes past the frame are zero, so diagnostics that name cmd[4] and
    // cmd[5] of a short frame show no remains of an earlier command.
    command_.fill(0);
    std::size_t length = build_command_frame(command, payload, payload_size, command_.data());
    // The stored length drives resend and the choice of reply check.
    command_length_ = length;
    return resend();
}

bool FrameChannel::send_command(std::uint8_t command, std::initializer_list<std::uint8_t> payload)
{
    return send_command(command, payload.begin(), payload.size());
}

void FrameChannel::drop_stale_frames()
{
    if (!input_poll_)
        return;
    // Bounded: a device that never stops talking cannot hold up the send.
    for (int i = 0; i < 16; ++i) {
        // Polling before each receive turns pending input reports into whole frames first.
        input_poll_();
        int count = 0;
        // Allocated on first use, so a channel without a poll never holds this second buffer.
        if (drain_.empty())
            drain_.resize(REPLY_BUFFER_SIZE);
        // The loop ends at the first empty receive.
        if (!receive_(count, drain_.data()))
            return;
        ++stale_frames_;
        // command_[3] is the command about to go out; for a data frame it is the preparing
        // command.
        emit(strprintf("%s [Stale Reply] dropped %d bytes before CMD:%c\r\n",
                       asctime_text(clock_.local_time()).c_str(), count, command_[3]));
    }
}

bool FrameChannel::send_data_frame(const std::uint8_t* frame, std::size_t length)
{
    drop_stale_frames();
    // The send time is taken after draining, so the time-out counts from the real send.
    send_time_ = clock_.tick_ms();
    return send_(static_cast<int>(length), frame);
}

bool FrameChannel::resend()
{
    drop_stale_frames();
    send_time_ = clock_.tick_ms();
    return send_(static_cast<int>(command_length_), command_.data());
}

void FrameChannel::emit(const std::string& text) const
{
    if (sink_)
        sink_(text);
}

// Always NotYet: the caller goes on waiting, now for the reply to the re-sent command.
FrameChannel::Reply FrameChannel::reject(const std::string& text)
{
    emit(text);
    resend();
    return Reply::NotYet;
}

void FrameChannel::reject_reply(const std::string& text)
{
    reject(text);
}

FrameChannel::Reply FrameChannel::receive_reply()
{
    int count = 0;
    if (receive_(count, reply_.data())) {
        // The transport never hands over more than its receive buffer, but
        // the count is still an outside number: keep it inside ours.
        count = std::clamp(count, 0, static_cast<int>(reply_.size()));
        // A frame under 4 bytes is dropped with no diagnostic and no re-send, and the time-out is
        // not checked on this pass.
        if (count < 4)
            return Reply::NotYet;
        // Set before the check, so after a rejected reply, reply_length() gives the bad frame's
        // size.
        reply_length_ = count;
        const ReplyCheck check = reply_check_for(command_.data(), command_length_);
        // The first check passes no time text; only a failure runs it again with the clock's
        // reading.
        if (check_reply(reply_.data(), count, command_.data(), check, {}).empty())
            return Reply::Valid;
        // The diagnostic carries the local time, taken only for a reply
        // that failed (a clock reading per reply costs more than the check).
        return reject(check_reply(reply_.data(), count, command_.data(), check,
                                  asctime_text(clock_.local_time())));
    }
    // Unsigned subtraction survives a wrap of the tick counter: a send at 0xFFFFFFF0 and a tick of
    // 5 give 21 ms.
    std::uint32_t elapsed = clock_.tick_ms() - send_time_;
    if (elapsed <= REPLY_TIMEOUT_MS)
        return Reply::NotYet;
    // resend resets the send time, so each re-sent command gets a full 6000 ms again.
    return reject(timeout_text(command_.data(), command_length_, count));
}

}  // namespace kt42r
