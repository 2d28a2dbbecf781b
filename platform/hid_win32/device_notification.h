// HID arrival and removal on Windows: the window registers for
// device-interface notifications of the HID class and each WM_DEVICECHANGE
// it receives is turned into a HotplugEvent. The GUI passes the messages on
// from a native event filter (Qt: QAbstractNativeEventFilter, event type
// "windows_generic_MSG", message = MSG*); tests from a window procedure.
// The header leaves the Windows types out: handles are void*.
#pragma once

#include "platform/hotplug.h"

#include <cstdint>

namespace kt42r {

class DeviceNotification {
public:
    // Registers window (an HWND) with RegisterDeviceNotificationA; the
    // registration lasts until destruction (UnregisterDeviceNotification).
    explicit DeviceNotification(void* window);
    ~DeviceNotification();
    DeviceNotification(const DeviceNotification&) = delete;
    DeviceNotification& operator=(const DeviceNotification&) = delete;

    bool registered() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// The arrival (DBT_DEVICEARRIVAL) or removal (DBT_DEVICEREMOVECOMPLETE) of a
// HID interface that a window message carries, with the device path read
// from its broadcast block. False for every other message, event code,
// block type or interface class.
bool hid_device_change(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                       HotplugEvent& event);

// The same for a native MSG, as a native event filter receives it.
bool hid_device_change(const void* msg, HotplugEvent& event);

}  // namespace kt42r
