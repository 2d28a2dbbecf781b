// The probe's one question: accepted, refused and timed-out answers.
#include "protocol/probe_link.h"
#include "sim/sim_machine.h"
#include "transport/hid_device.h"

#include <gtest/gtest.h>

#include <functional>

namespace kt42r {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A machine whose answer to 'A' the test writes.
class ScriptedMachine : public VirtualMachine {
public:
    // The base machine is built with a default SimIdentity; only the reply to 'A' is left to the
    // test's function.
    ScriptedMachine(Clock& clock, std::function<Bytes(const Bytes& summary)> answer)
        : VirtualMachine(clock, SimIdentity{}), answer_(std::move(answer))
    {
    }

protected:
    // The base machine builds its normal reply first, so the scripted function receives the
    // genuine probe summary and can edit it; replies to every other command pass through
    // unchanged.
    Bytes answer_command(std::uint8_t command, const Bytes& payload) override
    {
        Bytes summary = VirtualMachine::answer_command(command, payload);
        return command == 'A' ? answer_(summary) : summary;
    }

private:
    std::function<Bytes(const Bytes&)> answer_;
};

// Collected by probe(): the query's result and reply, every text the link reports, and how many
// times the wait callback ran.
struct ProbeResult {
    bool accepted = false;
    Bytes reply;
    std::vector<std::string> texts;
    // Milliseconds of ManualClock time between just before and just after the query.
    std::uint32_t elapsed = 0;
    // Calls of the wait callback, each of which advances the clock by 10 ms.
    int pumps = 0;
    std::size_t asked = 0;  // 'A' commands the machine received
};

// Plugs the machine on a fresh bus, opens it and sends one raw 'R' report before the link is
// attached. After the query it checks that this was the only raw report the machine received.
ProbeResult probe(ManualClock& clock, std::shared_ptr<VirtualMachine> vm)
{
    SimBus bus(clock);
    bus.plug("sim:probe", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, vm);
    HidDevice device;
    EXPECT_TRUE(open_device_path(bus, device, "sim:probe", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1));
    const std::uint8_t raw[] = {'R'};
    send_raw_report(device, sizeof raw, raw);

    ProbeResult r;
    ProbeLink link(clock);
    // The poll callback reads only while the device is waiting for a reply, so idle pumps do not
    // touch the bus.
    link.attach([&device] { if (device.awaiting_reply) poll_receive(device); },
                bind_receive(device), bind_send(device),
                [&r](const std::string& t) { r.texts.push_back(t); });
    std::uint32_t start = clock.tick_ms();
    // The pump lambda is the only thing that moves the ManualClock during the query, so elapsed is
    // always a multiple of 10 ms.
    r.accepted = link.query('A', r.reply, PROBE_TIMEOUT_MS, [&] {
        clock.advance(10);
        ++r.pumps;
    });
    r.elapsed = clock.tick_ms() - start;
    // Adding the comparison counts the 'A' commands: true adds one, false adds zero.
    for (const auto& c : vm->received())
        r.asked += c.command == 'A';
    EXPECT_EQ(vm->raw_reports(), 1u);
    return r;
}

// Rebuilds the frame around the same data bytes with the given answer and a fresh CRC16. The data
// bytes are those after the first four and before the last two. The check therefore stays valid
// and only the answer differs.
Bytes with_answer_byte(Bytes summary, std::uint8_t answer)
{
    summary[3] = answer;
    Bytes data(summary.begin() + 4, summary.end() - 2);
    return build_reply_frame(answer, data.data(), data.size(), ReplyCheck::Crc16);
}

TEST(ProbeLink, AnswersAcceptedAndRefused)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<VirtualMachine>(ManualClock&)> machine;
        bool accepted;
        std::size_t asked;       // a refused reply is answered by one re-send
        const char* text;        // the second text, after "Device connect ! "
    };
    auto settings = [](SimKind kind) {
        SimSettings s;
        s.kind = kind;
        return s;
    };
    const Case cases[] = {
        {"eraser", [&](ManualClock& c) { return std::make_shared<SimMachine>(c, settings(SimKind::Eraser)); },
         true, 1, nullptr},
        {"faults start after the probe",
         [&](ManualClock& c) {
             SimSettings s = settings(SimKind::Duplicator);
             s.faults = 1;
             return std::make_shared<SimMachine>(c, s);
         },
         true, 1, nullptr},
        {"damaged probe reply",
         [&](ManualClock& c) {
             SimSettings s = settings(SimKind::Duplicator);
             s.damage_probe = true;
             return std::make_shared<SimMachine>(c, s);
         },
         false, 2, " [Wrong CRC16] CMD:A,cmd[4]=131,cmd[5]=0, length=48, CRC16="},
        {"answer byte 1",
         [](ManualClock& c) {
             return std::make_shared<ScriptedMachine>(c, [](const Bytes& s) { return with_answer_byte(s, 1); });
         },
         false, 2, nullptr},
        {"summary too short",
         [](ManualClock& c) {
             return std::make_shared<ScriptedMachine>(c, [](const Bytes& s) {
                 // This keeps 30 data bytes, which the link reports as length=36 against the
                 // need=46 shown in the expected text.
                 Bytes data(s.begin() + 4, s.begin() + 34);
                 return build_reply_frame(0, data.data(), data.size(), ReplyCheck::Crc16);
             });
         },
         false, 2, " [Short Reply] CMD:A,cmd[4]=131,cmd[5]=0, length=36, need=46\r\n"},
        {"wrong start byte",
         [](ManualClock& c) {
             return std::make_shared<ScriptedMachine>(c, [](Bytes s) {
                 // The reply is otherwise untouched; the dumped bytes in the expected text start
                 // with this 24h.
                 s[0] = 0x24;
                 return s;
             });
         },
         false, 2, " [Wrong Data come in]  24h 00h 2Dh 00h"},
    };
    // Each case gets its own clock and machine, so elapsed time and received commands never carry
    // over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto vm = c.machine(clock);
        ProbeResult r = probe(clock, vm);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(r.asked, c.asked);
        // This holds even with the re-send, far inside the probe timeout.
        EXPECT_LT(r.elapsed, 200u);
        ASSERT_GE(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0], "Device connect ! ");
        if (c.text) {
            ASSERT_EQ(r.texts.size(), 2u);
            EXPECT_NE(r.texts[1].find(c.text), std::string::npos) << r.texts[1];
        } else {
            EXPECT_EQ(r.texts.size(), 1u);
        }
        if (c.accepted) {
            // An accepted reply is 48 bytes, and byte 38 carries the device type from the
            // machine's identity.
            ASSERT_EQ(r.reply.size(), 48u);
            EXPECT_EQ(r.reply[38], vm->identity().device_type);
        }
    }
}

