// The HID backend interface: what the transport needs of the operating
// system's HID stack. Backends: hid_linux (hidapi hidraw), hid_win32,
// hid_sim (virtual machines in this process). Everything runs on the one
// user-interface thread; no call may block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {

// Every report is 65 bytes: byte 0 the report id (always 0), 1..64 data.
inline constexpr std::size_t HID_REPORT_SIZE = 65;

struct HidInterfaceInfo {
    std::string path;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

enum class HidReadResult { Report, Nothing, Gone };

// How a host that sleeps between its looks at the devices learns that one
// has input, so that it wakes when one has and reads only those. A device
// whose backend cannot tell (known false) is read on every look.
struct InputWatch {
    bool known = false;
    // A report can be read now (one already taken from the system, or the
    // device has gone).
    bool ready = false;
    // Readable (POSIX poll) when a report has come or the device has gone;
    // -1 when there is none.
    int fd = -1;
    // In-process devices: the next report becomes readable at this tick.
    bool timed = false;
    std::uint32_t due_ms = 0;
};

// One opened device interface. Destroying it closes the device.
class HidConnection {
public:
    virtual ~HidConnection() = default;
    // The device's vendor and product id; false when they cannot be read.
    virtual bool get_attributes(std::uint16_t& vendor_id, std::uint16_t& product_id) = 0;
    // Never waits. Report: 65 bytes with report id 0 in byte 0 are in report.
    // Gone: the device has been unplugged or its connection ended.
    virtual HidReadResult read(std::uint8_t* report) = 0;
    // Writes one 65-byte report (byte 0 = 0). False when the write failed.
    virtual bool write(const std::uint8_t* report) = 0;
    // Asks the driver to queue up to count input reports; returns the count
    // in effect afterwards. Backends whose stack has no such setting return
    // the count asked for.
    virtual int set_input_buffers(int count) = 0;
    // Never waits; see InputWatch.
    virtual InputWatch input_watch() const { return {}; }
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Every present HID interface, in a stable order (the enumeration index
    // of the transport walks this list).
    virtual std::vector<HidInterfaceInfo> list_interfaces() = 0;
    // Opens a path; nullptr when it cannot be opened.
    virtual std::unique_ptr<HidConnection> open(const std::string& path) = 0;
};

}  // namespace kt42r
