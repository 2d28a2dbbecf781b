// Plugging a virtual machine into the virtual bus: the one place that says
// under which path ("sim:<Machine ID>") and product id a virtual machine
// appears, for the monitor's --simulate, the tests and the screenshots.
#pragma once

#include "platform/hid_sim/sim_bus.h"
#include "sim/sim_machine.h"
#include "sim/sim_settings.h"
#include "transport/hid_device.h"
#include "util/clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kt42r {

// "sim:<machine_id>".
std::string sim_device_path(const std::string& machine_id);

// The product id a machine of this kind answers to on a real bus: the
// eraser's own, the duplicator's for the others.
std::uint16_t sim_product_id(SimKind kind);

// Builds the machine from its settings (their plug and unplug times count
// from start_ms) and plugs it in at sim_device_path(settings.id). Null
// when that path is taken. The bus and the clock must outlive the machine.
std::shared_ptr<SimMachine> plug_sim_machine(SimBus& bus, Clock& clock, const SimSettings& settings,
                                             std::uint16_t product_id, std::uint32_t start_ms);

// Parses a machine description (parse_machine_description) and plugs the
// machine in as above, its times counting from now. Null with error set
// when the description is refused or the path is taken.
std::shared_ptr<SimMachine> plug_described_machine(SimBus& bus, Clock& clock,
                                                   std::string_view description, std::string& error,
                                                   std::uint16_t product_id = MACHINE_PRODUCT_ID_1);

}  // namespace kt42r
