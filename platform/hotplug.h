// A device arrival or removal as a hotplug source reports it.
#pragma once

#include <string>

namespace kt42r {

struct HotplugEvent {
    bool arrival = false;  // false: removal
    std::string path;      // the device path, as the backend names it
};

}  // namespace kt42r
