// Reply frames as they come from a device: a FrameChannel sends a command
// chosen by the input and takes the input's bytes as the reply, half of the
// time with a correct length and check so that the checks after the start
// byte are reached too. A reply it takes as valid must be one the frame
// rules allow.
#include "fuzz_input.h"
#include "protocol/frame.h"
#include "util/bytes.h"

#include <cstring>

using namespace kt42r;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    ManualClock clock;
    std::vector<std::uint8_t> reply;
    bool have_reply = false;
    std::size_t texts = 0;
    FrameChannel channel(
        clock,
        [&](int& count, std::uint8_t* buffer) {
            if (!have_reply)
                return false;
            have_reply = false;
            if (!reply.empty())
                std::memcpy(buffer, reply.data(), reply.size());
            count = static_cast<int>(reply.size());
            return true;
        },
        [](int, const std::uint8_t*) { return true; }, [&](const std::string&) { ++texts; });

    while (!in.empty()) {
        std::uint8_t command = in.u8();
        std::vector<std::uint8_t> payload = in.bytes(in.u8() % 8);
        channel.send_command(command, payload.data(), payload.size());
        std::uint8_t mode = in.u8();
        std::vector<std::uint8_t> body = in.bytes(in.u16() % 2048);
        if (mode & 1) {
            ReplyCheck check = reply_check_for(channel.command(), channel.command_length());
            reply = build_reply_frame(command, body.data(), body.size(), check);
            if (mode & 2 && !reply.empty())  // one damaged byte
                reply[in.u16() % reply.size()] ^= static_cast<std::uint8_t>(in.u8() | 1);
        } else {
            reply = std::move(body);
        }
        have_reply = true;
        if (mode & 4)
            clock.advance(REPLY_TIMEOUT_MS + 1);
        if (channel.receive_reply() == FrameChannel::Reply::Valid) {
            int n = channel.reply_length();
            const std::uint8_t* r = channel.reply();
            FUZZ_CHECK(n >= 4 && r[0] == FRAME_REPLY_START);
            FUZZ_CHECK(read_u16_be(r + 1) + 3 == n);
        }
        // The free checks read only the bytes they are given.
        if (reply.size() >= 4) {
            int n = static_cast<int>(reply.size());
            (void)reply_length_matches(reply.data(), n);
            (void)reply_crc16_matches(reply.data(), n);
        }
    }
    return 0;
}
