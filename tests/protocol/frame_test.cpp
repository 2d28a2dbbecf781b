/*
 * Checks the frame builders byte for byte, then drives FrameChannel through a fake transport and a
 * manual clock. FakeTransport's read callback hands out queued replies one per call, and its write
 * callback records every frame sent. A test calls send_command, queues a reply, and then looks at
 * what receive_reply returns, the texts the channel logged and what it sent again. The reply check
 * the channel expects follows from the command last sent, and a bad reply or a wait of more than
 * 6000 ms sends that command again.
 */
#include "protocol/crc.h"
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include "util/text.h"

#include <deque>
#include <vector>

namespace kt42r {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The length after 0x40 is two bytes, most significant first, and counts the command, the payload
// and one check byte; 'W' with one payload byte gives 3.
TEST(Frame, CommandFrameLayouts)
{
    struct Case {
        std::uint8_t command;
        Bytes payload;
        Bytes frame;
    };
    const Case cases[] = {
        {'A', {}, {0x40, 0x00, 0x02, 0x41, 0x83}},
        {'W', {0x01}, {0x40, 0x00, 0x03, 0x57, 0x01, 0x9B}},
        {0x80, {0x00, 0x00, 0x00, 0x07}, {0x40, 0x00, 0x06, 0x80, 0x00, 0x00, 0x00, 0x07, 0xCD}},
    };
    for (const auto& c : cases) {
        std::uint8_t out[COMMAND_BUFFER_SIZE];
        std::size_t n = build_command_frame(c.command, c.payload.data(), c.payload.size(), out);
        EXPECT_EQ(Bytes(out, out + n), c.frame) << int(c.command);
    }
    std::uint8_t out[COMMAND_BUFFER_SIZE];
    Bytes too_long(60, 0);
    // A 60-byte payload gives 0 and builds no frame.
    EXPECT_EQ(build_command_frame('W', too_long.data(), too_long.size(), out), 0u);
}

TEST(Frame, DataFrameCountsWholeFrame)
{
    // A data frame starts 0x23 0x00, and the length at [2] counts the whole frame, including its
    // four-byte header: 14 bytes give 18, and 56 give 60.
    Bytes clock(14, '0');
    Bytes frame = build_data_frame(clock.data(), clock.size());
    ASSERT_EQ(frame.size(), 18u);
    EXPECT_EQ(frame[0], 0x23);
    EXPECT_EQ(frame[1], 0x00);
    EXPECT_EQ(frame[2], 18);
    EXPECT_EQ(frame[3], 0x00);
    EXPECT_EQ(build_data_frame(Bytes(56).data(), 56)[2], 60);
}

TEST(Frame, CheckChosenByOutstandingCommand)
{
    struct Case {
        std::uint8_t command;
        Bytes payload;
        ReplyCheck check;
    };
    // The check depends on the payload as well as the command: 'W' with 30 expects CRC16, while
    // 'W' with 1 or 22 expects none.
    const Case cases[] = {
        {'A', {}, ReplyCheck::Crc16},       {'W', {30}, ReplyCheck::Crc16},
        {'W', {1}, ReplyCheck::None},       {'W', {22}, ReplyCheck::None},
        {'B', {1}, ReplyCheck::Crc32},      {'D', {0, 4}, ReplyCheck::Crc32},
        {'E', {0, 15}, ReplyCheck::Crc32},  {0x80, {0, 0, 0, 1}, ReplyCheck::Crc32},
        {'R', {1}, ReplyCheck::None},       {'a', {}, ReplyCheck::None},
    };
    for (const auto& c : cases) {
        std::uint8_t out[COMMAND_BUFFER_SIZE];
        std::size_t n = build_command_frame(c.command, c.payload.data(), c.payload.size(), out);
        EXPECT_EQ(reply_check_for(out, n), c.check) << char(c.command);
    }
}

// A transport that hands over queued frames and records what was sent.
struct FakeTransport {
    // Each read takes the next queued frame, and an empty queue reads as nothing arrived.
    std::deque<Bytes> replies;
    std::vector<Bytes> sent;
    std::vector<std::string> texts;

