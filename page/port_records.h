// The per-port records a machine sends while it runs a job, as the machine
// page keeps them. Numbers arrive most significant byte first and are held
// here in host order; text fields are cut at their width and at their first
// NUL.
//
// PortStatus (96 bytes; 64 bytes from firmware older than 2.36.8 and in
// short-record replies):
//   0   u64   erase position: sectors done in the current erase pass
//   8   u64   copy position: sectors done in read, write or compare
//   16  u64   total sectors of the run (port 1's value divides every port)
//   24  5 x u32 counters; 28 = length of the last speed interval in
//             microseconds, 32 = sectors moved in it
//   44  u8    result code: 13 erase running, 15 PASS, 16 FAIL
//   45  u8    fail flag of copy-family and GET ID runs (non-zero = FAIL)
//   47  u8    present flag (non-zero = a drive is on the port)
//   50  u8    phase flag: verify phase with state 7, progress known with 8
//   52  u8    data pattern byte of the current erase pass
//   53  u8    erase loop index, 0-based
//   54  u8    port state code
//   56  u64   not shown
//   Every field read lies in the first 64 bytes.
//
// PortDevice (120 bytes):
//   0   u64   not shown
//   8   u64   drive capacity in sectors
//   16  50    drive model text
//   66  10    drive firmware version text
//   76  24    drive serial number text
//   112 u16   sector size in bytes; 0 when none is reported
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/link_events.h"

namespace kt42r {

// PORT_STATUS_SIZE (96) and PORT_DEVICE_SIZE (120) come from the link's
// header, which sizes the requests.
inline constexpr std::size_t PORT_STATUS_OLD_SIZE = 64;
inline constexpr std::size_t PORT_SHORT_STATUS_SIZE = 64;

struct PortStatus {
    std::uint64_t erase_position = 0;
    std::uint64_t copy_position = 0;
    std::uint64_t total_sectors = 0;
    std::array<std::uint32_t, 5> counters{};  // offsets 24, 28, 32, 36, 40
    std::uint8_t result_code = 0;
    std::uint8_t fail_flag = 0;
    std::uint8_t present = 0;
    std::uint8_t phase_flag = 0;
    std::uint8_t data_pattern = 0;
    std::uint8_t loop_index = 0;
    std::uint8_t state = 0;
    std::uint64_t reserved = 0;  // offset 56

    std::uint32_t interval_us() const { return counters[1]; }
    std::uint32_t interval_sectors() const { return counters[2]; }
};

struct PortDevice {
    std::uint64_t reserved = 0;
    std::uint64_t capacity = 0;
    std::string model;     // at most 50 characters
    std::string firmware;  // at most 10
    std::string serial;    // at most 24
    std::uint16_t sector_size = 0;

    static constexpr std::size_t MODEL_OFFSET = 16, MODEL_WIDTH = 50;
    static constexpr std::size_t FIRMWARE_OFFSET = 66, FIRMWARE_WIDTH = 10;
    static constexpr std::size_t SERIAL_OFFSET = 76, SERIAL_WIDTH = 24;
};

// Decode one record from the bytes given. A field that does not lie wholly
// inside the bytes reads as zero (or empty), so a short record never reads
// past its end.
PortStatus parse_port_status(std::span<const std::uint8_t> record);
PortDevice parse_port_device(std::span<const std::uint8_t> record);
// The same into d, whose text buffers are reused.
void parse_port_device(std::span<const std::uint8_t> record, PortDevice& d);

}  // namespace kt42r
