// HID arrival and removal on Windows: a window registers for
// device-interface notifications of the HID class and each WM_DEVICECHANGE
// it receives is turned into a HotplugEvent. The GUI registers its main
// window (WindowDeviceChanges) and passes the messages on from a native
// event filter (Qt: QAbstractNativeEventFilter, event type
// "windows_generic_MSG", message = MSG*); a program without windows uses a
// DeviceChangeWindow.
// The header leaves the Windows types out: handles are void*.
#pragma once

#include "platform/hotplug.h"

#include <cstdint>
#include <memory>
#include <vector>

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

// HID arrivals and removals of one window the program already has (the
// GUI's main window): its native event filter hands the messages over. The
// messages are only kept here: the device table probes a new machine and
// pumps events while it waits, which must not happen inside the window
// procedure.
class WindowDeviceChanges {
public:
    // Registers window (an HWND) for HID interface notifications until
    // destruction; false when the system refused.
    bool register_window(void* window);
    bool registered() const { return notification_ && notification_->registered(); }

    // msg: a native MSG*. True when it is a HID arrival or removal sent to
    // the registered window; the event is then kept for take_events. The
    // message still goes on to the window's own handling.
    bool on_native_message(const void* msg);
    // The kept events in the order they came; never waits.
    std::vector<HotplugEvent> take_events();

private:
    void* window_ = nullptr;
    std::unique_ptr<DeviceNotification> notification_;
    std::vector<HotplugEvent> events_;
};

// A message-only window registered for HID notifications, for a program
// that has no window of its own (the headless runner); the counterpart of
// the udev monitor on Linux.
class DeviceChangeWindow {
public:
    DeviceChangeWindow();
    ~DeviceChangeWindow();
    DeviceChangeWindow(const DeviceChangeWindow&) = delete;
    DeviceChangeWindow& operator=(const DeviceChangeWindow&) = delete;

    // True when the window exists and is registered.
    bool ok() const;
    // The HWND; null when it could not be made.
    void* handle() const { return window_; }
    // Never waits: handles the window's pending messages and returns the
    // arrivals and removals they brought, in order.
    std::vector<HotplugEvent> take_events();

private:
    void* window_ = nullptr;
    std::unique_ptr<DeviceNotification> notification_;
    std::vector<HotplugEvent> events_;
    friend struct DeviceChangeWindowProc;
};

}  // namespace kt42r
