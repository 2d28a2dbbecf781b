// What a MachineLink hands to its owner: the events with their payloads,
// the status block and the port record blocks, and the sinks they travel
// through.
//
// Status block of 'B' (28 bytes as received; event 41 carries these bytes):
//   0..7   single bytes; 2 = job code (0 = none), 3 = job phase, which the
//          port panel also reads as the abort reason of copy jobs
//   8..27  five 32-bit values, big-endian on the wire:
//          8, 12, 16 machine counters; 20 first log number; 24 log count
//
// Port records of 'D' (full) and 'E' (short), one after another from reply
// offset 4:
//   full   PortStatus (96 bytes, 64 on firmware below 2.36.8) + PortDevice (120)
//   short  PortStatus, requested as 64 bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <variant>

#include "model/machine_info.h"
#include "util/bytes.h"

namespace kt42r {

// Event codes: the main window's callback and the machine page take them as
// numbers.
enum LinkEventCode : std::uint32_t {
    LINK_EVENT_IDENTIFIED = 1,
    LINK_EVENT_CLOCK_SET = 2,
    LINK_EVENT_POLL_DONE = 6,
    LINK_EVENT_ACTION_REPLY = 13,
    LINK_EVENT_STATUS = 41,
    LINK_EVENT_PORT_RECORDS = 42,
    LINK_EVENT_PORT_SHORT_RECORDS = 43,
};

// One job log record (length 256), big-endian as received; valid for the call.
using LogRecordSink = std::function<void(int length, const std::uint8_t* record)>;

inline constexpr std::size_t MACHINE_STATUS_SIZE = 28;
inline constexpr std::size_t PORT_STATUS_SIZE = 96;
inline constexpr std::size_t PORT_STATUS_SIZE_OLD = 64;  // full records below firmware 2.36.8
inline constexpr std::size_t PORT_DEVICE_SIZE = 120;
inline constexpr std::size_t SHORT_PORT_STATUS_SIZE = 64;
// The port tables of the machine page hold 512 ports; nobody polls more.
inline constexpr std::uint32_t PORT_TABLE_SIZE = 512;

// The status block with its five 32-bit values in host order (as the link
// manager keeps it and places it into the link).
struct MachineStatus {
    static constexpr std::size_t JOB_CODE = 2;
    static constexpr std::size_t JOB_PHASE = 3;
    static constexpr std::size_t FIRST_VALUE = 8;
    static constexpr int FIRST_LOG_NO = 3;  // value index of offset 20
    static constexpr int LOG_COUNT = 4;     // value index of offset 24

    std::array<std::uint8_t, MACHINE_STATUS_SIZE> bytes{};

    // Converts the 28 bytes of event 41.
    static MachineStatus from_wire(std::span<const std::uint8_t, MACHINE_STATUS_SIZE> wire)
    {
        MachineStatus s;
        std::memcpy(s.bytes.data(), wire.data(), MACHINE_STATUS_SIZE);
        for (int i = 0; i < 5; ++i)
            s.set_value(i, read_u32_be(wire.data() + FIRST_VALUE + 4 * i));
        return s;
    }

    std::uint8_t job_code() const { return bytes[JOB_CODE]; }
    std::uint8_t job_phase() const { return bytes[JOB_PHASE]; }
    // Value i = 0..4 (offsets 8, 12, 16, 20, 24), host order.
    std::uint32_t value(int i) const
    {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + FIRST_VALUE + 4 * (i % 5), sizeof v);
        return v;
    }
    void set_value(int i, std::uint32_t v)
    {
        std::memcpy(bytes.data() + FIRST_VALUE + 4 * (i % 5), &v, sizeof v);
    }
    std::uint32_t first_log_no() const { return value(FIRST_LOG_NO); }
    std::uint32_t log_count() const { return value(LOG_COUNT); }
};
static_assert(sizeof(MachineStatus) == MACHINE_STATUS_SIZE);

