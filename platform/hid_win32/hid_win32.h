// The Windows HID backend: SetupDi enumeration of the HID interface class,
// HidD_GetAttributes for the ids, and per device a synchronous handle (ids,
// writes) and an overlapped handle (reads that never wait). No driver of
// our own: the machines are HID-class devices.
#pragma once

#include "platform/hid_backend.h"
#include "platform/device_broadcast.h"

#include <cstdint>

namespace kt42r {

class HidWin32Backend final : public HidBackend {
public:
    // Every present HID interface in SetupDi's order. Ids are read with a
    // query-only handle; interfaces whose ids cannot be read have ids 0.
    std::vector<HidInterfaceInfo> list_interfaces() override;
    // Opens path for reading and writing; nullptr when it cannot be opened
    // (other programs' keyboards and mice, for one, refuse).
    std::unique_ptr<HidConnection> open(const std::string& path) override;
};

// What HidP_GetCaps tells of an opened device; the transport does not use it
// (reports are always 65 bytes) but it shows what the device declares.
struct HidReportLengths {
    std::uint16_t input = 0;
    std::uint16_t output = 0;
    std::uint16_t feature = 0;
};
// The lengths of a connection made by HidWin32Backend; zeros for others or
// when the capabilities could not be read.
HidReportLengths report_lengths(const HidConnection& connection);

// The HID interface class (HidD_GetHidGuid) as the 16 bytes of its memory
// layout, as device-change messages carry it.
InterfaceClass hid_interface_class();

}  // namespace kt42r
