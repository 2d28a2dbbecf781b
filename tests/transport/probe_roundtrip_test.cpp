// The virtual machine answers 'A' over the report layer, as a probe sees it.
#include "protocol/frame.h"
#include "sim/virtual_machine.h"
#include "transport/hid_device.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

namespace kt42r {
namespace {

// Outcome of one probe: whether a valid reply came, how many 10 ms passes it took, the texts the
// channel reported, and the reply bytes.
struct Probe {
    bool valid = false;
    int passes = 0;
    std::vector<std::string> texts;
    std::vector<std::uint8_t> reply;
};

// Opens the device and sends a one-byte raw report. It then sends 'A' through a FrameChannel bound
// to the device's receive and send. Each pass advances the clock 10 ms and polls only while a
// reply is awaited, for at most 100 passes (1 s of simulated time), until the reply checks valid.
Probe run_probe(SimBus& bus, ManualClock& clock, const std::string& path)
{
    Probe p;
    HidDevice device;
    EXPECT_TRUE(open_device_path(bus, device, path, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1));
    const std::uint8_t raw[] = {'R'};
    send_raw_report(device, sizeof raw, raw);
    FrameChannel ch(clock, bind_receive(device), bind_send(device),
                    [&p](const std::string& t) { p.texts.push_back(t); });
    ch.send_command('A');
    while (p.passes < 100 && !p.valid) {
        ++p.passes;
        clock.advance(10);
        if (device.awaiting_reply)
            poll_receive(device);
        p.valid = ch.receive_reply() == FrameChannel::Reply::Valid;
    }
    if (p.valid)
        p.reply.assign(ch.reply(), ch.reply() + ch.reply_length());
    return p;
}

TEST(ProbeRoundTrip, IdentityComesBackChecked)
{
    ManualClock clock;
    SimBus bus(clock);
    SimIdentity id;
    id.model_name = "QX-ERASER-64";
    id.version = "v2.36.2";
    id.port_count = 64;
    id.device_type = '5';
    id.info_block = true;
    SimWireSettings wire;
    wire.reply_delay_ms = 40;
    auto vm = std::make_shared<VirtualMachine>(clock, id, wire);
    bus.plug("sim:1", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, vm);

    Probe p = run_probe(bus, clock, "sim:1");
    ASSERT_TRUE(p.valid);
    EXPECT_TRUE(p.texts.empty());
    EXPECT_GE(p.passes, 4);  // not before the 40 ms reply delay
    ASSERT_EQ(p.reply.size(), 48u);
    // Model name at offset 4 is read up to its terminator, version at 24 as exactly 7 bytes, port
    // count as big-endian 16 bits at 36, and device type at 38. Bit 0 of byte 45 follows
    // info_block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p.reply[4])), "QX-ERASER-64");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p.reply[24]), 7), "v2.36.2");
    EXPECT_EQ(read_u16_be(&p.reply[36]), 64);
    EXPECT_EQ(p.reply[38], '5');
    EXPECT_EQ(p.reply[45] & 1, 1);
    // The raw report sent before the channel is counted apart from framed commands, so only 'A'
    // appears in received.
    EXPECT_EQ(vm->raw_reports(), 1u);
    ASSERT_EQ(vm->received().size(), 1u);
    EXPECT_EQ(vm->received()[0].command, 'A');
}

// The channel prints the CRC failure once and sends 'A' again, so the machine sees two commands
// and the probe still ends valid.
TEST(ProbeRoundTrip, DamagedProbeReplyIsRejectedAndAskedAgain)
{
    ManualClock clock;
    SimBus bus(clock);
    SimWireSettings wire;
    wire.damage_probe_reply = true;
    auto vm = std::make_shared<VirtualMachine>(clock, SimIdentity{}, wire);
    bus.plug("sim:2", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, vm);
    Probe p = run_probe(bus, clock, "sim:2");
    // The first reply fails its CRC-16; the re-sent 'A' is answered intact.
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_NE(p.texts[0].find("[Wrong CRC16] CMD:A"), std::string::npos);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(vm->received().size(), 2u);
}

}  // namespace
}  // namespace kt42r
