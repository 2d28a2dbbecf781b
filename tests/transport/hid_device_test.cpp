/*
 * Tests the report layer that carries messages over fixed-size HID reports on the simulated bus.
 * The fixture opens a RecordingEndpoint as device sim:0. The endpoint keeps every output report
 * and returns queued input reports, so send_message, poll_receive, receive_callback, send_callback
 * and read_report can be checked against what it saw. Each report holds two fixed bytes, the
 * message's report count, a 1-based report number k, a payload length, and up to 60 payload bytes
 * from offset 5. Incoming reports are checked before their payload is placed at (k-1)*60 in the
 * receive buffer. Further tests check device search by ids and that each machine product id has a
 * udev rule.
 */
#include "platform/hid_sim/sim_bus.h"
#include "transport/hid_device.h"
#include "util/file_io.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace kt42r {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A device side that records the reports written and returns queued ones.
struct RecordingEndpoint : SimEndpoint {
    std::vector<HidReport> written;
    SimReportQueue input;
    void on_output_report(const HidReport& r) override { written.push_back(r); }
    bool next_input_report(HidReport& out, std::uint32_t now) override
    {
        return input.pop_due(out, now);
    }
    // Queues one input report. n is the report count, k is this report's number, stored as a
    // signed byte so tests can send negative values, and count is the payload length. Every byte
    // from offset 5 is set to fill. The report is due at time 0, so the next poll sees it.
    void push(std::uint8_t n, std::int8_t k, std::uint8_t count, std::uint8_t fill)
    {
        HidReport r{};
        r[2] = n;
        r[3] = static_cast<std::uint8_t>(k);
        r[4] = count;
        for (std::size_t i = 5; i < r.size(); ++i)
            r[i] = fill;
        input.push(r, 0);
    }
};

class HidDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        endpoint = std::make_shared<RecordingEndpoint>();
        bus.plug("sim:0", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, endpoint);
        ASSERT_TRUE(open_device_path(bus, device, "sim:0", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1));
    }
    ManualClock clock;
    SimBus bus{clock};
    std::shared_ptr<RecordingEndpoint> endpoint;
    HidDevice device;
};

// A message is cut into 60-byte payloads. A length that is an exact multiple of 60 ends with an
// empty report (60 gives 60,0 and 120 gives 60,60,0), while 130 gives 60,60,10 and 5 gives a
// single report.
TEST_F(HidDeviceTest, MessagesAreCutIntoReports)
{
    struct Case {
        std::size_t length;
        std::vector<int> counts;
    };
    const Case cases[] = {{60, {60, 0}}, {130, {60, 60, 10}}, {120, {60, 60, 0}}, {5, {5}}};
    for (const auto& c : cases) {
        endpoint->written.clear();
        Bytes message(c.length);
        // Distinct byte values let the joined payloads show that order and position are kept.
        std::iota(message.begin(), message.end(), std::uint8_t{0});
        send_message(device, message.size(), message.data());
        ASSERT_EQ(endpoint->written.size(), c.counts.size()) << c.length;
        Bytes joined;
        for (std::size_t k = 0; k < c.counts.size(); ++k) {
            const HidReport& r = endpoint->written[k];
            EXPECT_EQ(r[0], 0);
            EXPECT_EQ(r[1], 0x43);
            // Byte 2 is the total report count, byte 3 the 1-based report number, byte 4 this
            // report's payload length.
            EXPECT_EQ(r[2], c.counts.size());
            EXPECT_EQ(r[3], k + 1);
            EXPECT_EQ(r[4], c.counts[k]);
            joined.insert(joined.end(), r.begin() + 5, r.begin() + 5 + c.counts[k]);
        }
        EXPECT_EQ(joined, message);
    }
}

// A 127-byte message (60+60+7) arrives in three reports. receive_idle stays 1 while only two are
// in and becomes 0 once all three are. A second, 5-byte message is appended at offset 127, making
// 132. Taking returns all 132 bytes and sets receive_idle back to 1, and a second take finds
// nothing.
TEST_F(HidDeviceTest, ReportsAreGatheredAndAppended)
{
    endpoint->push(3, 1, 60, 0xA1);
    endpoint->push(3, 2, 60, 0xA2);
    poll_receive(device);
    EXPECT_EQ(device.receive_idle, 1);
    endpoint->push(3, 3, 7, 0xA3);
    poll_receive(device);
    EXPECT_EQ(device.pending_length, 127);
    EXPECT_EQ(device.receive_idle, 0);

    // A second message completes before the first is taken: appended.
    endpoint->push(1, 1, 5, 0xB1);
    poll_receive(device);
    EXPECT_EQ(device.pending_length, 132);

    Bytes taken(REPLY_BUFFER_SIZE);
    int length = 0;
    ASSERT_TRUE(receive_callback(device, length, taken.data()));
    EXPECT_EQ(length, 132);
    EXPECT_EQ(taken[0], 0xA1);
    EXPECT_EQ(taken[60], 0xA2);
    EXPECT_EQ(taken[126], 0xA3);
    EXPECT_EQ(taken[127], 0xB1);
    EXPECT_EQ(device.receive_idle, 1);
    EXPECT_FALSE(receive_callback(device, length, taken.data()));
}

