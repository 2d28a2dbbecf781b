// HID arrival and removal on Linux: a libudev monitor on the hidraw
// subsystem, listening to the "udev" source (permissions are set by then).
// Without a udev daemon (containers) no events come; the program still runs.
#pragma once

#include "platform/hotplug.h"

#include <memory>
#include <string>
#include <vector>

namespace kt42r {

class UdevHotplug {
public:
    UdevHotplug();
    ~UdevHotplug();
    UdevHotplug(const UdevHotplug&) = delete;
    UdevHotplug& operator=(const UdevHotplug&) = delete;

    // -1 when no monitor could be made.
    int fd() const;
    int change_fd() const { return fd(); }
    // Never waits: the events queued now.
    std::vector<HotplugEvent> take_events();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kt42r