// Events 42 and 43. The first four fields are the block every consumer
// knows; the sizes say how the records were asked for, so a reader steps
// through them by status_size + device_size, never by a fixed 96 + 120.
// length is the number of bytes at records (at least count * step).
struct PortRecordBlock {
    std::uint32_t kind = 0;        // 0 full records, 1 short records
    std::uint32_t first_port = 0;  // index of the first port, 0-based
    std::uint32_t count = 0;       // records in the block
    const std::uint8_t* records = nullptr;
    std::uint32_t status_size = 0;  // 96 or 64 (full), 64 (short)
    std::uint32_t device_size = 0;  // 120 (full), 0 (short)
    std::uint32_t length = 0;

    std::uint32_t step() const { return status_size + device_size; }
    const std::uint8_t* status(std::uint32_t i) const { return records + std::size_t{i} * step(); }
    const std::uint8_t* device(std::uint32_t i) const { return status(i) + status_size; }
};

// The size of the PortStatus in a full-record reply, as the link asks for
// it: 96 bytes when the firmware version text from its second character on
// compares (byte-wise, as text) at or above "2.36.8", else 64. Not a
// numeric comparison: "v2.4.0" counts as not below.
inline std::size_t full_port_status_size(std::string_view version_text)
{
    std::string_view tail = version_text.empty() ? version_text : version_text.substr(1);
    // char_traits<char> compares as unsigned bytes, as strcmp does.
    return tail.compare("2.36.8") >= 0 ? PORT_STATUS_SIZE : PORT_STATUS_SIZE_OLD;
}

// The events. Every span and reference an event carries is valid only for
// the duration of the call.
//
// 1: identification finished; info is the record the link filled.
struct LinkIdentified {
    static constexpr std::uint32_t VALUE = 4;
    const MachineInfo& info;
};
// 2: the clock-setting exchange finished.
struct LinkClockSet {};
// 6: a port-polling round finished.
struct LinkPollDone {};
// 13: a remote action was answered; frame is the whole reply frame.
struct LinkActionReply {
    std::span<const std::uint8_t> frame;
};
// 41: every status reply of run mode: the block as received.
struct LinkStatus {
    std::span<const std::uint8_t, MACHINE_STATUS_SIZE> block;
};
// 42 (block.kind 0, full records) and 43 (block.kind 1, short records).
struct LinkPortRecords {
    PortRecordBlock block;
    std::uint32_t code() const
    {
        return block.kind == 0 ? LINK_EVENT_PORT_RECORDS : LINK_EVENT_PORT_SHORT_RECORDS;
    }
};

using LinkEvent =
    std::variant<LinkIdentified, LinkClockSet, LinkPollDone, LinkActionReply, LinkStatus, LinkPortRecords>;
using EventSink = std::function<void(const LinkEvent& event)>;

inline std::uint32_t link_event_code(const LinkEvent& event)
{
    struct Code {
        std::uint32_t operator()(const LinkIdentified&) const { return LINK_EVENT_IDENTIFIED; }
        std::uint32_t operator()(const LinkClockSet&) const { return LINK_EVENT_CLOCK_SET; }
        std::uint32_t operator()(const LinkPollDone&) const { return LINK_EVENT_POLL_DONE; }
        std::uint32_t operator()(const LinkActionReply&) const { return LINK_EVENT_ACTION_REPLY; }
        std::uint32_t operator()(const LinkStatus&) const { return LINK_EVENT_STATUS; }
        std::uint32_t operator()(const LinkPortRecords& e) const { return e.code(); }
    };
    return std::visit(Code{}, event);
}

// The number that travels with the event code to the main window: 4 for
// event 1, else 0.
inline std::uint32_t link_event_value(const LinkEvent& event)
{
    return std::holds_alternative<LinkIdentified>(event) ? LinkIdentified::VALUE : 0;
}

// The seven remote actions, in the order of the page's buttons, and the
// action byte of their 'R' command.
enum class RemoteAction : std::uint8_t { Copy, Compare, CopyCompare, GetId, Finish, NextRun, Stop };
inline constexpr int REMOTE_ACTION_COUNT = 7;

inline constexpr std::uint8_t remote_action_byte(RemoteAction a)
{
    constexpr std::uint8_t bytes[REMOTE_ACTION_COUNT] = {'1', '2', '3', '6', 'A', 'B', 'C'};
    return bytes[static_cast<int>(a)];
}

}  // namespace kt42r
