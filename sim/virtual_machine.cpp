#include "sim/virtual_machine.h"

#include "protocol/frame.h"
#include "util/bytes.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

std::vector<HidReport> cut_into_reports(const std::vector<std::uint8_t>& message)
{
    std::size_t n = message.size() / 60 + 1;
    std::vector<HidReport> reports;
    for (std::size_t k = 1; k <= n; ++k) {
        HidReport r{};
        std::size_t start = (k - 1) * 60;
        std::size_t count = k == n ? message.size() % 60 : 60;
        r[1] = 0x43;
        r[2] = static_cast<std::uint8_t>(n);
        r[3] = static_cast<std::uint8_t>(k);
        r[4] = static_cast<std::uint8_t>(count);
        if (count > 0)
            std::memcpy(r.data() + 5, message.data() + start, count);
        reports.push_back(r);
    }
    return reports;
}

VirtualMachine::VirtualMachine(Clock& clock, SimIdentity identity, SimWireSettings wire)
    : clock_(clock), identity_(std::move(identity)), wire_(wire)
{
}

void VirtualMachine::on_output_report(const HidReport& report)
{
    if (report[1] != 0x43) {
        // The raw report sent once before the probe; it carries no frame.
        ++raw_reports_;
        return;
    }
    std::size_t n = report[2];
    std::size_t k = report[3];
    std::size_t count = std::min<std::size_t>(report[4], 60);
    if (k == 1)
        gathering_.clear();
    if (k == 0 || k > n)
        return;
    gathering_.resize(std::max(gathering_.size(), (k - 1) * 60 + count));
    std::memcpy(gathering_.data() + (k - 1) * 60, report.data() + 5, count);
    if (k == n) {
        std::vector<std::uint8_t> message;
        message.swap(gathering_);
        handle_message(message);
    }
}

void VirtualMachine::handle_message(const std::vector<std::uint8_t>& message)
{
    if (message.size() >= 4 && message[0] == FRAME_REPLY_START) {
        queue_reply(answer_data_frame(message), wire_.reply_delay_ms);
        return;
    }
    if (message.size() < 5 || message[0] != FRAME_COMMAND_START) {
        ++bad_checksums_;
        return;
    }
    std::size_t length = read_u16_be(message.data() + 1) + 3u;
    if (length != message.size()) {
        ++bad_checksums_;
        return;
    }
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; ++i)
        sum = static_cast<std::uint8_t>(sum + message[i]);
    if (sum != message[length - 1]) {
        // A real machine ignores a frame it cannot trust; the monitor's
        // time-out asks again.
        ++bad_checksums_;
        return;
    }
    std::vector<std::uint8_t> payload(message.begin() + 4, message.end() - 1);
    received_.push_back({message[3], payload});
    std::vector<std::uint8_t> reply = answer_command(message[3], payload);
    if (message[3] == 'A' && !probe_answered_) {
        probe_answered_ = true;
        if (wire_.damage_probe_reply && reply.size() >= 2)
            reply.back() ^= 0xFF;
    }
    queue_reply(reply, wire_.reply_delay_ms);
}

std::vector<std::uint8_t> VirtualMachine::answer_command(std::uint8_t command,
                                                         const std::vector<std::uint8_t>&)
{
    if (command == 'A')
        return identity_reply();
    return {};
}

std::vector<std::uint8_t> VirtualMachine::answer_data_frame(const std::vector<std::uint8_t>&)
{
    return {};
}

// Identity summary: data from reply offset 4 (model name 20, version 10,
// buffer MB 2 BE, ports 2 BE, device type, capability 1 and 2, machine
// type, 3 spare, flags with bit 0 = information block).
std::vector<std::uint8_t> VirtualMachine::identity_reply() const
{
    std::vector<std::uint8_t> data(42, 0);
    std::memcpy(data.data(), identity_.model_name.data(),
                std::min<std::size_t>(identity_.model_name.size(), 20));
    std::memcpy(data.data() + 20, identity_.version.data(),
                std::min<std::size_t>(identity_.version.size(), 10));
    write_u16_be(data.data() + 30, identity_.buffer_size_mb);
    write_u16_be(data.data() + 32, identity_.port_count);
    data[34] = identity_.device_type;
    data[35] = identity_.capability1;
    data[36] = identity_.capability2;
    data[37] = identity_.machine_type;
    data[41] = identity_.info_block ? 1 : 0;
    return build_reply_frame(0x00, data.data(), data.size(), ReplyCheck::Crc16);
}

void VirtualMachine::queue_reply(const std::vector<std::uint8_t>& frame, std::uint32_t delay_ms)
{
    if (frame.empty())
        return;
    std::uint32_t due = clock_.tick_ms() + delay_ms;
    for (const HidReport& r : cut_into_reports(frame))
        input_.push(r, due);
}

bool VirtualMachine::next_input_report(HidReport& out, std::uint32_t now_ms)
{
    return input_.pop_due(out, now_ms);
}

}  // namespace kt42r
