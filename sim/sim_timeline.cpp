#include "sim/sim_timeline.h"

#include "sim/sim_plug.h"

namespace kt42r {

SimTimeline::SimTimeline(SimBus& bus, Clock& clock, std::uint32_t start_ms)
    : bus_(bus), clock_(clock), start_ms_(start_ms)
{
}

void SimTimeline::add(const SimSettings& settings)
{
    auto entry = std::make_unique<Entry>();
    entry->settings = settings;
    entry->path = sim_device_path(settings.id);
    entries_.push_back(std::move(entry));
}

void SimTimeline::unplug(Entry& entry)
{
    if (entry.state != State::Plugged)
        return;
    bus_.unplug(entry.path);
    entry.state = State::Gone;
    changed_ = true;
}

bool SimTimeline::update()
{
    std::uint32_t now = clock_.tick_ms();
    for (auto& e : entries_) {
        if (e->state == State::Plugged && e->machine->unplug_due())
            unplug(*e);
        auto plug_at = start_ms_ + static_cast<std::uint32_t>(e->settings.plug * 1000);
        // A second entry of the same id waits until the first has gone.
        if (e->state != State::Waiting || static_cast<std::int32_t>(now - plug_at) < 0 ||
            bus_.present(e->path))
            continue;
        e->machine = plug_sim_machine(bus_, clock_, e->settings, sim_product_id(e->settings.kind),
                                      start_ms_);
        if (!e->machine)
            continue;
        Entry* raw = e.get();
        if (e->settings.unplug >= 0)
            e->machine->set_unplug(start_ms_ + static_cast<std::uint32_t>(e->settings.unplug * 1000),
                                   [this, raw] { unplug(*raw); });
        e->state = State::Plugged;
        changed_ = true;
    }
    bool changed = changed_;
    changed_ = false;
    return changed;
}

}  // namespace kt42r
