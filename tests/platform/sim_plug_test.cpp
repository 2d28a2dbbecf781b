// A described virtual machine plugged into the virtual bus: at sim:<id>,
// with the product id asked for, or nothing plugged and a reason.
#include "sim/sim_plug.h"

#include <gtest/gtest.h>

#include <string>

namespace kt42r {
namespace {

TEST(PlugDescribedMachine, PlugsAtItsIdOrSaysWhyNot)
{
    ManualClock clock;
    SimBus bus(clock);
    std::string error;
    auto eraser = plug_described_machine(bus, clock, "eraser,id=ER1,ports=4", error,
                                         MACHINE_PRODUCT_ID_2);
    ASSERT_NE(eraser, nullptr) << error;
    EXPECT_EQ(eraser->settings().ports, 4u);
    ASSERT_EQ(bus.list_interfaces().size(), 1u);
    const HidInterfaceInfo plugged = bus.list_interfaces()[0];
    EXPECT_EQ(plugged.path, "sim:ER1");
    EXPECT_EQ(plugged.vendor_id, MACHINE_VENDOR_ID);
    EXPECT_EQ(plugged.product_id, MACHINE_PRODUCT_ID_2);

    struct Case {
        const char* description;
        const char* error;
    } cases[] = {
        {"copier,id=X1", "unknown machine kind 'copier'"},
        {"duplicator,id=ER1", "sim:ER1 is already plugged in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        error.clear();
        EXPECT_EQ(plug_described_machine(bus, clock, c.description, error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(bus.list_interfaces().size(), 1u);
    }
}

}  // namespace
}  // namespace kt42r
