/*
 * Ties a virtual machine to the virtual bus. Its path is "sim:" plus the Machine ID, and plugging
 * fails when that path is already in use.
 */
#include "sim/sim_plug.h"

namespace kt42r {

std::string sim_device_path(const std::string& machine_id)
{
    return "sim:" + machine_id;
}

std::uint16_t sim_product_id(SimKind kind)
{
    return kind == SimKind::Eraser ? MACHINE_PRODUCT_ID_2 : MACHINE_PRODUCT_ID_1;
}

std::shared_ptr<SimMachine> plug_sim_machine(SimBus& bus, Clock& clock, const SimSettings& settings,
                                             std::uint16_t product_id, std::uint32_t start_ms)
{
    // The machine is built before plugging; if the bus refuses the path, it is dropped and null is
    // returned.
    auto machine = std::make_shared<SimMachine>(clock, settings, start_ms);
    if (!bus.plug(sim_device_path(settings.id), MACHINE_VENDOR_ID, product_id, machine))
        return nullptr;
    return machine;
}

std::shared_ptr<SimMachine> plug_described_machine(SimBus& bus, Clock& clock,
                                                   std::string_view description, std::string& error,
                                                   std::uint16_t product_id)
{
    SimSettings settings;
    if (!parse_machine_description(description, settings, error))
        return nullptr;
    // The description's plug and unplug times count from now.
    auto machine = plug_sim_machine(bus, clock, settings, product_id, clock.tick_ms());
    if (!machine)
        error = sim_device_path(settings.id) + " is already plugged in";
    return machine;
}

}  // namespace kt42r
