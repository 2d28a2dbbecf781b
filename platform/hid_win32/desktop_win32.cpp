/*
 * Windows pieces around the monitor's core. InstanceClaim makes the hidden application window
 * before the single-instance mutex. WindowDeviceChanges keeps the HID arrivals and removals from
 * messages sent to one registered window until take_events collects them. The file also holds a
 * message pump that never waits, and a lookup of the running program's path.
 */
#include "platform/hid_win32/desktop_win32.h"

#include <windows.h>

#include <utility>

namespace kt42r {

// Members are built in declaration order, so on_raise_ exists before window_ can call the lambda,
// and the mutex is given a window that already exists. The lambda reads on_raise_ only when
// called, so a later set_on_raise still takes effect, and an empty one does nothing.
InstanceClaim::InstanceClaim(const std::string& title)
    : window_(title,
              [this] {
                  if (on_raise_)
                      on_raise_();
              }),
      mutex_(title, window_.handle())
{
}

bool WindowDeviceChanges::register_window(void* window)
{
    notification_ = std::make_unique<DeviceNotification>(window);
    // A refused registration leaves window_ null, so on_native_message keeps nothing.
    window_ = notification_->registered() ? window : nullptr;
    return window_ != nullptr;
}

bool WindowDeviceChanges::on_native_message(const void* msg)
{
    const auto* m = static_cast<const MSG*>(msg);
    if (!m || !window_ || m->hwnd != static_cast<HWND>(window_))
        return false;
    HotplugEvent event;
    if (!hid_device_change(msg, event))
        return false;
    events_.push_back(std::move(event));
    return true;
}

std::vector<HotplugEvent> WindowDeviceChanges::take_events()
{
    // The kept events are swapped out, leaving events_ empty, so each event is returned only once.
    return std::exchange(events_, {});
}

void dispatch_thread_messages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

std::string program_file_path()
{
    // The path can be longer than MAX_PATH: grow until it fits.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // GetModuleFileNameA returns the buffer size when it had to cut the path short. For a
        // 300-character path, 260 comes back at MAX_PATH, the buffer grows to 520, and the second
        // call returns 300.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        // Doubling from MAX_PATH stops after a try at 33280 characters, which is past the 32768
        // bound.
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace kt42r
