#include "protocol/probe_link.h"

#include "protocol/link_replies.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

namespace {

constexpr int SUMMARY_LENGTH = static_cast<int>(IdentitySummaryReply::LENGTH);

}  // namespace

ProbeLink::ProbeLink(Clock& clock) : clock_(clock), buffer_(REPLY_BUFFER_SIZE, 0) {}

void ProbeLink::attach(DevicePoll poll, ReceiveFn receive, SendFn send, TextSink text,
                       DeviceGone gone)
{
    poll_ = std::move(poll);
    receive_ = std::move(receive);
    send_ = std::move(send);
    text_ = std::move(text);
    gone_ = std::move(gone);
    emit("Device connect ! ");
}

void ProbeLink::emit(const std::string& text) const
{
    if (text_)
        text_(text);
}

bool ProbeLink::query(std::uint8_t command, std::vector<std::uint8_t>& reply,
                      std::uint32_t timeout_ms, const HostPump& pump)
{
    if (!receive_ || !send_)
        return false;
    std::memset(command_, 0, sizeof command_);
    command_length_ = build_command_frame(command, nullptr, 0, command_);
    send_time_ = clock_.tick_ms();
    send_(static_cast<int>(command_length_), command_);
    int count = 0;
    for (;;) {
        if (poll_)
            poll_();
        if (pump)
            pump();
        // No answer can come from a device that is not there any more.
        if (gone_ && gone_())
            return false;
        if (receive_(count, buffer_.data())) {
            count = std::clamp(count, 0, static_cast<int>(buffer_.size()));
            if (count >= 4) {
                bool silent = false;
                std::string text = check(command, buffer_.data(), count, silent);
                if (text.empty() && !silent) {
                    reply.assign(buffer_.begin(), buffer_.begin() + count);
                    return true;
                }
                return reject(text);
            }
        }
        if (clock_.tick_ms() - send_time_ > timeout_ms) {
            emit(timeout_text(command_, command_length_, count));
            return false;
        }
    }
}

// The answer to the repetition is never read: the caller destroys the probe.
bool ProbeLink::reject(const std::string& text)
{
    if (!text.empty())
        emit(text);
    send_time_ = clock_.tick_ms();
    send_(static_cast<int>(command_length_), command_);
    return false;
}

// Empty when the reply is good. silent: rejected without a text (a reply to
// 'A' whose answer byte is not 0).
std::string ProbeLink::check(std::uint8_t command, const std::uint8_t* reply, int count,
                             bool& silent) const
{
    std::string time_text = asctime_text(clock_.local_time());
    if (reply[0] != FRAME_REPLY_START)
        return wrong_start_text(reply, time_text);
    if (!reply_length_matches(reply, count))
        return wrong_length_text(reply, count, time_text);
    if (command != 'A')
        return check_reply(reply, count, command_, reply_check_for(command_, command_length_),
                           time_text);
    if (reply[REPLY_ANSWER] != 0) {
        silent = true;
        return {};
    }
    std::uint16_t computed = 0;
    if (!reply_crc16_matches(reply, count, &computed))
        return wrong_crc16_text(command_, count, computed, time_text);
    // The caller reads the device type (IdentitySummaryReply): a shorter
    // summary is as damaged as one with a bad checksum.
    if (count < SUMMARY_LENGTH)
        return short_reply_text(command_, count, SUMMARY_LENGTH, time_text);
    return {};
}

}  // namespace kt42r
