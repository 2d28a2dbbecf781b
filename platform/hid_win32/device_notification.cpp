/*
 * Turns WM_DEVICECHANGE messages into HotplugEvents. DeviceNotification registers a window for
 * HID-class interface notifications, and hid_device_change decodes a message's broadcast block
 * into an arrival or removal and a device path. Two holders keep the events until take_events.
 * WindowDeviceChanges serves a window the program already has and is fed messages from outside.
 * DeviceChangeWindow serves a message-only window of its own, whose procedure stores the events
 * while take_events pumps its queue.
 */
#include "platform/hid_win32/device_notification.h"

#include "platform/hid_win32/hid_win32.h"
#include "platform/device_broadcast.h"

#include <windows.h>
#include <dbt.h>

#include <cstring>
#include <utility>

namespace kt42r {

// The block layout that device_interface_path reads.
static_assert(DBT_DEVTYP_DEVICEINTERFACE == BROADCAST_TYPE_DEVICE_INTERFACE);
// The name starts at the same offset in the ANSI and the wide block, so device_interface_path can
// read the path of either at BROADCAST_HEADER_SIZE.
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == BROADCAST_HEADER_SIZE);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == BROADCAST_HEADER_SIZE);

DeviceNotification::DeviceNotification(void* window)
{
    // The filter asks for device-interface notifications of the HID class only, its GUID copied
    // from the bytes of hid_interface_class. A refusal leaves handle_ null.
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    InterfaceClass hid = hid_interface_class();
    std::memcpy(&filter.dbcc_classguid, hid.data(), hid.size());
    handle_ = RegisterDeviceNotificationA(static_cast<HWND>(window), &filter,
                                          DEVICE_NOTIFY_WINDOW_HANDLE);
}

DeviceNotification::~DeviceNotification()
{
    if (handle_)
        UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(handle_));
}

bool hid_device_change(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                       HotplugEvent& event)
{
    if (message != WM_DEVICECHANGE)
        return false;
    // Other event codes, such as a removal only being queried, bring no event.
    if (wparam != DBT_DEVICEARRIVAL && wparam != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
    if (!header)
        return false;
    // The block's own size is all that is known of its extent.
    std::size_t size = header->dbch_size;
    std::string path;
    // A block of another type or interface class gives false, and event is then left as it was.
    if (!device_interface_path(reinterpret_cast<const std::uint8_t*>(header), size,
                               hid_interface_class(), path))
        return false;
    event.arrival = wparam == DBT_DEVICEARRIVAL;
    event.path = std::move(path);
    return true;
}

bool hid_device_change(const void* msg, HotplugEvent& event)
{
    const auto* m = static_cast<const MSG*>(msg);
    return m && hid_device_change(m->message, m->wParam, static_cast<std::intptr_t>(m->lParam), event);
}

bool WindowDeviceChanges::register_window(void* window)
{
    notification_ = std::make_unique<DeviceNotification>(window);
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
    return std::exchange(events_, {});
}

struct DeviceChangeWindowProc {
    static LRESULT CALLBACK call(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Messages that come before the constructor stores this find zero here and go straight to
        // DefWindowProcA.
        auto* self = reinterpret_cast<DeviceChangeWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        HotplugEvent event;
        if (self && hid_device_change(message, wparam, static_cast<std::intptr_t>(lparam), event)) {
            self->events_.push_back(std::move(event));
            return TRUE;
        }
        return DefWindowProcA(window, message, wparam, lparam);
    }
};

namespace {

constexpr const char* DEVICE_CHANGE_WINDOW_CLASS = "KT42RDeviceChange";

}  // namespace

DeviceChangeWindow::DeviceChangeWindow()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DeviceChangeWindowProc::call;
    wc.hInstance = instance;
    wc.lpszClassName = DEVICE_CHANGE_WINDOW_CLASS;
    // A class already registered by an earlier DeviceChangeWindow is reused. Any other failure
    // leaves window_ null, so ok() is false.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    HWND window = CreateWindowExA(0, DEVICE_CHANGE_WINDOW_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (!window)
        return;
    // This is stored before the registration, so the procedure can find the object from the first
    // notification on. The object must keep its address while the window lives, which is why
    // copying is deleted.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_ = window;
    notification_ = std::make_unique<DeviceNotification>(window_);
}

DeviceChangeWindow::~DeviceChangeWindow()
{
    // The registration is undone while its window still exists.
    notification_.reset();
    if (window_)
        DestroyWindow(static_cast<HWND>(window_));
}

bool DeviceChangeWindow::ok() const
{
    return window_ && notification_ && notification_->registered();
}

std::vector<HotplugEvent> DeviceChangeWindow::take_events()
{
    // The system sends WM_DEVICECHANGE; sent messages are handed to the
    // window procedure while the queue is looked at.
    MSG msg;
    while (window_ && PeekMessageA(&msg, static_cast<HWND>(window_), 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    // Only what the dispatched messages brought since the last call is returned, and events_ is
    // left empty.
    return std::exchange(events_, {});
}

}  // namespace kt42r
