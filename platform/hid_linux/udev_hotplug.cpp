/*
 * Watches hidraw add and remove events through a libudev monitor. The constructor builds the
 * context, the monitor, the filter and receiving in that order. The descriptor is set only when
 * every step succeeds. take_events drains what is queued without waiting and turns it into
 * HotplugEvents named by device node.
 */
#include "platform/hid_linux/udev_hotplug.h"

#include <libudev.h>

#include <cstring>
#include <poll.h>

namespace kt42r {

struct UdevHotplug::Impl {
    udev* ctx = nullptr;
    udev_monitor* monitor = nullptr;
    int fd = -1;
};

UdevHotplug::UdevHotplug() : impl_(std::make_unique<Impl>())
{
    impl_->ctx = udev_new();
    if (!impl_->ctx)
        return;
    impl_->monitor = udev_monitor_new_from_netlink(impl_->ctx, "udev");
    if (!impl_->monitor)
        return;
    // The filter must be in place before receiving is enabled. On any failure fd stays -1, and
    // take_events then returns nothing.
    if (udev_monitor_filter_add_match_subsystem_devtype(impl_->monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(impl_->monitor) < 0)
        return;
    impl_->fd = udev_monitor_get_fd(impl_->monitor);
}

// The monitor is released before the context it was made from.
UdevHotplug::~UdevHotplug()
{
    if (impl_->monitor)
        udev_monitor_unref(impl_->monitor);
    if (impl_->ctx)
        udev_unref(impl_->ctx);
}

int UdevHotplug::fd() const
{
    return impl_->fd;
}

std::vector<HotplugEvent> UdevHotplug::take_events()
{
    std::vector<HotplugEvent> events;
    if (impl_->fd < 0)
        return events;
    for (;;) {
        pollfd p{impl_->fd, POLLIN, 0};
        // A zero timeout makes this only a check, so the loop takes every queued event and stops
        // at the first empty poll.
        if (::poll(&p, 1, 0) <= 0)
            break;
        udev_device* dev = udev_monitor_receive_device(impl_->monitor);
        if (!dev)
            break;
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        // Events with no action or no device node are dropped. So is every action other than add
        // or remove, such as change.
        if (action && node) {
            if (std::strcmp(action, "add") == 0)
                events.push_back({true, node});
            else if (std::strcmp(action, "remove") == 0)
                events.push_back({false, node});
        }
        // Each received device is unreferenced whether or not it produced an event.
        udev_device_unref(dev);
    }
    return events;
}

}  // namespace kt42r
