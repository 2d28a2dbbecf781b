// One machine's HID device: report I/O and the cutting and gathering of
// protocol messages.
//
// Output report of a message piece (65 bytes):
//   0      report id 0
//   1      0x43 'C'
//   2      N, the number of reports of this message
//   3      k, this report's number, 1..N
//   4      message bytes in this report: 60, or for k = N the length mod 60
//   5..64  message bytes (k - 1) * 60 onward, the rest 0
// Input reports use bytes 2, 3, 4 and 5..64 the same way; byte 1 is not
// examined. A message of L bytes takes L / 60 + 1 reports, so a multiple
// of 60 ends with a report that carries 0 bytes.
#pragma once

#include "platform/hid_backend.h"
#include "protocol/frame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kt42r {

// The USB ids of the machines: one vendor id, and the product ids in the
// order every search tries them (the start-up scan, an arrival, the probe
// tool). packaging/linux/70-kt42r.rules carries a line per product id.
inline constexpr std::uint16_t MACHINE_VENDOR_ID = 0x2509;
inline constexpr std::uint16_t MACHINE_PRODUCT_ID_1 = 0x2001;
inline constexpr std::uint16_t MACHINE_PRODUCT_ID_2 = 0x2002;
inline constexpr std::array<std::uint16_t, 2> MACHINE_PRODUCT_IDS{MACHINE_PRODUCT_ID_1,
                                                                  MACHINE_PRODUCT_ID_2};
inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 8192;
inline constexpr std::size_t REPORT_PAYLOAD = 60;
inline constexpr std::size_t MAX_MESSAGE_SIZE = 255 * REPORT_PAYLOAD - 1;  // N is one byte

struct HidDevice {
    std::uint8_t receive_idle = 1;
    std::string path;  // at most 255 characters
    std::unique_ptr<HidConnection> connection;
    std::uint8_t opened = 0;
    std::array<std::uint8_t, RECEIVE_BUFFER_SIZE> receive_buffer{};
    std::int32_t pending_length = 0;
    std::int32_t last_length = 0;
    std::array<std::uint8_t, HID_REPORT_SIZE> report_buffer{};
    std::uint8_t report_count = 0;
    std::uint8_t awaiting_reply = 0;
    // Set when a read found the device gone (unplugged, connection ended);
    // the device table treats it as a removal.
    bool gone = false;
    // Input reports dropped because their numbers would have written
    // outside the receive buffer.
    std::uint32_t dropped_reports = 0;
};

// Searches the present HID interfaces from enumeration_index on for the
// next one with the given ids and opens it. The index is shared by a series
// of searches and advances by one per interface examined (wrapping at 256),
// so successive calls open successive matching devices. Returns opened.
std::uint8_t find_next_device(HidBackend& backend, HidDevice& device, std::uint16_t vendor_id,
                              std::uint16_t product_id, std::uint8_t& enumeration_index);

// Opens the device at path if its ids are the wanted ones.
bool open_device_path(HidBackend& backend, HidDevice& device, const std::string& path,
                      std::uint16_t vendor_id, std::uint16_t product_id);

// Closes the device; the record is released by its owner.
void close_device(HidDevice& device);

// Never waits. True when a 65-byte report is in buffer.
bool read_report(HidDevice& device, std::uint8_t* buffer);
// Drops received bytes not yet taken, then writes one 65-byte report.
bool write_report(HidDevice& device, const std::uint8_t* buffer);

// Reads the input reports that are there and gathers them into the receive
// buffer; completes at most one message per call.
void poll_receive(HidDevice& device);

bool send_raw_report(HidDevice& device, std::size_t count, const std::uint8_t* bytes);
void send_message(HidDevice& device, std::size_t length, const std::uint8_t* bytes);
// Hands over the gathered bytes; returns the length handed over (or the
// last length when nothing was pending).
std::int32_t take_message(HidDevice& device, std::uint8_t* destination);

bool receive_callback(HidDevice& device, int& length, std::uint8_t* destination);
bool send_callback(HidDevice& device, int length, const std::uint8_t* bytes);

// The two closures bound to device, as the links take them.
ReceiveFn bind_receive(HidDevice& device);
SendFn bind_send(HidDevice& device);

}  // namespace kt42r
