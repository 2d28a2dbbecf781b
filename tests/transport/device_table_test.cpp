/*
 * Checks how the device table opens machine devices from the simulated bus, gives each one an
 * entry, asks the host for a link slot, and frees both on removal or once the device is found
 * gone. FakeHost plays the main window. It answers probes from its accept map, records every probe
 * and notice, and keeps slot_fm as the slot-to-FM_NO map, so tests read assignments back through
 * slot_of. Its one-shot during_probe hook runs inside a probe, so a test can nest an arrival or a
 * removal while that probe is still in progress. Each test plugs devices into SimBus, drives the
 * table through scan_devices, on_device_change or poll_identified, then checks entries,
 * high_water, connected and the host's slots.
 */
#include "platform/device_path.h"
#include "platform/hid_sim/sim_bus.h"
#include "transport/device_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kt42r {
namespace {

// Ignores output and never has input, because these tests only need a device to exist on the bus,
// not to answer anything.
struct NullEndpoint : SimEndpoint {
    void on_output_report(const HidReport&) override {}
    bool next_input_report(HidReport&, std::uint32_t) override { return false; }
};

// Link slots as the main window keeps them: which FM_NO each one serves.
struct FakeHost : DeviceTableHost {
    // Slot index to the FM_NO it serves, with -1 meaning free; one test fills it with 99 to make
    // every slot busy.
    std::array<int, 20> slot_fm{};
    // A path missing from the map is accepted, so a test only lists the devices it wants refused.
    std::map<std::string, bool> accept;  // path -> probe answer
    // Runs at most once: probe_machine moves it out and clears it before calling it, so a probe
    // started from inside the hook does not run it again.
    std::function<void(const std::string&)> during_probe;
    std::vector<std::string> probed;
    std::vector<std::string> notices;

    FakeHost() { slot_fm.fill(-1); }