// Report numbers and counts come from the device: none may move data
// outside the receive buffer.
TEST_F(HidDeviceTest, UnsafeReportsAreDropped)
{
    endpoint->push(1, 0, 10, 0xEE);      // k = 0
    endpoint->push(1, -3, 10, 0xEE);     // k negative as a signed byte
    endpoint->push(1, 1, 61, 0xEE);      // more than 60 bytes
    endpoint->push(200, 200, 60, 0xEE);  // (k - 1) * 60 past 8192
    poll_receive(device);
    // Each of the four malformed reports is counted as dropped, and none adds to pending_length.
    EXPECT_EQ(device.dropped_reports, 4u);
    EXPECT_EQ(device.pending_length, 0);
    EXPECT_EQ(device.receive_idle, 1);

    // A pile of untaken messages cannot grow past the buffer either.
    for (int i = 0; i < 200; ++i)
        endpoint->push(1, 1, 60, 0x11);
    for (int i = 0; i < 200; ++i)
        poll_receive(device);
    EXPECT_LE(device.pending_length, static_cast<std::int32_t>(RECEIVE_BUFFER_SIZE));
    EXPECT_GT(device.dropped_reports, 4u);
}

TEST_F(HidDeviceTest, SendingDropsUntakenBytes)
{
    endpoint->push(1, 1, 8, 0x55);
    poll_receive(device);
    ASSERT_EQ(device.pending_length, 8);
    const std::uint8_t cmd[] = {0x40, 0x00, 0x02, 0x41, 0x83};
    // Sending clears the 8 pending bytes and sets awaiting_reply.
    send_callback(device, sizeof cmd, cmd);
    EXPECT_EQ(device.awaiting_reply, 1);
    EXPECT_EQ(device.pending_length, 0);
    Bytes taken(REPLY_BUFFER_SIZE, 0);
    int length = 0;
    // The earlier reply must not come back as the answer to the new command.
    EXPECT_FALSE(receive_callback(device, length, taken.data()));
}

// read_report on an unplugged device fails and sets gone, the flag the device table tests read on
// entries.
TEST_F(HidDeviceTest, UnplugIsSeenByRead)
{
    bus.unplug("sim:0");
    std::uint8_t report[HID_REPORT_SIZE];
    EXPECT_FALSE(read_report(device, report));
    EXPECT_TRUE(device.gone);
}

// find_next_device uses the index carried between calls to move through the devices that match one
// vendor and product pair, and returns false when none is left. Searching the first product id and
// then the second opens a, c, then b, and never the mouse. open_device_path refuses a path whose
// ids differ and leaves opened at 0.
TEST(HidDeviceSearch, SuccessiveSearchesOpenEveryMatchingDevice)
{
    ManualClock clock;
    SimBus bus(clock);
    auto ep = std::make_shared<RecordingEndpoint>();
    bus.plug("mouse", 0x046D, 0xC077, ep);
    bus.plug("a", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, ep);
    bus.plug("b", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_2, ep);
    bus.plug("c", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, ep);

    std::vector<std::string> opened;
    for (std::uint16_t pid : {MACHINE_PRODUCT_ID_1, MACHINE_PRODUCT_ID_2}) {
        std::uint8_t index = 0;
        for (;;) {
            HidDevice d;
            if (!find_next_device(bus, d, MACHINE_VENDOR_ID, pid, index))
                break;
            opened.push_back(d.path);
        }
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"a", "c", "b"}));

    HidDevice wrong;
    EXPECT_FALSE(open_device_path(bus, wrong, "mouse", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1));
    EXPECT_EQ(wrong.opened, 0);
}

// A product id the monitor searches for without its udev rule could not
// be opened by the user at the seat on Linux.
TEST(MachineUsbIds, EveryProductIdHasItsUdevRule)
{
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_whole_file(std::string(KT42R_TEST_DATA) + "/../../packaging/linux/70-kt42r.rules",
                                bytes, 64 * 1024));
    const std::string rules(bytes.begin(), bytes.end());
    // For each product id, builds the exact rule line with ids as four lowercase hex digits and
    // looks for it in the packaging rules file, which is read with a 64 KiB limit.
    for (std::uint16_t pid : MACHINE_PRODUCT_IDS) {
        const std::string rule =
            strprintf("ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"",
                      MACHINE_VENDOR_ID, pid);
        EXPECT_NE(rules.find(rule), std::string::npos) << rule;
    }
}

}  // namespace
}  // namespace kt42r
