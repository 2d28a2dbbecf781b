// Recovery from every fault the virtual machine injects: whatever is
// damaged, lost, late or cut off by an unplug, the machine is identified
// right and every log record is stored once, in order.
#include "link_rig.h"

#include "sim/sim_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kt42r {
namespace {

TEST(Faults, RecoveryFromDrawnFaults)
{
    struct Case {
        const char* name;
        double faults, losses, late;
        std::vector<SimFault> kinds;
        const char* text;
        bool input_poll = true;
    };
    const Case cases[] = {
        {"damaged", 0.15, 0, 0, {SimFault::BadCrc, SimFault::WrongLength, SimFault::BadStart},
         "[Wrong CRC32]"},
        {"lost", 0, 0.08, 0, {SimFault::Lost}, "[Cmd Time Out]"},
        {"late", 0, 0, 0.04, {SimFault::Late}, "[Stale Reply]"},
        {"late, no input poll", 0, 0, 0.04, {SimFault::Late}, "[Cmd Time Out]", false},
        {"all", 0.1, 0.04, 0.02, {SimFault::BadCrc, SimFault::Lost, SimFault::Late}, "[Wrong Data come in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        rig.drop_stale_replies = c.input_poll;
        SimSettings s = duplicator(8, 60);
        s.runs = 2;
        s.faults = c.faults;
        s.losses = c.losses;
        s.late = c.late;
        s.seed = 7;
        rig.plug(s);
        ASSERT_TRUE(rig.identify(120000));
        EXPECT_EQ(rig.info.machine_id(), "QX01");
        EXPECT_EQ(rig.info.maxDeviceQty(), 8u);
        EXPECT_EQ(rig.info.nickName(), "Bench 3");
        EXPECT_EQ(rig.link.board_count(), 1u);
        // Two runs of the machine's own panel add eight records each.
        ASSERT_TRUE(rig.run_until(
            [&] { return rig.vm->work().runs_done() == 2 && rig.stored.size() == 76; }, 1800000))
            << rig.stored.size() << " records, " << rig.vm->work().runs_done() << " runs";
        rig.run_for(3000);
        rig.expect_log_complete(0, 76);
        // Every port block holds the ports it says (the machine puts the port
        // number at the start of each drive record).
        int blocks = 0, misplaced = 0;
        for (const auto& e : rig.events) {
            if (e.code != LINK_EVENT_PORT_RECORDS)
                continue;
            ++blocks;
            for (std::uint32_t i = 0; i < e.block.count; ++i)
                misplaced += read_u64_be(e.bytes.data() + i * e.block.step() + e.block.status_size) !=
                             e.block.first_port + i + 1;
        }
        EXPECT_GT(blocks, 5);
        // Without the input poll a reply that came after its time-out
        // answers the next request: the log is kept right by its record
        // numbers, but port blocks then carry the ports of the request
        // before.
        if (c.input_poll) {
            EXPECT_EQ(misplaced, 0);
        }
        for (SimFault k : c.kinds)
            EXPECT_GT(rig.vm->fault_count(k), 0u) << static_cast<int>(k);
        EXPECT_TRUE(rig.has_text(c.text));
        EXPECT_EQ(rig.vm->clock_text(), rig.link.clockText());
    }
}

// A late answer to an earlier log request arrives after the request was
// made again. With the host's input poll the link drops it before its next
// send; without it, the answer reaches the next request and is refused
// there, not stored as the next record.
TEST(Faults, LateLogRecordIsNotStoredOutOfTurn)
{
    for (bool input_poll : {true, false}) {
        SCOPED_TRACE(input_poll ? "input poll" : "no input poll");
        LinkRig rig;
        rig.drop_stale_replies = input_poll;
        auto vm = std::make_shared<SimMachine>(rig.clock, duplicator(4, 12));
        vm->script_fault(0x80, 3, SimFault::Late);  // the reply to record 2
        rig.plug(vm);
        ASSERT_TRUE(rig.identify());
        ASSERT_TRUE(rig.run_until([&] { return rig.stored.size() == 12; }, 30000));
        rig.run_for(3000);
        rig.expect_log_complete(0, 12);
        EXPECT_TRUE(rig.has_text("[Cmd Time Out] CMD: 40h 00h 06h 80h 00h 00h 00h 02h C8h"));
        EXPECT_EQ(rig.has_text("[Wrong LOG No] asked=3, got=2"), !input_poll);
        EXPECT_EQ(rig.has_text("[Stale Reply] dropped 264 bytes before CMD:\x80"), input_poll);
        // No stale log record was ever taken for a status block.
        for (const auto& e : rig.events) {
            if (e.code == LINK_EVENT_STATUS) {
                EXPECT_EQ(read_u32_be(e.bytes.data() + 24), 12u);
            }
        }
    }
}

// A machine that never gets the first data frame (lost on the way there).
class MissesFirstDataFrame : public SimMachine {
public:
    using SimMachine::SimMachine;

protected:
    std::vector<std::uint8_t> answer_data_frame(const std::vector<std::uint8_t>& frame) override
    {
        if (missed_++ == 0)
            return {};
        return SimMachine::answer_data_frame(frame);
    }

private:
    int missed_ = 0;
};

// The clock's data frame goes unanswered: the time-out repeats the
// preparing command, and its 0x41 brings the data frame again.
TEST(Faults, UnansweredDataFrameIsSentAgain)
{
    LinkRig rig;
    rig.plug(std::make_shared<MissesFirstDataFrame>(rig.clock, duplicator(4)));
    ASSERT_TRUE(rig.identify());
    ASSERT_TRUE(rig.run_until([&] { return rig.count(LINK_EVENT_CLOCK_SET) == 1; }, 10000));
    EXPECT_TRUE(rig.has_text("[Cmd Time Out] CMD: 40h 00h 03h 57h 0Ch A6h"));
    EXPECT_EQ(rig.vm->clock_text(), rig.link.clockText());
    std::vector<std::vector<std::uint8_t>> w = rig.payloads('W');
    EXPECT_EQ(std::count(w.begin(), w.end(), std::vector<std::uint8_t>{12}), 2);
    rig.run_for(1000);
    EXPECT_EQ(rig.count(LINK_EVENT_CLOCK_SET), 1);
}

// A machine that once answers a command with a reply that passes the frame
// check but is too short for its fields.
class ShortOnce : public SimMachine {
public:
    ShortOnce(Clock& clock, const SimSettings& s, std::uint8_t command, int sub, std::size_t keep)
        : SimMachine(clock, s), command_(command), sub_(sub), keep_(keep)
    {
    }

protected:
    std::vector<std::uint8_t> answer_command(std::uint8_t command,
                                             const std::vector<std::uint8_t>& payload) override
    {
        std::vector<std::uint8_t> r = SimMachine::answer_command(command, payload);
        if (done_ || command != command_ || (sub_ >= 0 && payload[0] != sub_))
            return r;
        done_ = true;
        bool crc32 = command == 'B' || command == 'D' || command == 'E' || command == 0x80;
        return build_reply_frame(r[3], r.data() + 4, keep_, crc32 ? ReplyCheck::Crc32 : ReplyCheck::None);
    }

private:
    std::uint8_t command_;
    int sub_;
    std::size_t keep_;
    bool done_ = false;
};

// Too short for the fields a step reads: damaged, asked again, never read.
TEST(Faults, ShortRepliesAreAskedAgain)
{
    struct Case {
        std::uint8_t command;
        int sub;
        std::size_t keep;  // data bytes the short reply keeps
        const char* text;
    };
    const Case cases[] = {
        {'a', -1, 100, "[Short Reply] CMD:a,cmd[4]=163,cmd[5]=0, length=104, need=260"},
        {'W', 1, 0, "[Short Reply] CMD:W,cmd[4]=1,cmd[5]=155, length=4, need=5"},
        {'W', 2, 3, "[Short Reply] CMD:W,cmd[4]=2,cmd[5]=156, length=7, need=9"},
        {'W', 3, 39, "[Short Reply] CMD:W,cmd[4]=3,cmd[5]=1, length=43, need=44"},
        {'W', 4, 20, "[Short Reply] CMD:W,cmd[4]=4,cmd[5]=158, length=24, need=60"},
        {'W', 22, 6, "[Short Reply] CMD:W,cmd[4]=22,cmd[5]=176, length=10, need=12"},
        {'B', -1, 20, "[Short Reply] CMD:B,cmd[4]=132,cmd[5]=0, length=28, need=36"},
        {'D', -1, 300, "[Short Reply] CMD:D,cmd[4]=0,cmd[5]=0, length=308, need=872"},
        {0x80, -1, 100, "[Short Reply] CMD:\x80,cmd[4]=0,cmd[5]=0, length=108, need=264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.sub);
        LinkRig rig;
        SimSettings s = duplicator(4, 6);
        s.runs = 1;
        s.info_block = c.command == 'a';
        rig.plug(std::make_shared<ShortOnce>(rig.clock, s, c.command, c.sub, c.keep));
        ASSERT_TRUE(rig.identify());
        ASSERT_TRUE(rig.run_until([&] { return rig.vm->work().runs_done() == 1 && rig.stored.size() == 10; },
                                  30000));
        EXPECT_TRUE(rig.has_text(c.text));
        EXPECT_EQ(rig.info.machine_id(), "QX01");
        EXPECT_EQ(rig.info.boardQty(), 1u);
        EXPECT_EQ(rig.info.nickName(), "Bench 3");
        EXPECT_TRUE(rig.has_text("01 BOARD-01,R2, [FPGA:1A01], 512MB, totalDeviceQty=8,8 Build[3001]"));
        EXPECT_EQ(rig.info.productNumber(), c.command == 'a' ? "PN-QX01" : "");
        rig.expect_log_complete(0, 10);
        for (const auto& e : rig.events) {
            if (e.code == LINK_EVENT_STATUS) {
                EXPECT_EQ(e.bytes[0], 1);  // every status block is a whole one
            }
        }
    }
}

// The machine goes in the middle of an exchange and comes back later with
// more records: the link is attached anew and takes up where it stopped.
TEST(Faults, UnplugMidExchangeAndPlugAgain)
{
    LinkRig rig;
    SimTimeline timeline(rig.bus, rig.clock, rig.clock.tick_ms());
    SimSettings first = duplicator(8, 300);
    first.unplug = 3.5;
    SimSettings second = duplicator(8, 320);
    second.plug = 5;
    timeline.add(first);
    timeline.add(second);
    ASSERT_TRUE(timeline.update());
    rig.attach_to(timeline.entries()[0]->machine, "sim:QX01");
    ASSERT_TRUE(rig.identify());
    ASSERT_TRUE(rig.run_until(
        [&] {
            timeline.update();
            return rig.device.gone;
        },
        5000));
    std::size_t before = rig.stored.size();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, 300u);
    EXPECT_EQ(timeline.entries()[0]->state, SimTimeline::State::Gone);
    // The last command went out and was never answered.
    EXPECT_EQ(rig.vm->received().back().command, 0x80);
    rig.link.detach();
    EXPECT_EQ(rig.texts.back(), "Device disconnect ! ");

    ASSERT_TRUE(rig.run_until([&] { return timeline.update(); }, 3000));
    rig.attach_to(timeline.entries()[1]->machine, "sim:QX01");
    ASSERT_TRUE(rig.identify());
    ASSERT_TRUE(rig.run_until([&] { return rig.stored.size() == 320; }, 30000));
    rig.run_for(2000);
    rig.expect_log_complete(0, 320);
}

}  // namespace
}  // namespace kt42r