    // Returns the lowest slot that is both free and not in reserved, or -1 when there is none. The
    // reserved set is how the table keeps a slot held by a probe in progress from being handed out
    // twice.
    int free_link_slot(const std::set<int>& reserved) override
    {
        for (int i = 0; i < 20; ++i)
            if (slot_fm[i] < 0 && !reserved.count(i))
                return i;
        return -1;
    }
    // Records the path first, then runs the hook, then answers. Because the hook runs before the
    // answer, any nested change happens while this probe's entry and slot are still held.
    bool probe_machine(HidDevice& device) override
    {
        probed.push_back(device.path);
        if (during_probe) {
            auto f = std::move(during_probe);
            during_probe = nullptr;
            f(device.path);
        }
        // count is checked first, so an unlisted path is not inserted by operator[] and counts as
        // accepted.
        return accept.count(device.path) ? accept[device.path] : true;
    }
    void attach_machine(int slot, int fm_no, HidDevice&) override { slot_fm[slot] = fm_no; }
    // Clears only the first slot holding fm_no, then stops.
    void detach_machine(int fm_no) override
    {
        for (int& fm : slot_fm)
            if (fm == fm_no) {
                fm = -1;
                return;
            }
    }
    void device_notice(const std::string& text) override { notices.push_back(text); }
    // Reverse lookup for assertions: the lowest slot serving fm_no, or -1 if no slot does.
    int slot_of(int fm_no) const
    {
        for (int i = 0; i < 20; ++i)
            if (slot_fm[i] == fm_no)
                return i;
        return -1;
    }
};

class DeviceTableTest : public ::testing::Test {
protected:
    // By default the device carries the machine vendor id and the first machine product id, so
    // tests pass ids only for other kinds of device.
    void plug(const std::string& path, std::uint16_t pid = MACHINE_PRODUCT_ID_1,
              std::uint16_t vid = MACHINE_VENDOR_ID)
    {
        bus.plug(path, vid, pid, std::make_shared<NullEndpoint>());
    }
    ManualClock clock;
    SimBus bus{clock};
    FakeHost host;
    // Declared after bus and host, so both exist when the table is built from them and outlive it
    // on destruction.
    DeviceTable table{bus, host};
};

// m2001 is plugged after m2002 but is taken first, and the keyboard with foreign ids is skipped.
// So entry 0 and FM_NO 0 in slot 0 go to m2001, and entry 1, FM_NO 1 and slot 1 go to m2002.
TEST_F(DeviceTableTest, ScanTakesProduct2001First)
{
    plug("m2002", MACHINE_PRODUCT_ID_2);
    plug("keyboard", 0x0001, 0x046D);
    plug("m2001", MACHINE_PRODUCT_ID_1);
    table.scan_devices();
    ASSERT_NE(table.device(0), nullptr);
    EXPECT_EQ(table.device(0)->path, "m2001");
    EXPECT_EQ(table.device(1)->path, "m2002");
    EXPECT_EQ(host.slot_of(0), 0);
    EXPECT_EQ(host.slot_of(1), 1);
    EXPECT_EQ(table.high_water(), 2);
    EXPECT_EQ(table.connected(), 2);
}

// Removing b empties entry 1 and slot 1. connected drops to 2 while high_water stays at 3. The
// next arrival, d, reuses entry 1 and slot 1 instead of opening entry 3.
TEST_F(DeviceTableTest, LowestFreeEntryAndSlotAreReused)
{
    for (const char* p : {"a", "b", "c"})
        plug(p);
    table.scan_devices();
    bus.unplug("b");
    table.on_device_change(DeviceChange::Removal, "b");
    EXPECT_EQ(table.device(1), nullptr);
    EXPECT_EQ(host.slot_of(1), -1);
    EXPECT_EQ(table.connected(), 2);

    plug("d");
    table.on_device_change(DeviceChange::Arrival, "d");
    ASSERT_NE(table.device(1), nullptr);
    EXPECT_EQ(table.device(1)->path, "d");
    EXPECT_EQ(host.slot_of(1), 1);
    EXPECT_EQ(table.high_water(), 3);
}

// Foreign ids leave no entry at all. A machine the host refuses keeps its entry, open but
// unidentified, and gets no slot. So the next machine, e, takes entry 1 but slot 0.
TEST_F(DeviceTableTest, RefusedAndForeignDevices)
{
    plug("mouse", 0xC077, 0x046D);
    table.on_device_change(DeviceChange::Arrival, "mouse");
    EXPECT_EQ(table.device(0), nullptr);  // other ids: closed, entry empty
    EXPECT_EQ(table.connected(), 0);

    plug("type4");
    host.accept["type4"] = false;
    table.on_device_change(DeviceChange::Arrival, "type4");
    ASSERT_NE(table.device(0), nullptr);  // open, not identified
    EXPECT_FALSE(table.identified(0));
    EXPECT_EQ(host.slot_of(0), -1);

    // Unplugging it touches no slot.
    plug("e");
    table.on_device_change(DeviceChange::Arrival, "e");
    EXPECT_EQ(host.slot_of(1), 0);
    table.on_device_change(DeviceChange::Removal, "type4");
    EXPECT_EQ(table.device(0), nullptr);
    EXPECT_EQ(host.slot_of(1), 0);
    EXPECT_NE(table.device(1), nullptr);
}

// The hook reports second's arrival while first's probe is still running. first already holds
// entry 0 and slot 0, so second gets entry 1 and slot 1.
TEST_F(DeviceTableTest, ArrivalWhileAProbeWaitsGetsAnotherEntryAndSlot)
{
    plug("first");
    plug("second");
    host.during_probe = [this](const std::string&) {
        table.on_device_change(DeviceChange::Arrival, "second");
    };
    table.on_device_change(DeviceChange::Arrival, "first");
    EXPECT_EQ(table.device(0)->path, "first");
    EXPECT_EQ(table.device(1)->path, "second");
    EXPECT_EQ(host.slot_of(0), 0);
    EXPECT_EQ(host.slot_of(1), 1);  // slot 0 was reserved for the probe
}

// The same nesting during a start-up scan: late, plugged in mid-probe, takes entry 1 and leaves
// first's entry 0 untouched, ending with two entries.
TEST_F(DeviceTableTest, ScanProbeAndNestedArrivalDoNotShareAnEntry)
{
    plug("first");
    host.during_probe = [this](const std::string&) {
        plug("late");
        table.on_device_change(DeviceChange::Arrival, "late");
    };
    table.scan_devices();
    EXPECT_EQ(table.device(0)->path, "first");
    EXPECT_EQ(table.device(1)->path, "late");
    EXPECT_EQ(table.high_water(), 2);
    EXPECT_EQ(table.connected(), 2);
}

// The removal comes inside the device's own probe. The entry must survive until the probe returns,
// and only then is it freed, with no slot left attached.
TEST_F(DeviceTableTest, RemovalDuringItsOwnProbeWaitsForTheProbe)
{
    plug("flaky");
    host.during_probe = [this](const std::string& path) {
        bus.unplug(path);
        table.on_device_change(DeviceChange::Removal, path);
        EXPECT_NE(table.device(0), nullptr) << "still in use by the probe";
    };
    table.on_device_change(DeviceChange::Arrival, "flaky");
    EXPECT_EQ(table.device(0), nullptr);
    EXPECT_EQ(host.slot_of(0), -1);
    EXPECT_EQ(table.connected(), 0);
}

// Twelve machines against ten entries. After the scan and a further arrival for m111, ten devices
// are held and exactly one notice names each of m110 and m111.
TEST_F(DeviceTableTest, AtMostTenDevices)
{
    for (int i = 0; i < 12; ++i)
        plug("m" + std::to_string(100 + i));
    table.scan_devices();
    EXPECT_EQ(table.high_water(), 10);
    table.on_device_change(DeviceChange::Arrival, "m111");
    EXPECT_EQ(table.connected(), 10);
    // Each device left out is named.
    ASSERT_EQ(host.notices.size(), 2u);
    EXPECT_NE(host.notices[0].find("m110 is not used: the table of 10 devices is full"), std::string::npos)
        << host.notices[0];
    EXPECT_NE(host.notices[1].find("m111 is not used"), std::string::npos) << host.notices[1];
}

// An arrival reported for a device the table already holds (the start-up
// scan opened it first, or a source tells twice) opens nothing; one whose
// device went without a removal being reported is replaced.
TEST_F(DeviceTableTest, ArrivalOfAHeldPathOpensItOnlyWhenItsDeviceHasGone)
{
    for (const char* p : {"a", "b", "c"})
        plug(p);
    table.scan_devices();
    for (const char* p : {"a", "b", "c"})
        table.on_device_change(DeviceChange::Arrival, p);
    EXPECT_EQ(table.connected(), 3);
    EXPECT_EQ(table.high_water(), 3);
    EXPECT_EQ(host.probed.size(), 3u);
    EXPECT_EQ(table.device(3), nullptr);

    bus.unplug("b");
    plug("b");
    table.on_device_change(DeviceChange::Arrival, "b");
    EXPECT_EQ(table.connected(), 3);
    EXPECT_EQ(host.probed.size(), 4u);
    ASSERT_NE(table.device(1), nullptr);
    EXPECT_FALSE(table.device(1)->gone);
    EXPECT_EQ(host.slot_of(1), 1);
    EXPECT_EQ(table.device(3), nullptr);
}

// Paths are one device exactly when the system says so: on Linux two
// socket names that differ in letter case are two machines.
TEST_F(DeviceTableTest, PathsCompareAsTheSystemComparesThem)
{
#ifdef _WIN32
    const bool ignore_case = true;
#else
    const bool ignore_case = false;
#endif
    EXPECT_EQ(same_device_path("2509_2001_AB01.sock", "2509_2001_ab01.sock"), ignore_case);
    EXPECT_TRUE(same_device_path("2509_2001_AB01.sock", "2509_2001_AB01.sock"));
    EXPECT_FALSE(same_device_path("2509_2001_AB01.sock", "2509_2001_AB01.sockx"));
    plug("2509_2001_AB01.sock");
    plug("2509_2001_ab01.sock");
    table.scan_devices();
    EXPECT_EQ(table.connected(), ignore_case ? 1 : 2);
    table.on_device_change(DeviceChange::Removal, "2509_2001_AB01.SOCK");
    EXPECT_EQ(table.connected(), ignore_case ? 0 : 2);
}

// A device that cannot be used is told with its path, and an entry whose
// device has gone is freed at the next look even when no removal comes.
TEST_F(DeviceTableTest, UnusableDevicesAreToldAndGoneOnesMakeRoom)
{
    plug("mute");
    host.accept["mute"] = false;
    table.on_device_change(DeviceChange::Arrival, "mute");
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_NE(host.notices[0].find("Device mute did not answer as a machine"), std::string::npos)
        << host.notices[0];
    table.poll_identified();
    EXPECT_NE(table.device(0), nullptr) << "still there: it keeps its entry";

    bus.unplug("mute");
    table.poll_identified();
    EXPECT_EQ(table.device(0), nullptr);
    EXPECT_EQ(table.connected(), 0);

    // With every slot holding FM_NO 99, free_link_slot returns -1, so the next machine is refused
    // with a notice.
    host.slot_fm.fill(99);  // every slot in use
    plug("late");
    table.on_device_change(DeviceChange::Arrival, "late");
    ASSERT_EQ(host.notices.size(), 2u);
    EXPECT_NE(host.notices[1].find("Device late is not used: every machine slot is in use"),
              std::string::npos)
        << host.notices[1];
}

}  // namespace
}  // namespace kt42r
