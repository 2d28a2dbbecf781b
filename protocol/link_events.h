// What a MachineLink hands to its owner: event codes, the status block and
// the port record blocks, and the callbacks they travel through.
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

#include "util/bytes.h"

namespace kt42r {

// Event codes (code, value, pointer) raised through the event sink.
enum LinkEventCode : std::uint32_t {
    LINK_EVENT_IDENTIFIED = 1,           // value 4, pointer: the MachineInfo
    LINK_EVENT_CLOCK_SET = 2,            // value 0, no pointer
    LINK_EVENT_POLL_DONE = 6,            // value 0, no pointer
    LINK_EVENT_ACTION_REPLY = 13,        // value 0, pointer: the whole reply frame
    LINK_EVENT_STATUS = 41,              // value 0, pointer: the 28 status bytes as received
    LINK_EVENT_PORT_RECORDS = 42,        // value 0, pointer: a PortRecordBlock, kind 0
    LINK_EVENT_PORT_SHORT_RECORDS = 43,  // value 0, pointer: a PortRecordBlock, kind 1
};

// Every pointer an event carries is valid only for the duration of the call.
using EventSink = std::function<void(std::uint32_t code, std::uint32_t value, const void* pointer)>;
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

    // Converts the 28 bytes of event 41 (the caller guarantees 28 bytes).
    static MachineStatus from_wire(const std::uint8_t* p)
    {
        MachineStatus s;
        std::memcpy(s.bytes.data(), p, MACHINE_STATUS_SIZE);
        for (int i = 0; i < 5; ++i)
            s.set_value(i, read_u32_be(p + FIRST_VALUE + 4 * i));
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
