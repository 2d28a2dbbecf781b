// A device arrival or removal as a hotplug source reports it, and the
// change the device table takes. The system's own codes for them stay in
// its backend.
#pragma once

#include <string>

namespace kt42r {

enum class DeviceChange { Arrival, Removal };

struct HotplugEvent {
    bool arrival = false;  // false: removal
    std::string path;      // the device path, as the backend names it
};

inline DeviceChange change_of(const HotplugEvent& event)
{
    return event.arrival ? DeviceChange::Arrival : DeviceChange::Removal;
}

}  // namespace kt42r