    // The callbacks keep this pointer, so the transport must outlive the channel, as the fixture's
    // member does.
    FrameChannel channel(Clock& clock)
    {
        return FrameChannel(
            clock,
            [this](int& count, std::uint8_t* buffer) {
                if (replies.empty())
                    return false;
                Bytes r = replies.front();
                replies.pop_front();
                std::copy(r.begin(), r.end(), buffer);
                count = static_cast<int>(r.size());
                return true;
            },
            [this](int length, const std::uint8_t* frame) {
                sent.emplace_back(frame, frame + length);
                return true;
            },
            [this](const std::string& text) { texts.push_back(text); });
    }
};

class FrameChannelTest : public ::testing::Test {
protected:
    // A fixed time makes the time prefix of the error texts known in advance.
    void SetUp() override { clock.set_local_time(2024, 3, 5, 9, 7, 2); }
    ManualClock clock;
    FakeTransport t;
};

TEST_F(FrameChannelTest, ValidRepliesOfEachCheck)
{
    FrameChannel ch = t.channel(clock);
    const Bytes data = {1, 2, 3};
    struct Case {
        std::uint8_t command;
        Bytes payload;
        ReplyCheck check;
    };
    const Case cases[] = {{'A', {}, ReplyCheck::Crc16},
                          {'B', {1}, ReplyCheck::Crc32},
                          {'R', {1}, ReplyCheck::None}};
    for (const auto& c : cases) {
        ch.send_command(c.command, c.payload.data(), c.payload.size());
        t.replies.push_back(build_reply_frame(0, data.data(), data.size(), c.check));
        EXPECT_EQ(ch.receive_reply(), FrameChannel::Reply::Valid) << char(c.command);
    }
    // Valid replies log nothing and send nothing again: three commands give three frames.
    EXPECT_TRUE(t.texts.empty());
    EXPECT_EQ(t.sent.size(), 3u);
}

TEST_F(FrameChannelTest, EveryReceiveErrorTextAndResend)
{
    const std::string now = "Tue Mar  5 09:07:02 2024\n";
    const Bytes data = {0x11, 0x22};

    // Swapping the CRC16 bytes makes the check fail; crc16_calc is the value over the frame
    // without its last two bytes.
    Bytes crc16_swapped = build_reply_frame(0, data.data(), data.size(), ReplyCheck::Crc16);
    std::swap(crc16_swapped[crc16_swapped.size() - 1], crc16_swapped[crc16_swapped.size() - 2]);
    std::uint16_t crc16_calc = crc16(crc16_swapped.data(), crc16_swapped.size() - 2);

    Bytes crc32_bad = build_reply_frame(0, data.data(), data.size(), ReplyCheck::Crc32);
    // Flipping the low bit of the last byte fails the check. The text shows the received value as
    // calc ^ 0x01, so that byte carries the CRC32's lowest-order byte.
    crc32_bad.back() ^= 0x01;
    std::uint32_t crc32_calc = CRC_C32(crc32_bad.data(), crc32_bad.size() - 4);

    struct Case {
        std::uint8_t command;
        Bytes payload;
        Bytes reply;
        std::string text;
    };
    // A start byte other than 0x23 dumps every byte, and a length of 9 with only 6 bytes dumps the
    // header. cmd[4] and cmd[5] are bytes 4 and 5 of the command sent, for example 1 and 7 for 'B'
    // with payload 1, 7. length is the reply's size: 8 with CRC16 and 10 with CRC32.
    const std::vector<Case> cases = {
        {'A', {}, {0x24, 0, 3, 0, 1, 2, 3, 4, 5, 6},
         now + " [Wrong Data come in]  24h 00h 03h 00h 01h 02h 03h 04h 05h 06h\r\n"},
        {'R', {1}, {0x23, 0, 9, 0, 1, 2},
         now + " [Wrong Data come in Length] length=6, DATA: 23h 00h 09h 00h\r\n"},
        {'A', {}, crc16_swapped,
         now + " [Wrong CRC16] CMD:A,cmd[4]=131,cmd[5]=0, length=8, CRC16=" +
             strprintf("%X", crc16_calc) + "h"},
        {'B', {1, 7}, crc32_bad,
         now + " [Wrong CRC32] CMD:B,cmd[4]=1,cmd[5]=7, length=10, CRC32=" +
             strprintf("%X", crc32_calc ^ 0x01) + "h, calc_CRC32=" +
             strprintf("%X", crc32_calc) + "h"},
    };
    FrameChannel ch = t.channel(clock);
    for (const auto& c : cases) {
        t.texts.clear();
        t.sent.clear();
        ch.send_command(c.command, c.payload.data(), c.payload.size());
        t.replies.push_back(c.reply);
        // Each bad reply gives NotYet, logs one text, and sends the same command again at once.
        EXPECT_EQ(ch.receive_reply(), FrameChannel::Reply::NotYet);
        ASSERT_EQ(t.texts.size(), 1u);
        EXPECT_EQ(t.texts[0], c.text);
        ASSERT_EQ(t.sent.size(), 2u) << "the command goes out again at once";
        EXPECT_EQ(t.sent[1], t.sent[0]);
    }
}

TEST_F(FrameChannelTest, TimeOutAfterMoreThan6000ms)
{
    FrameChannel ch = t.channel(clock);
    ch.send_command('W', {0x01});
    t.replies.push_back({0x23, 0x00, 0x00});  // 3 bytes: dropped silently
    EXPECT_EQ(ch.receive_reply(), FrameChannel::Reply::NotYet);
    // Exactly 6000 ms is not yet a time-out.
    clock.advance(6000);
    EXPECT_EQ(ch.receive_reply(), FrameChannel::Reply::NotYet);
    EXPECT_TRUE(t.texts.empty());
    EXPECT_EQ(t.sent.size(), 1u);
    // One more millisecond times out. The text, which has no time prefix, lists the pending
    // command in hex and the bytes received so far, and the command goes out again.
    clock.advance(1);
    EXPECT_EQ(ch.receive_reply(), FrameChannel::Reply::NotYet);
    ASSERT_EQ(t.texts.size(), 1u);
    EXPECT_EQ(t.texts[0], " [Cmd Time Out] CMD: 40h 00h 03h 57h 01h 9Bh, already get 0 bytes\r\n");
    ASSERT_EQ(t.sent.size(), 2u);
    // The time-out runs from the re-send.
    clock.advance(6000);
    EXPECT_EQ(ch.receive_reply(), FrameChannel::Reply::NotYet);
    EXPECT_EQ(t.sent.size(), 2u);
}

// A time-out after a data frame repeats the command sent before it, not the data frame, so the
// third frame sent equals the first.
TEST_F(FrameChannelTest, ResendAfterDataFrameRepeatsPreparingCommand)
{
    FrameChannel ch = t.channel(clock);
    ch.send_command('W', {12});
    Bytes name(56, 'n');
    Bytes data = build_data_frame(name.data(), name.size());
    ch.send_data_frame(data.data(), data.size());
    clock.advance(6001);
    ch.receive_reply();
    ASSERT_EQ(t.sent.size(), 3u);
    EXPECT_EQ(t.sent[2], t.sent[0]);
}

}  // namespace
}  // namespace kt42r
