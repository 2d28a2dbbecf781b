// The Windows side of the monitor program with real windows and mutexes:
// device changes taken from a window's messages into the device table, and
// the session's single instance.
#include "platform/desktop_win32/single_instance_win32.h"
#include "platform/hid_sim/sim_bus.h"
#include "platform/hid_win32/device_notification.h"
#include "platform/hid_win32/hid_win32.h"
#include "tests/win32/win32_test_support.h"
#include "transport/device_table.h"
#include "tests/transport/device_table_fixtures.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace kt42r {
namespace {

using test::AcceptAllHost;
using test::NullEndpoint;

const std::string PATH =
    "\\\\?\\hid#vid_2509&pid_2001#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A device-interface block for path, its name in 16-bit or 8-bit characters.
std::vector<std::uint8_t> block(const std::string& path, const InterfaceClass& cls, bool wide)
{
    std::vector<std::uint8_t> b(BROADCAST_HEADER_SIZE, 0);
    write_u32_le(b.data() + 4, BROADCAST_TYPE_DEVICE_INTERFACE);
    std::memcpy(b.data() + 12, cls.data(), cls.size());
    for (std::size_t i = 0; i <= path.size(); ++i) {
        b.push_back(i < path.size() ? static_cast<std::uint8_t>(path[i]) : 0);
        if (wide)
            b.push_back(0);
    }
    write_u32_le(b.data(), static_cast<std::uint32_t>(b.size()));
    return b;
}

// Messages reach the registered window as the toolkit's window procedure
// hands them to its native event filter. Only HID interface arrivals and
// removals of that window are kept, and their paths open and close the
// machine in the device table; the removal names it in capitals and 8-bit
// characters, the arrival in 16-bit ones.
TEST(WindowDeviceChanges, MainWindowMessagesReachTheDeviceTable)
{
    WindowDeviceChanges changes;
    win32_test::MessageHandler handler = [&](const void* msg) { changes.on_native_message(msg); };
    void* main_window = win32_test::create_filtering_window(&handler);
    void* other_window = win32_test::create_filtering_window(&handler);
    ASSERT_NE(main_window, nullptr);
    ASSERT_NE(other_window, nullptr);

    const InterfaceClass hid = hid_interface_class();
    InterfaceClass keyboard_class = hid;
    keyboard_class[3] ^= 0x5A;
    const auto arrival = block(PATH, hid, true);
    const auto removal = block(upper(PATH), hid, false);
    const auto other_class = block(PATH, keyboard_class, true);

    // Before registration nothing is taken.
    win32_test::send_device_change(main_window, win32_test::arrival_code(), arrival.data());
    EXPECT_TRUE(changes.take_events().empty());
    ASSERT_TRUE(changes.register_window(main_window));
    EXPECT_TRUE(changes.registered());

    win32_test::send_device_change(main_window, win32_test::arrival_code(), arrival.data());
    win32_test::send_device_change(main_window, win32_test::arrival_code(), other_class.data());
    win32_test::send_device_change(main_window, 0x0007, nullptr);  // DBT_DEVNODES_CHANGED
    win32_test::send_device_change(other_window, win32_test::removal_code(), removal.data());
    auto events = changes.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].arrival);
    EXPECT_EQ(events[0].path, PATH);
    EXPECT_TRUE(changes.take_events().empty());

    ManualClock clock;
    SimBus bus(clock);
    ASSERT_TRUE(bus.plug(PATH, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, std::make_shared<NullEndpoint>()));
    AcceptAllHost host;
    DeviceTable table(bus, host);
    auto deliver = [&](const std::vector<HotplugEvent>& list) {
        for (const HotplugEvent& e : list)
            table.on_device_change(change_of(e), e.path);
    };
    deliver(events);
    ASSERT_NE(table.device(0), nullptr);
    EXPECT_EQ(table.device(0)->path, PATH);
    EXPECT_EQ(table.connected(), 1);
    EXPECT_EQ(host.attached, std::vector<int>{0});

    win32_test::send_device_change(main_window, win32_test::removal_code(), removal.data());
    events = changes.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].arrival);
    deliver(events);
    EXPECT_EQ(table.device(0), nullptr);
    EXPECT_EQ(table.connected(), 0);
    EXPECT_EQ(host.detached, std::vector<int>{0});

    win32_test::destroy_window(other_window);
    win32_test::destroy_window(main_window);
}

std::string unique_title(const char* tag)
{
    return std::string("KT42R-test-") + tag + "-" + std::to_string(std::random_device{}());
}

// The first claim holds the session; a second one is refused, blanks its
// own application window, and asks the first to come forward through the
// handler set after the claim was made. Once the first is gone the next
// start is the first again.
TEST(InstanceClaim, SecondStartIsRefusedAndRaisesTheFirst)
{
    const std::string title = unique_title("claim");
    {
        InstanceClaim first(title);
        ASSERT_FALSE(first.second_start());
        ASSERT_NE(first.application_window(), nullptr);
        int raised = 0;
        first.set_on_raise([&] { ++raised; });
        {
            InstanceClaim second(title);
            EXPECT_TRUE(second.second_start());
            EXPECT_EQ(win32_test::window_text(second.application_window()), "");
        }
        EXPECT_GE(raised, 1);
        EXPECT_EQ(win32_test::window_text(first.application_window()), title);
        EXPECT_FALSE(win32_test::is_visible(first.application_window()));
    }
    InstanceClaim again(title);
    EXPECT_FALSE(again.second_start());
}

}  // namespace
}  // namespace kt42r
