// Virtual machines of --simulate as a device source: the timeline plugs
// and unplugs them on the virtual bus, and each change becomes an arrival
// or removal for the device table, as the system reports real devices.
#pragma once

#include "platform/hotplug.h"
#include "sim/sim_timeline.h"

#include <map>
#include <string>
#include <vector>

namespace kt42r {

class SimSchedule {
public:
    // The descriptions have been checked by the option parser.
    SimSchedule(Clock& clock, SimBus& bus, const std::vector<std::string>& descriptions);

    // Plugs the machines due at start, before the start-up scan, and takes
    // them as known (the scan finds them).
    void plug_initial();
    // Removals first, then arrivals. A machine that went and another that
    // came under the same id since the last call (however close together)
    // is a removal and then an arrival of that path.
    std::vector<HotplugEvent> take_events();

private:
    // The entry plugged in at each path, or nullptr: it tells a machine
    // plugged in anew from the one before it.
    std::map<std::string, const SimTimeline::Entry*> plugged() const;
    SimTimeline timeline_;
    std::map<std::string, const SimTimeline::Entry*> plugged_;
};

}  // namespace kt42r
