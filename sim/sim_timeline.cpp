/*
 * Plugs each added entry in through a SimPlugPoint once its plug time has come, and unplugs it
 * when its machine reports the unplug as due. Each entry moves from Waiting to Plugged to Gone and
 * never goes back. Given a SimBus, the timeline builds and owns a plug point for it. A machine's
 * unplug handler can end an entry between two updates, and the next update() reports that change.
 */
#include "sim/sim_timeline.h"

#include "sim/sim_plug.h"

namespace kt42r {

namespace {

class BusPlugPoint final : public SimPlugPoint {
public:
    BusPlugPoint(SimBus& bus, Clock& clock) : bus_(bus), clock_(clock) {}
    std::string path(const SimSettings& settings) const override { return sim_device_path(settings.id); }
    bool present(const std::string& path) const override { return bus_.present(path); }
    std::shared_ptr<SimMachine> plug(const SimSettings& settings, std::uint32_t start_ms) override
    {
        return plug_sim_machine(bus_, clock_, settings, sim_product_id(settings.kind), start_ms);
    }
    void unplug(const std::string& path) override { bus_.unplug(path); }

private:
    SimBus& bus_;
    Clock& clock_;
};

}  // namespace

// own_point_ is declared before point_, so it already exists when point_ is bound to it.
SimTimeline::SimTimeline(SimBus& bus, Clock& clock, std::uint32_t start_ms)
    : own_point_(std::make_unique<BusPlugPoint>(bus, clock)), point_(*own_point_), clock_(clock),
      start_ms_(start_ms)
{
}

SimTimeline::SimTimeline(SimPlugPoint& point, Clock& clock, std::uint32_t start_ms)
    : point_(point), clock_(clock), start_ms_(start_ms)
{
}

SimTimeline::~SimTimeline() = default;

void SimTimeline::add(const SimSettings& settings)
{
    auto entry = std::make_unique<Entry>();
    entry->settings = settings;
    entry->path = point_.path(settings);
    entries_.push_back(std::move(entry));
}

void SimTimeline::unplug(Entry& entry)
{
    if (entry.state != State::Plugged)
        return;
    point_.unplug(entry.path);
    entry.state = State::Gone;
    changed_ = true;
}

bool SimTimeline::update()
{
    std::uint32_t now = clock_.tick_ms();
    for (auto& e : entries_) {
        if (e->state == State::Plugged && e->machine->unplug_due())
            unplug(*e);
        // plug counts from start_ms and is scaled by 1000: plug 2 with start_ms 1000 gives 3000.
        // The signed difference below keeps the test right across tick wraparound.
        auto plug_at = start_ms_ + static_cast<std::uint32_t>(e->settings.plug * 1000);
        // A second entry of the same id waits until the first has gone.
        if (e->state != State::Waiting || static_cast<std::int32_t>(now - plug_at) < 0 ||
            point_.present(e->path))
            continue;
        e->machine = point_.plug(e->settings, start_ms_);
        if (!e->machine)
            continue;
        // Each Entry lives on the heap, so this pointer stays valid as entries_ grows, and the
        // unplug handler can hold it.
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
