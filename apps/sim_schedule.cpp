/*
 * Plays a timeline of virtual machines parsed from the specs and turns changes in their presence
 * on the bus into hotplug events. plug_initial must run first to record each path's starting
 * presence.
 */
#include "apps/sim_schedule.h"

namespace kt42r {

SimSchedule::SimSchedule(Clock& clock, SimBus& bus, const std::vector<std::string>& specs)
    : bus_(bus), timeline_(bus, clock, clock.tick_ms())
{
    for (const std::string& spec : specs) {
        SimSettings settings;
        std::string error;
        // A spec that fails to parse is dropped, and its error is not shown.
        if (parse_sim_spec(spec, settings, error))
            timeline_.add(settings);
    }
}

void SimSchedule::plug_initial()
{
    timeline_.update();
    for (const auto& e : timeline_.entries())
        present_[e->path] = bus_.present(e->path);
}

std::vector<HotplugEvent> SimSchedule::take_events()
{
    std::vector<HotplugEvent> events;
    // When update reports no change, no path is compared.
    if (!timeline_.update())
        return events;
    for (const auto& e : timeline_.entries()) {
        bool now = bus_.present(e->path);
        bool& before = present_[e->path];
        if (now != before)
            events.push_back({now, e->path});
        before = now;
    }
    return events;
}

}  // namespace kt42r
