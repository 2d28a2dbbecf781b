/*
 * Implements the channel's hand-over and its reply checks. open builds the FrameChannel, routes
 * the frame channel's texts through emit and passes on the input poll kept by set_input_poll.
 * start marks the exchange open before sending, and finish closes it. need and exact test a valid
 * reply's length; when it fails they reject the reply, which sends the command again. emit and
 * raise do nothing while no sink is set.
 */
#include "protocol/link_channel.h"

#include "util/bytes.h"
#include "util/text.h"

namespace kt42r {

LinkChannel::LinkChannel(MachineInfo& info, Clock& clock) : info_(info), clock_(clock) {}

LinkChannel::~LinkChannel() = default;

void LinkChannel::open(ReceiveFn receive, SendFn send, TextSink text, EventSink events)
{
    text_ = std::move(text);
    events_ = std::move(events);
    frames_ = std::make_unique<FrameChannel>(clock_, std::move(receive), std::move(send),
                                             [this](const std::string& t) { emit(t); });
    // A poll set before open reaches the new frame channel here.
    frames_->set_input_poll(input_poll_);
    exchange_open_ = false;
}

void LinkChannel::set_input_poll(std::function<void()> poll)
{
    input_poll_ = std::move(poll);
    if (frames_)
        frames_->set_input_poll(input_poll_);
}

void LinkChannel::start(std::uint8_t command, std::initializer_list<std::uint8_t> payload)
{
    exchange_open_ = true;
    frames_->send_command(command, payload);
}

void LinkChannel::send_data_frame(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> frame = build_data_frame(data, size);
    frames_->send_data_frame(frame.data(), frame.size());
}

bool LinkChannel::receive()
{
    return frames_->receive_reply() == FrameChannel::Reply::Valid;
}

std::span<const std::uint8_t> LinkChannel::reply() const
{
    return {frames_->reply(), static_cast<std::size_t>(frames_->reply_length())};
}

std::uint8_t LinkChannel::answer() const
{
    // The answer byte sits at REPLY_ANSWER of the current reply.
    return ByteCursor(reply()).at(REPLY_ANSWER).u8();
}

// The check asks again at once, so no stale bytes of the reply buffer are
// ever read as data.
bool LinkChannel::need(std::size_t length)
{
    const std::size_t have = reply().size();
    // With length 12, a reply of 12 or more bytes passes; a reply of 10 is rejected with the
    // short-reply text.
    if (have >= length)
        return true;
    frames_->reject_reply(short_reply_text(frames_->command(), static_cast<int>(have),
                                           static_cast<int>(length),
                                           asctime_text(clock_.local_time())));
    return false;
}

bool LinkChannel::exact(std::size_t length)
{
    const std::size_t have = reply().size();
    if (have == length)
        return true;
    // A short reply goes through need, so both checks report it with the same text; only a longer
    // reply gets the wrong-length text.
    if (have < length)
        return need(length);
    frames_->reject_reply(strprintf("%s [Wrong Reply Length] CMD:%c, length=%d, expected=%d\r\n",
                                    asctime_text(clock_.local_time()).c_str(),
                                    frames_->command()[3], static_cast<int>(have),
                                    static_cast<int>(length)));
    return false;
}

void LinkChannel::reject(const std::string& text)
{
    frames_->reject_reply(text);
}

void LinkChannel::emit(const std::string& text) const
{
    if (text_)
        text_(text);
}

void LinkChannel::raise(const LinkEvent& event) const
{
    if (events_)
        events_(event);
}

}  // namespace kt42r
