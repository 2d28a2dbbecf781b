/*
 * Builds the --simulate source and hooks any device source to the core.
 */
#include "sim/device_source.h"

#include "sim/sim_schedule.h"
#include "platform/hid_sim/sim_bus.h"

namespace kt42r {

namespace {

class SimulatedSource final : public BackendSource<SimBus, SimSchedule> {
public:
    using BackendSource::BackendSource;
    // This plugs in the virtual machines due at start.
    void start() override { changes().plug_initial(); }
};

}  // namespace

std::unique_ptr<DeviceSource> make_simulated_source(const std::vector<std::string>& descriptions,
                                                    Clock& clock)
{
    auto bus = std::make_unique<SimBus>(clock);
    // The schedule holds the clock and the bus; BackendSource destroys the schedule before the
    // bus.
    auto schedule = std::make_unique<SimSchedule>(clock, *bus, descriptions);
    return std::make_unique<SimulatedSource>(std::move(bus), std::move(schedule));
}

std::function<void()> connect_source(DeviceSource& source, Kt42rMain& core)
{
    source.start();
    // The returned function holds references only, so source and core must outlive it.
    return [&source, &core] {
        for (const HotplugEvent& e : source.take_events())
            core.on_device_change(change_of(e), e.path);
    };
}

}  // namespace kt42r
