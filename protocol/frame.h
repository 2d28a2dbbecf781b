// Frames of the machine protocol and the reply check.
//
// Command frame (monitor -> machine), N payload bytes, N + 5 bytes in all:
//   0      0x40 '@'
//   1..2   length, big-endian: N + 2 (command, payload, checksum)
//   3      command byte ('A', 'B', 'W', 0x80 ...)
//   4..    payload (usually a sub-command first)
//   4 + N  sum of the N + 4 preceding bytes, modulo 256
//
// Reply frame (machine -> monitor), L + 3 bytes in all:
//   0      0x23 '#'
//   1..2   L, big-endian
//   3      answer byte
//   4..    data
//   last c check bytes, MSB first: c = 2 (CRC-16) after 'A' and 'W' 30,
//          c = 4 (CRC_C32) after 'B', 'D', 'E' and 0x80, else 0
//
// Data frame (monitor -> machine, after a preparing command was answered
// with 0x41): '#', whole frame length big-endian, 0x00, data; no checksum.
#pragma once

#include "util/clock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt42r {

inline constexpr std::uint8_t FRAME_COMMAND_START = 0x40;
inline constexpr std::uint8_t FRAME_REPLY_START = 0x23;
inline constexpr std::size_t REPLY_ANSWER = 3;  // offset of the answer byte
inline constexpr std::size_t REPLY_DATA = 4;    // offset of the reply data
inline constexpr std::size_t COMMAND_BUFFER_SIZE = 64;
inline constexpr std::size_t MAX_COMMAND_PAYLOAD = COMMAND_BUFFER_SIZE - 5;
inline constexpr std::size_t REPLY_BUFFER_SIZE = 128 * 1024;
inline constexpr std::uint32_t REPLY_TIMEOUT_MS = 6000;

enum class ReplyCheck { None, Crc16, Crc32 };

// Builds a command frame into out (at least 64 bytes). Returns the frame's
// length, or 0 when the payload is longer than 59 bytes.
std::size_t build_command_frame(std::uint8_t command, const std::uint8_t* payload,
                                std::size_t payload_size, std::uint8_t* out);

// A data frame around data: '#', length of the whole frame, 0x00, data.
std::vector<std::uint8_t> build_data_frame(const std::uint8_t* data, std::size_t size);

// The check a reply gets is chosen by the outstanding command frame.
ReplyCheck reply_check_for(const std::uint8_t* command_frame, std::size_t length);

// A reply frame as the machine builds it, with the check bytes appended.
std::vector<std::uint8_t> build_reply_frame(std::uint8_t answer, const std::uint8_t* data,
                                            std::size_t size, ReplyCheck check);

// The transport as a link sees it (bound to one device):
// receive(count, buffer): true and the byte count when a whole frame was
//   put into buffer (which holds REPLY_BUFFER_SIZE bytes); false when none.
// send(length, frame): writes the frame's reports; true.
using ReceiveFn = std::function<bool(int& count, std::uint8_t* buffer)>;
using SendFn = std::function<bool(int length, const std::uint8_t* frame)>;
// Receives every diagnostic text of a link.
using TextSink = std::function<void(const std::string& text)>;

// One outstanding command, its reply and the re-send rules: the part of a
// link that is the same for the sequencer and the probe.
class FrameChannel {
public:
    enum class Reply { Valid, NotYet };

    FrameChannel(Clock& clock, ReceiveFn receive, SendFn send, TextSink sink);

    // Builds the command frame into the command buffer, records the send
    // time and sends it. Returns the transport's result.
    bool send_command(std::uint8_t command, const std::uint8_t* payload = nullptr,
                      std::size_t payload_size = 0);
    bool send_command(std::uint8_t command, std::initializer_list<std::uint8_t> payload);
    // Sends a data frame; the command buffer keeps the preparing command,
    // so a re-send repeats that command, never the data.
    bool send_data_frame(const std::uint8_t* frame, std::size_t length);
    // Sends the outstanding command frame again, unchanged.
    bool resend();

    // Asks the transport for a reply and checks it. On any receive error
    // the text goes to the sink and the command is sent again.
    Reply receive_reply();
    // For a reply that passed the frame check but that the caller finds
    // damaged (too short for its fields, not the record asked for): the text
    // goes to the sink and the command is sent again, as for a receive error.
    void reject_reply(const std::string& text);

    // Optional: reads the device's pending input reports into whole frames
    // (for a HidDevice, poll_receive). With it, every send first drops the
    // frames that are already there: they answer an earlier send (a reply
    // that came after its time-out), never the one about to go out. Without
    // it such a reply would answer the next command, and every reply after
    // it the command before its own.
    void set_input_poll(std::function<void()> poll) { input_poll_ = std::move(poll); }
    // Frames dropped that way.
    std::uint32_t stale_frames() const { return stale_frames_; }

    const std::uint8_t* reply() const { return reply_.data(); }
    int reply_length() const { return reply_length_; }
    const std::uint8_t* command() const { return command_.data(); }
    std::size_t command_length() const { return command_length_; }
    std::uint32_t send_time() const { return send_time_; }

    void emit(const std::string& text) const;

private:
    // A rejected reply: report it, then ask again at once.
    Reply reject(const std::string& text);
    std::string reply_error_text(int count) const;
    void drop_stale_frames();

    Clock& clock_;
    ReceiveFn receive_;
    SendFn send_;
    TextSink sink_;
    std::array<std::uint8_t, COMMAND_BUFFER_SIZE> command_{};
    std::size_t command_length_ = 0;
    std::uint32_t send_time_ = 0;
    std::vector<std::uint8_t> reply_;
    int reply_length_ = 0;
    std::function<void()> input_poll_;
    std::vector<std::uint8_t> drain_;  // the reply buffer keeps the last reply
    std::uint32_t stale_frames_ = 0;
};

// Checks a delivered reply of count (>= 4) bytes against the outstanding
// command frame. Returns the empty text when the reply is valid, else the
// diagnostic text. time_text is the asctime text of now.
std::string check_reply(const std::uint8_t* reply, int count, const std::uint8_t* command,
                        ReplyCheck check, const std::string& time_text);

// The individual diagnostic texts, shared with the probe.
std::string wrong_start_text(const std::uint8_t* reply, const std::string& time_text);
std::string wrong_length_text(const std::uint8_t* reply, int count, const std::string& time_text);
std::string wrong_crc16_text(const std::uint8_t* command, int count, std::uint16_t computed,
                             const std::string& time_text);
// true when the frame's length field matches the delivered count.
bool reply_length_matches(const std::uint8_t* reply, int count);
// true when the last two bytes hold the CRC-16 of the rest.
bool reply_crc16_matches(const std::uint8_t* reply, int count, std::uint16_t* computed = nullptr);

// A reply that passed the frame check but is shorter than the fields the
// step reads: "<time> [Short Reply] CMD:%c,cmd[4]=%d,cmd[5]=%d, length=%d, need=%d\r\n".
std::string short_reply_text(const std::uint8_t* command, int count, int need,
                             const std::string& time_text);

// " [Cmd Time Out] CMD: 40h 00h ..., already get %d bytes\r\n"
std::string timeout_text(const std::uint8_t* command, std::size_t command_length, int count);

}  // namespace kt42r
