#include "platform/hid_sim/sim_bus.h"
#include "platform/device_broadcast.h"
#include "platform/device_path.h"
#include "transport/device_table.h"
#include "tests/transport/device_table_fixtures.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kt42r {
namespace {

using test::AcceptAllHost;
using test::NullEndpoint;

// {4D1E55B2-F16F-11CF-88CB-001111000030} in its memory layout.
const InterfaceClass HID_CLASS = {0xB2, 0x55, 0x1E, 0x4D, 0x6F, 0xF1, 0xCF, 0x11,
                                  0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};
const char* const PATH =
    "\\\\?\\hid#vid_2509&pid_2001#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A block as the system builds it: header, then the name in 8-bit or
// 16-bit characters with its terminating zero, then extra bytes the block
// may carry behind the name.
std::vector<std::uint8_t> block(const std::string& name, bool wide, std::uint32_t type = 5,
                                const InterfaceClass& cls = HID_CLASS, const std::string& tail = "")
{
    std::vector<std::uint8_t> b(BROADCAST_HEADER_SIZE, 0);
    write_u32_le(b.data() + 4, type);
    std::memcpy(b.data() + 12, cls.data(), cls.size());
    for (char c : name + '\0' + tail) {
        b.push_back(static_cast<std::uint8_t>(c));
        if (wide)
            b.push_back(0);
    }
    write_u32_le(b.data(), static_cast<std::uint32_t>(b.size()));
    return b;
}

TEST(DeviceBroadcast, PathFromNarrowAndWideNames)
{
    const std::string long_name(500, 'x');
    struct Case {
        const char* what;
        std::string name;
        bool wide;
        std::string tail;
        std::string path;
    };
    const Case cases[] = {
        {"8-bit", PATH, false, "", PATH},
        {"16-bit", PATH, true, "", PATH},
        {"ends at the first }", "ab}cd}", false, "", "ab}"},
        {"bytes behind the terminator are kept until }", "abc", false, "de}fg", "abcde}"},
        {"16-bit, bytes behind the terminator", "abc", true, "de}fg", "abcde}"},
        {"no } at all: the whole field", "abc", false, "", "abc"},
        {"8-bit name cut at 400 bytes", long_name, false, "", std::string(400, 'x')},
        {"16-bit name cut at 400 bytes", long_name, true, "", std::string(200, 'x')},
        {"empty name", "", true, "", ""},
    };
    for (const auto& c : cases) {
        auto b = block(c.name, c.wide, 5, HID_CLASS, c.tail);
        std::string path = "stale";
        ASSERT_TRUE(device_interface_path(b.data(), b.size(), HID_CLASS, path)) << c.what;
        EXPECT_EQ(path, c.path) << c.what;
    }
}

TEST(DeviceBroadcast, RejectsOtherBlocksAndSizes)
{
    InterfaceClass other = HID_CLASS;
    other[15] ^= 1;
    auto hid = block(PATH, true);
    auto volume = block(PATH, true, 2);   // a volume block, not an interface
    auto keyboard = block(PATH, true, 5, other);
    auto header_only = block("", false);
    write_u32_le(header_only.data(), BROADCAST_HEADER_SIZE - 1);
    std::string path;
    EXPECT_FALSE(device_interface_path(volume.data(), volume.size(), HID_CLASS, path));
    EXPECT_FALSE(device_interface_path(keyboard.data(), keyboard.size(), HID_CLASS, path));
    // The declared size must fit what may be read, and hold the header.
    EXPECT_FALSE(device_interface_path(hid.data(), hid.size() - 1, HID_CLASS, path));
    EXPECT_FALSE(device_interface_path(header_only.data(), header_only.size(), HID_CLASS, path));
    EXPECT_FALSE(device_interface_path(hid.data(), BROADCAST_HEADER_SIZE - 1, HID_CLASS, path));
    EXPECT_FALSE(device_interface_path(nullptr, 0, HID_CLASS, path));
    EXPECT_TRUE(path.empty());
}

// A declared size shorter than the name limits the name: nothing past the
// block is read, even when the buffer goes on.
TEST(DeviceBroadcast, NameEndsWithTheDeclaredSize)
{
    auto b = block("abcdef}", false);
    write_u32_le(b.data(), BROADCAST_HEADER_SIZE + 3);
    std::string path;
    ASSERT_TRUE(device_interface_path(b.data(), b.size(), HID_CLASS, path));
    EXPECT_EQ(path, "abc");
}

// The whole road of a message: a 16-bit arrival opens the device under its
// 8-bit path, a 16-bit removal closes it again (in other letter case where
// the system treats paths so: Windows, whose messages these are).
TEST(DeviceBroadcast, WideMessagesArriveAndRemoveTheNarrowPath)
{
    ManualClock clock;
    SimBus bus{clock};
    AcceptAllHost host;
    DeviceTable table{bus, host};
    ASSERT_TRUE(bus.plug(PATH, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_2, std::make_shared<NullEndpoint>()));

    std::string path;
    auto arrival = block(PATH, true);
    ASSERT_TRUE(device_interface_path(arrival.data(), arrival.size(), HID_CLASS, path));
    table.on_device_change(DeviceChange::Arrival, path);
    ASSERT_NE(table.device(0), nullptr);
    EXPECT_EQ(table.device(0)->path, PATH);
    EXPECT_EQ(host.attached, std::vector<int>{0});

    std::string upper = PATH;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto removal = block(same_device_path(upper, PATH) ? upper : std::string(PATH), true);
    ASSERT_TRUE(device_interface_path(removal.data(), removal.size(), HID_CLASS, path));
    table.on_device_change(DeviceChange::Removal, path);
    EXPECT_EQ(table.device(0), nullptr);
    EXPECT_EQ(table.connected(), 0);
    EXPECT_EQ(host.detached, std::vector<int>{0});
}

}  // namespace
}  // namespace kt42r
