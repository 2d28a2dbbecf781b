// The HID backend on the system's own HID stack. No machine is attached
// where these run; other HID interfaces usually are (wine lists a virtual
// mouse and keyboard), and the backend is checked on whichever it finds.
#include "platform/hid_win32/hid_win32.h"
#include "transport/hid_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>

namespace kt42r {
namespace {

// {4D1E55B2-F16F-11CF-88CB-001111000030}, the HID class.
const InterfaceClass HID_CLASS = {0xB2, 0x55, 0x1E, 0x4D, 0x6F, 0xF1, 0xCF, 0x11,
                                  0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first interface that opens for reading and writing, if any.
struct Openable {
    HidInterfaceInfo info;
    std::unique_ptr<HidConnection> connection;
};

Openable first_openable(HidWin32Backend& backend)
{
    for (const auto& info : backend.list_interfaces())
        if (auto c = backend.open(info.path))
            return {info, std::move(c)};
    return {};
}

TEST(HidWin32, EnumeratesInterfacesAndFindsNoMachine)
{
    EXPECT_EQ(hid_interface_class(), HID_CLASS);
    HidWin32Backend backend;
    const auto interfaces = backend.list_interfaces();
    for (const auto& i : interfaces) {
        EXPECT_EQ(i.path.rfind("\\\\?\\", 0), 0u) << i.path;
        EXPECT_TRUE(lower(i.path).ends_with("#{4d1e55b2-f16f-11cf-88cb-001111000030}")) << i.path;
        EXPECT_NE(i.vendor_id, MACHINE_VENDOR_ID) << i.path;
    }
    for (std::uint16_t pid : {MACHINE_PRODUCT_ID_1, MACHINE_PRODUCT_ID_2}) {
        HidDevice device;
        std::uint8_t index = 0;
        EXPECT_EQ(find_next_device(backend, device, MACHINE_VENDOR_ID, pid, index), 0);
        EXPECT_FALSE(device.opened);
        EXPECT_EQ(index, interfaces.size()) << "every interface is examined once";
    }
}

// The search matches by the ids HidD_GetAttributes reads: searching for an
// interface's own ids opens it, at its place in the enumeration.
TEST(HidWin32, FindsAnInterfaceByItsIds)
{
    HidWin32Backend backend;
    const auto interfaces = backend.list_interfaces();
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [&](const HidInterfaceInfo& i) { return backend.open(i.path) != nullptr; });
    if (it == interfaces.end())
        GTEST_SKIP() << "no HID interface opens for reading and writing here";
    HidDevice device;
    std::uint8_t index = 0;
    ASSERT_EQ(find_next_device(backend, device, it->vendor_id, it->product_id, index), 1);
    EXPECT_EQ(device.path, it->path);
    EXPECT_EQ(index, (it - interfaces.begin()) + 1);

    HidDevice by_path;
    EXPECT_TRUE(open_device_path(backend, by_path, it->path, it->vendor_id, it->product_id));
    HidDevice wrong_ids;
    EXPECT_FALSE(open_device_path(backend, wrong_ids, it->path, MACHINE_VENDOR_ID, it->product_id));
    EXPECT_FALSE(wrong_ids.opened);
    close_device(device);
    close_device(by_path);
}

TEST(HidWin32, ConnectionReadsWithoutWaitingAndSetsInputBuffers)
{
    HidWin32Backend backend;
    Openable o = first_openable(backend);
    if (!o.connection)
        GTEST_SKIP() << "no HID interface opens for reading and writing here";
    HidConnection& c = *o.connection;

    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    ASSERT_TRUE(c.get_attributes(vid, pid));
    EXPECT_EQ(vid, o.info.vendor_id);
    EXPECT_EQ(pid, o.info.product_id);
    EXPECT_GT(report_lengths(c).input, 0) << "HidP_GetCaps read the report lengths";

    // Each count is read back from the driver; one it refuses leaves the
    // last one in force.
    struct Case {
        int asked;
        int in_force;
    };
    for (const Case& k : {Case{512, 512}, Case{64, 64}, Case{192, 192}, Case{0, 192}})
        EXPECT_EQ(c.set_input_buffers(k.asked), k.in_force) << k.asked;

    // Nobody types on this keyboard: every read finds nothing, at once, and
    // leaves no read pending (the next one could not start otherwise).
    std::uint8_t report[HID_REPORT_SIZE];
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(c.read(report), HidReadResult::Nothing) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// Through the transport: a device without output reports refuses the
// 65-byte write, and polling an idle device finds nothing and does not
// take it for unplugged.
TEST(HidWin32, TransportOverAnIdleDevice)
{
    HidWin32Backend backend;
    Openable o = first_openable(backend);
    if (!o.connection)
        GTEST_SKIP() << "no HID interface opens for reading and writing here";
    const bool has_output = report_lengths(*o.connection).output > 0;
    o.connection.reset();

    HidDevice device;
    ASSERT_TRUE(open_device_path(backend, device, o.info.path, o.info.vendor_id, o.info.product_id));
    if (!has_output) {
        const std::uint8_t byte = 0x52;
        EXPECT_FALSE(send_raw_report(device, 1, &byte));
    }
    for (int i = 0; i < 10; ++i)
        poll_receive(device);
    EXPECT_EQ(device.receive_idle, 1);
    EXPECT_EQ(device.pending_length, 0);
    EXPECT_FALSE(device.gone);
    close_device(device);
    EXPECT_FALSE(device.opened);
}

}  // namespace
}  // namespace kt42r
