// Reassembly of messages from 65-byte input reports: a fake connection
// hands the input's bytes to poll_receive as reports (with "nothing there"
// and "gone" now and then), and messages are taken as the link takes them.
// No message may be longer than the receive buffer.
#include "fuzz_input.h"
#include "transport/hid_device.h"

#include <cstring>
#include <memory>

using namespace kt42r;

namespace {

class FuzzConnection final : public HidConnection {
public:
    explicit FuzzConnection(fuzz::Input& in) : in_(in) {}
    bool get_attributes(std::uint16_t& vendor_id, std::uint16_t& product_id) override
    {
        vendor_id = MACHINE_VENDOR_ID;
        product_id = MACHINE_PRODUCT_ID_1;
        return true;
    }
    HidReadResult read(std::uint8_t* report) override
    {
        std::uint8_t what = in_.u8();
        if (in_.empty() || what == 0xFF)
            return HidReadResult::Gone;
        if (what >= 0xF0)
            return HidReadResult::Nothing;
        std::vector<std::uint8_t> bytes = in_.bytes(HID_REPORT_SIZE - 1);
        report[0] = 0;
        std::memcpy(report + 1, bytes.data(), bytes.size());
        return HidReadResult::Report;
    }
    bool write(const std::uint8_t*) override { return true; }
    int set_input_buffers(int count) override { return count; }

private:
    fuzz::Input& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    HidDevice device;
    device.connection = std::make_unique<FuzzConnection>(in);
    device.opened = 1;
    static std::vector<std::uint8_t> message(REPLY_BUFFER_SIZE);
    const std::uint8_t command[] = {0x40, 0, 3, 'A', 0, 0x83};
    for (int round = 0; round < 64 && !in.empty() && !device.gone; ++round) {
        if (in.u8() & 1)
            send_callback(device, sizeof command, command);
        device.awaiting_reply = 1;
        poll_receive(device);
        FUZZ_CHECK(device.pending_length >= 0 &&
                   device.pending_length <= static_cast<std::int32_t>(RECEIVE_BUFFER_SIZE));
        int count = 0;
        if (receive_callback(device, count, message.data()))
            FUZZ_CHECK(count > 0 && count <= static_cast<int>(RECEIVE_BUFFER_SIZE));
    }
    return 0;
}
