// The --simulate device source: a machine that goes and comes back under
// the same id, however close together its unplug and plug times are, is a
// removal and then an arrival, and ends plugged in.
#include "sim/sim_schedule.h"

#include "event_pairs.h"
#include "protocol/frame.h"
#include "transport/hid_device.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kt42r {
namespace {

const std::string RP = "sim:RP";
const Events GONE = {{false, RP}};
const Events BACK = {{true, RP}};
const Events REPLUGGED = {{false, RP}, {true, RP}};

// A machine with an unplug time and no command to swallow goes once it has
// been idle for a second past that time.
TEST(SimSchedule, ReplugUnderTheSameIdIsARemovalThenAnArrival)
{
    struct Step {
        std::uint32_t at_ms;  // from the start
        Events events;
        bool present;
    };
    struct Case {
        const char* what;
        std::vector<std::string> descriptions;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"plug at the unplug time",
         {"eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=12,plug=4"},
         {{3900, {}, true}, {5000, REPLUGGED, true}, {5100, {}, true}, {9000, {}, true}}},
        {"plug asked before the unplug",
         {"eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=12,plug=3"},
         {{3500, {}, true}, {5000, REPLUGGED, true}, {6000, {}, true}}},
        {"plug just after the unplug",
         {"eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=12,plug=4.5"},
         {{5000, REPLUGGED, true}, {6000, {}, true}}},
        {"plug well after the unplug",
         {"eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=12,plug=6"},
         {{5000, GONE, false}, {5900, {}, false}, {6000, BACK, true}}},
        {"gone and back twice, looked at once",
         {"eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=11,plug=4,unplug=4.2",
          "eraser,id=RP,log=12,plug=4"},
         {{5000, REPLUGGED, true}, {5200, REPLUGGED, true}, {7000, {}, true}}},
        {"last one unplugged for good",
         {"eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=12,plug=4,unplug=5"},
         {{5000, REPLUGGED, true}, {6000, GONE, false}, {8000, {}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock(1000);
        const std::uint32_t start = clock.tick_ms();
        SimBus bus(clock);
        SimSchedule schedule(clock, bus, c.descriptions);
        schedule.plug_initial();
        ASSERT_TRUE(bus.present(RP));
        for (const Step& step : c.steps) {
            clock.set_tick(start + step.at_ms);
            EXPECT_EQ(as_pairs(schedule.take_events()), step.events) << step.at_ms;
            EXPECT_EQ(bus.present(RP), step.present) << step.at_ms;
        }
    }
}

// A command after the unplug time is swallowed and the device goes at once,
// outside the schedule's look; the next machine, due already, is plugged at
// the next look and raised after the removal.
TEST(SimSchedule, MachineGoneMidExchangeComesBackAsANewArrival)
{
    ManualClock clock(1000);
    const std::uint32_t start = clock.tick_ms();
    SimBus bus(clock);
    SimSchedule schedule(clock, bus, {"eraser,id=RP,log=10,unplug=4", "eraser,id=RP,log=12,plug=4"});
    schedule.plug_initial();

    HidDevice device;
    ASSERT_TRUE(open_device_path(bus, device, RP, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_2));
    clock.set_tick(start + 4100);
    EXPECT_TRUE(schedule.take_events().empty());
    std::uint8_t frame[COMMAND_BUFFER_SIZE];
    send_message(device, build_command_frame('A', nullptr, 0, frame), frame);
    poll_receive(device);
    EXPECT_TRUE(device.gone);
    close_device(device);

    EXPECT_EQ(as_pairs(schedule.take_events()), REPLUGGED);
    EXPECT_TRUE(bus.present(RP));
    EXPECT_TRUE(schedule.take_events().empty());
    HidDevice again;
    EXPECT_TRUE(open_device_path(bus, again, RP, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_2));
    close_device(again);
}

}  // namespace
}  // namespace kt42r
