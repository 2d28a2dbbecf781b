// LinkChannel: what the identification and the run-mode sequencer of one
// MachineLink share. It holds the machine's record, the clock, the sinks
// and the frame channel of the attached device, and keeps the hand-over
// between a link's two layers: a step that starts an exchange hands the
// turn to the I/O layer, which hands it back when the exchange is over.
#pragma once

#include "model/machine_info.h"
#include "protocol/frame.h"
#include "protocol/link_events.h"
#include "util/clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

namespace kt42r {

class LinkChannel {
public:
    // info and clock must outlive the channel.
    LinkChannel(MachineInfo& info, Clock& clock);
    ~LinkChannel();
    LinkChannel(const LinkChannel&) = delete;
    LinkChannel& operator=(const LinkChannel&) = delete;

    // A new frame channel over the transport, with the turn at the logic
    // layer; an exchange of an earlier attachment is forgotten.
    void open(ReceiveFn receive, SendFn send, TextSink text, EventSink events);
    bool is_open() const { return frames_ != nullptr; }
    // Kept across open (see FrameChannel::set_input_poll).
    void set_input_poll(std::function<void()> poll);

    MachineInfo& info() { return info_; }
    const MachineInfo& info() const { return info_; }
    Clock& clock() const { return clock_; }

    // Sends a command and leaves the turn with the I/O layer (an exchange
    // may take several commands).
    void start(std::uint8_t command, std::initializer_list<std::uint8_t> payload = {});
    // Within an exchange: the data frame around data.
    void send_data_frame(const std::uint8_t* data, std::size_t size);
    // The exchange is over: the next tick is the logic layer's.
    void finish() { exchange_open_ = false; }
    bool exchange_open() const { return exchange_open_; }
    // When the outstanding command was last sent (tick).
    std::uint32_t send_time() const { return frames_ ? frames_->send_time() : 0; }

    // One receive attempt of the I/O layer: true when a reply passed the
    // frame checks; reply() then holds it until the next send.
    bool receive();
    std::span<const std::uint8_t> reply() const;
    // The reply's answer byte (every reply that passed the checks has one).
    std::uint8_t answer() const;
    // A valid reply too short for the fields read (length is the least
    // that holds them) is damaged: the text goes to the sink, the command
    // out again, and the result is false.
    bool need(std::size_t length);
    // As need, for a reply of one fixed size: a longer one is a late reply
    // to some other command and is rejected too.
    bool exact(std::size_t length);
    // Rejects the reply with the text and sends the command again.
    void reject(const std::string& text);

    void emit(const std::string& text) const;
    void raise(const LinkEvent& event) const;

private:
    MachineInfo& info_;
    Clock& clock_;
    std::unique_ptr<FrameChannel> frames_;
    TextSink text_;
    EventSink events_;
    std::function<void()> input_poll_;
    bool exchange_open_ = false;
};

}  // namespace kt42r
