// ProbeLink: the one-shot question a newly opened device is asked before it
// gets a machine slot. It sends one command (the main window sends 'A'),
// waits for a correct reply while the host keeps its event loop running,
// and has no retry of its own: a rejected reply is answered by one re-send
// and a false result, and the device stays unattached.
#pragma once

#include "protocol/frame.h"
#include "util/clock.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kt42r {

inline constexpr std::uint32_t PROBE_TIMEOUT_MS = 10000;

class ProbeLink {
public:
    // Called on every pass of the wait: the host processes its pending
    // events (and may sleep a little); tests advance a manual clock.
    using HostPump = std::function<void()>;

    explicit ProbeLink(Clock& clock = system_clock());

    // Reads and gathers the device's pending input reports when it awaits
    // a reply (for a HidDevice: poll_receive while awaiting_reply is set).
    using DevicePoll = std::function<void()>;

    // True once the device has gone (unplugged, its connection ended).
    using DeviceGone = std::function<bool()>;

    // Binds the device's input poll, its two closures, the text sink and
    // the gone check (may be empty); writes "Device connect ! " to the sink.
    // The closures must stay valid for the probe's life.
    void attach(DevicePoll poll, ReceiveFn receive, SendFn send, TextSink text,
                DeviceGone gone = {});

    // Sends command (no payload) and waits up to timeout_ms (measured from
    // the send) for a reply that passes the checks. True: reply holds the
    // whole frame. False after a time-out (with its text), a rejected reply
    // (after one re-send, whose answer is never read), or at once when the
    // device has gone. The reply to 'A' is
    // accepted only with answer byte 0, a matching CRC-16 and the 46 bytes
    // of the identity summary.
    bool query(std::uint8_t command, std::vector<std::uint8_t>& reply, std::uint32_t timeout_ms,
               const HostPump& pump);

private:
    bool reject(const std::string& text);
    void emit(const std::string& text) const;
    std::string check(std::uint8_t command, const std::uint8_t* reply, int count,
                      bool& silent) const;

    Clock& clock_;
    DevicePoll poll_;
    ReceiveFn receive_;
    SendFn send_;
    TextSink text_;
    DeviceGone gone_;
    std::uint8_t command_[COMMAND_BUFFER_SIZE] = {};
    std::size_t command_length_ = 0;
    std::uint32_t send_time_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace kt42r