TEST(ProbeLink, TenSecondLimit)
{
    struct Case {
        std::uint32_t delay_ms;
        bool accepted;
    };
    // Delays of 9900 ms and 10500 ms fall on either side of the ten-second limit.
    for (const Case c : {Case{9900, true}, Case{10500, false}}) {
        SCOPED_TRACE(c.delay_ms);
        ManualClock clock;
        SimIdentity id;
        id.device_type = '4';  // the probe answers any type; the caller decides
        // A plain VirtualMachine whose reply is held back by delay_ms of clock time.
        auto vm = std::make_shared<VirtualMachine>(clock, id, SimWireSettings{c.delay_ms});
        ProbeResult r = probe(clock, vm);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(r.asked, 1u);
        // Each pump advances 10 ms, so for example 10010 ms of waiting means 1001 pumps.
        EXPECT_EQ(r.pumps, static_cast<int>(r.elapsed / 10));
        if (c.accepted) {
            EXPECT_EQ(r.reply[38], '4');
            EXPECT_GE(r.elapsed, 9900u);
            continue;
        }
        // The wait stops at the first 10 ms step past 10000.
        EXPECT_EQ(r.elapsed, 10010u);  // more than 10000 ms, measured from the send
        ASSERT_EQ(r.texts.size(), 2u);
        // The timeout text dumps the bytes of the command that was sent and how many reply bytes
        // arrived.
        EXPECT_EQ(r.texts[1], " [Cmd Time Out] CMD: 40h 00h 02h 41h 83h, already get 0 bytes\r\n");
    }
}

}  // namespace
}  // namespace kt42r
