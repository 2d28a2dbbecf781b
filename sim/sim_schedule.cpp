/*
 * Turns the timeline's plug changes into hotplug events. Each call updates the timeline, maps
 * every path to the entry plugged there now, and compares that map with the one from the previous
 * call.
 */
#include "sim/sim_schedule.h"

namespace kt42r {

SimSchedule::SimSchedule(Clock& clock, SimBus& bus, const std::vector<std::string>& descriptions)
    : timeline_(bus, clock, clock.tick_ms())
{
    for (const std::string& description : descriptions) {
        SimSettings settings;
        std::string error;
        // Descriptions that fail to parse are skipped without a message.
        if (parse_machine_description(description, settings, error))
            timeline_.add(settings);
    }
}

std::map<std::string, const SimTimeline::Entry*> SimSchedule::plugged() const
{
    // One entry per id is plugged at a time: the next waits for it to go.
    std::map<std::string, const SimTimeline::Entry*> out;
    for (const auto& e : timeline_.entries()) {
        // operator[] puts every path in the map as nullptr, so a path with nothing plugged still
        // appears; a plugged entry replaces it.
        const SimTimeline::Entry*& at = out[e->path];
        if (e->state == SimTimeline::State::Plugged)
            at = e.get();
    }
    return out;
}

void SimSchedule::plug_initial()
{
    timeline_.update();
    plugged_ = plugged();
}

std::vector<HotplugEvent> SimSchedule::take_events()
{
    std::vector<HotplugEvent> events;
    // No change in the timeline means no events.
    if (!timeline_.update())
        return events;
    std::map<std::string, const SimTimeline::Entry*> now = plugged();
    std::vector<std::string> arrived;
    for (const auto& [path, entry] : now) {
        // Entries are compared by address, so a new entry under the same path counts as a removal
        // plus an arrival.
        const SimTimeline::Entry* before = plugged_[path];
        if (entry == before)
            continue;
        if (before)
            events.push_back({false, path});
        if (entry)
            arrived.push_back(path);
    }
    // Arrivals go after every removal.
    for (const auto& path : arrived)
        events.push_back({true, path});
    plugged_ = std::move(now);
    return events;
}

}  // namespace kt42r
