// WM_DEVICECHANGE as a window receives it: the registration, and the
// decoding of the message into an arrival or removal of a HID interface.
#include "platform/hid_win32/device_notification.h"
#include "platform/hid_win32/hid_win32.h"
#include "tests/win32/win32_test_support.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kt42r {
namespace {

const char* const PATH =
    "\\\\?\\hid#vid_2509&pid_2002#7&2b3c4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A block of the given type and class whose name is in 16-bit characters
// (what a window of the system's Unicode API receives) or in 8-bit ones.
std::vector<std::uint8_t> block(std::uint32_t type, const InterfaceClass& cls, bool wide)
{
    std::vector<std::uint8_t> b(BROADCAST_HEADER_SIZE, 0);
    write_u32_le(b.data() + 4, type);
    std::memcpy(b.data() + 12, cls.data(), cls.size());
    // The loop pushes the character before testing it, so the terminating zero is written too, and
    // in the wide form as a two-byte zero.
    for (const char* p = PATH;; ++p) {
        b.push_back(static_cast<std::uint8_t>(*p));
        if (wide)
            b.push_back(0);
        if (!*p)
            break;
    }
    // The first field holds the size of the whole block, header and name with terminator, so it
    // can only be written once the name is appended.
    write_u32_le(b.data(), static_cast<std::uint32_t>(b.size()));
    return b;
}

// The message's data argument carries the block's address, so the vector must outlive every case
// that uses it.
std::intptr_t lparam(const std::vector<std::uint8_t>& b)
{
    return reinterpret_cast<std::intptr_t>(b.data());
}

TEST(DeviceNotification, RegistersAWindowForHidInterfaces)
{
    void* window = win32_test::create_window("KT42RNotifyTest", "notify", false);
    ASSERT_NE(window, nullptr);
    {
        // Registration is held only for this scope; leaving it ends the registration before the
        // window is destroyed.
        DeviceNotification notification(window);
        EXPECT_TRUE(notification.registered());
    }
    // Without a window nothing can be registered, and the object reports that rather than failing.
    DeviceNotification none(nullptr);
    EXPECT_FALSE(none.registered());
    win32_test::destroy_window(window);
}

TEST(DeviceNotification, MessagesOfHidInterfacesOnly)
{
    const unsigned wm = win32_test::device_change_message();
    const std::uintptr_t arrival = win32_test::arrival_code();
    const std::uintptr_t removal = win32_test::removal_code();
    InterfaceClass other = hid_interface_class();
    // Flipping one byte of the HID class gives a class that must not match, while the block stays
    // valid in every other field.
    other[0] ^= 0xFF;
    const auto hid_wide = block(BROADCAST_TYPE_DEVICE_INTERFACE, hid_interface_class(), true);
    const auto hid_narrow = block(BROADCAST_TYPE_DEVICE_INTERFACE, hid_interface_class(), false);
    const auto other_class = block(BROADCAST_TYPE_DEVICE_INTERFACE, other, true);
    // Type 2 is not BROADCAST_TYPE_DEVICE_INTERFACE, so the decoder must look at the type field
    // and not only at the class.
    const auto volume = block(2, hid_interface_class(), true);

    struct Case {
        const char* what;
        unsigned message;
        std::uintptr_t code;
        std::intptr_t data;
        bool taken;
        bool arrival;
    };
    // Only the first two cases are taken: the right message, an arrival or removal code, an
    // interface block and the HID class. Every other case changes exactly one of these.
    const Case cases[] = {
        {"arrival, 16-bit name", wm, arrival, lparam(hid_wide), true, true},
        {"removal, 8-bit name", wm, removal, lparam(hid_narrow), true, false},
        {"other interface class", wm, arrival, lparam(other_class), false, false},
        {"not an interface block", wm, removal, lparam(volume), false, false},
        {"DBT_DEVNODES_CHANGED", wm, 0x0007, 0, false, false},
        {"removal pending, not complete", wm, 0x8003, lparam(hid_wide), false, false},
        {"another message", wm + 1, arrival, lparam(hid_wide), false, false},
        {"no block", wm, arrival, 0, false, false},
    };
    for (const auto& c : cases) {
        HotplugEvent event;
        ASSERT_EQ(hid_device_change(c.message, c.code, c.data, event), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(event.path, PATH) << c.what;
            EXPECT_EQ(event.arrival, c.arrival) << c.what;
        }
        HotplugEvent from_msg;
        // The same message is decoded a second time through a native message structure, and must
        // give the same answer. When neither decoder takes it, both events keep their defaults and
        // still compare equal.
        ASSERT_EQ(win32_test::device_change_as_msg(c.message, c.code, c.data, from_msg), c.taken) << c.what;
        EXPECT_EQ(from_msg.path, event.path) << c.what;
        EXPECT_EQ(from_msg.arrival, event.arrival) << c.what;
    }
}

// The window of a program without windows: messages the system sends it
// come out of take_events in order, once.
TEST(DeviceNotification, MessageOnlyWindowCollectsEvents)
{
    DeviceChangeWindow window;
    ASSERT_TRUE(window.ok());
    InterfaceClass other = hid_interface_class();
    other[0] ^= 0xFF;
    const auto hid = block(BROADCAST_TYPE_DEVICE_INTERFACE, hid_interface_class(), true);
    const auto keyboard = block(BROADCAST_TYPE_DEVICE_INTERFACE, other, true);

    // The keyboard-class arrival in the middle is dropped, so the two events left are the HID
    // arrival and then the HID removal, in the order they were sent.
    win32_test::send_device_change(window.handle(), win32_test::arrival_code(), hid.data());
    win32_test::send_device_change(window.handle(), win32_test::arrival_code(), keyboard.data());
    win32_test::send_device_change(window.handle(), win32_test::removal_code(), hid.data());
    const auto events = window.take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].arrival);
    EXPECT_FALSE(events[1].arrival);
    EXPECT_EQ(events[0].path, PATH);
    EXPECT_EQ(events[1].path, PATH);
    // A second take finds nothing, so each event comes out only once.
    EXPECT_TRUE(window.take_events().empty());
}

}  // namespace
}  // namespace kt42r
