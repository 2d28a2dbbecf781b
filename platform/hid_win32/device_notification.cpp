#include "platform/hid_win32/device_notification.h"

#include "platform/hid_win32/hid_win32.h"
#include "transport/device_broadcast.h"

#include <windows.h>
#include <dbt.h>

#include <cstring>

namespace kt42r {

// The block layout that device_interface_path reads.
static_assert(DBT_DEVTYP_DEVICEINTERFACE == BROADCAST_TYPE_DEVICE_INTERFACE);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == BROADCAST_HEADER_SIZE);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == BROADCAST_HEADER_SIZE);

DeviceNotification::DeviceNotification(void* window)
{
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
    if (wparam != DBT_DEVICEARRIVAL && wparam != DBT_DEVICEREMOVECOMPLETE)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
    if (!header)
        return false;
    // The block's own size is all that is known of its extent.
    std::size_t size = header->dbch_size;
    std::string path;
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

}  // namespace kt42r
