// What the monitor program needs of Windows around its core: the claim of
// the session's single instance, made first at start, and the arrivals and
// removals of HID interfaces that WM_DEVICECHANGE brings to a window the
// program already has (the GUI's main window). Free of the toolkit: the GUI
// hands messages over from its native event filter, the headless runner
// uses a DeviceChangeWindow instead.
// Handles are void* so that the header leaves the Windows types out.
#pragma once

#include "platform/hid_win32/device_notification.h"
#include "platform/hid_win32/single_instance_win32.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {

// The hidden application window first, then the mutex: a second start
// blanks its own window's text before it looks for the first one's.
class InstanceClaim {
public:
    explicit InstanceClaim(const std::string& title);
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // Another instance runs (it has been asked to come to the front): this
    // start ends here. Also true when the mutex could be neither opened nor
    // created, so that two monitors never share the machines.
    bool second_start() const { return !mutex_.claimed(); }
    // What runs when a later start asks this one to come to the front; set
    // once the main window exists. Runs on the thread that made the claim,
    // while it handles its messages.
    void set_on_raise(std::function<void()> on_raise) { on_raise_ = std::move(on_raise); }
    void* application_window() const { return window_.handle(); }

private:
    std::function<void()> on_raise_;
    ApplicationWindow window_;
    SingleInstanceMutex mutex_;
};

// HID arrivals and removals of one window of the program. The messages are
// only kept here: the device table probes a new machine and pumps events
// while it waits, which must not happen inside the window procedure.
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

// Hands every message waiting for this thread's windows to their window
// procedures, without waiting: a loop that is not a window's message loop
// (the headless runner) calls it so that a later start that brings the
// application window forward is not kept waiting.
void dispatch_thread_messages();

// The full path of the running program's file.
std::string program_file_path();

}  // namespace kt42r
