/*
 * Simulates the machine end of the report link. Output reports are gathered into messages, and
 * checked frames are answered by answer_command() or answer_data_frame(). Each reply is cut into
 * reports queued with a due tick, which next_input_report() releases. After the first 'A' probe is
 * answered, every non-empty reply can take a drawn or scripted fault before it is queued. An
 * unplug time leaves the next accepted frame unanswered and calls the owner's handler once.
 */
#include "sim/virtual_machine.h"

#include "protocol/frame.h"
#include "sim/sim_random.h"
#include "util/bytes.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

// A 130-byte message gives n = 3 reports carrying 60, 60 and 10 bytes. A length that is a multiple
// of 60 ends with a report of count 0. Byte 0 stays 0, and data starts at byte 5.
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

namespace {

constexpr std::uint32_t LATE_MS = 6000 + 300;  // beyond the link's reply time-out
constexpr std::uint32_t IDLE_UNPLUG_MS = 1000;

bool reached(std::uint32_t now, std::uint32_t at)
{
    return static_cast<std::int32_t>(now - at) >= 0;
}

}  // namespace

// The fault draws are seeded from wire.seed, so one seed always gives the same fault sequence.
VirtualMachine::VirtualMachine(Clock& clock, SimIdentity identity, SimWireSettings wire)
    : clock_(clock), identity_(std::move(identity)), wire_(wire), rng_(sim_mix(wire.seed))
{
}

std::uint32_t VirtualMachine::faults_injected() const
{
    std::uint32_t n = 0;
    for (int i = 1; i < SIM_FAULT_KINDS; ++i)
        n += fault_counts_[i];
    return n;
}

void VirtualMachine::set_unplug(std::uint32_t at_ms, std::function<void()> handler)
{
    unplug_set_ = true;
    unplug_at_ = at_ms;
    unplug_handler_ = std::move(handler);
}

bool VirtualMachine::unplug_due() const
{
    return unplug_requested_ ||
           (unplug_set_ && reached(clock_.tick_ms(), unplug_at_ + IDLE_UNPLUG_MS));
}

// The first accepted frame at or after the unplug tick sets unplug_requested_ and calls the
// handler. Later frames are swallowed without calling it again.
bool VirtualMachine::swallow_for_unplug()
{
    if (unplug_requested_)
        return true;
    if (!unplug_set_ || !reached(clock_.tick_ms(), unplug_at_))
        return false;
    unplug_requested_ = true;
    if (unplug_handler_)
        unplug_handler_();
    return true;
}

void VirtualMachine::script_fault(std::uint8_t command, std::uint32_t nth, SimFault fault)
{
    scripted_.push_back({command, nth, fault});
}

SimFault VirtualMachine::fault_for(std::uint8_t command, ReplyCheck check)
{
    // The draw is made even when a script overrides it, so scripting one reply leaves the random
    // sequence of the others unchanged. With two scripts for the same reply, the later one wins.
    SimFault fault = draw_fault(check);
    std::uint32_t nth = ++replies_by_command_[command];
    for (const Scripted& s : scripted_)
        if (s.command == command && s.nth == nth)
            fault = s.fault;
    return fault;
}

SimFault VirtualMachine::draw_fault(ReplyCheck check)
{
    rng_ = sim_mix(rng_);
    // The top 53 bits give u in [0, 1), which is tested against cumulative shares. With lost 0.1,
    // damaged 0.2 and late 0.05, u = 0.25 is damage and u = 0.32 is late.
    double u = static_cast<double>(rng_ >> 11) / static_cast<double>(1ull << 53);
    if (u < wire_.lost)
        return SimFault::Lost;
    if (u < wire_.lost + wire_.damaged) {
        // A bad CRC only where the reply carries one: a reply without a
        // check would pass with the damage unseen.
        std::uint64_t pick = (rng_ >> 3) % (check == ReplyCheck::None ? 2 : 3);
        return pick == 0 ? SimFault::WrongLength : pick == 1 ? SimFault::BadStart : SimFault::BadCrc;
    }
    if (u < wire_.lost + wire_.damaged + wire_.late)
        return SimFault::Late;
    return SimFault::None;
}

void VirtualMachine::apply_fault(SimFault fault, std::vector<std::uint8_t>& reply,
                                 std::uint32_t& delay)
{
    ++fault_counts_[static_cast<int>(fault)];
    switch (fault) {
    case SimFault::BadCrc:
        reply.back() ^= 0x5A;
        break;
    case SimFault::WrongLength:
        // Cut short, or one byte too many where cutting would leave less
        // than a header (such a fragment is dropped without a word).
        if (reply.size() > 5)
            reply.pop_back();
        else
            reply.push_back(0xEE);
        break;
    case SimFault::BadStart:
        reply[0] = 0x5A;
        break;
    case SimFault::Lost:
        reply.clear();
        break;
    case SimFault::Late:
        // Late replies fall due 6300 to 7499 ms after the command.
        delay = LATE_MS + static_cast<std::uint32_t>(rng_ % 1200);
        break;
    case SimFault::None:
        break;
    }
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
    // Report 1 starts a new message and drops any unfinished one. Report numbers of 0 or above n
    // are ignored.
    if (k == 1)
        gathering_.clear();
    if (k == 0 || k > n)
        return;
    // The buffer grows to the furthest byte written, so reports can fill their slots out of order.
    // The message is handled when report n arrives.
    gathering_.resize(std::max(gathering_.size(), (k - 1) * 60 + count));
    std::memcpy(gathering_.data() + (k - 1) * 60, report.data() + 5, count);
    if (k == n) {
        std::vector<std::uint8_t> message;
        message.swap(gathering_);
        // Kept for queue_reply(), which delays the reply by the command's own wire time.
        command_reports_ = static_cast<std::uint32_t>(n);
        handle_message(message);
    }
}

void VirtualMachine::handle_message(const std::vector<std::uint8_t>& message)
{
    // Data frames skip the length and checksum checks. Their replies are faulted with
    // ReplyCheck::None, so a drawn fault is never a bad CRC.
    if (message.size() >= 4 && message[0] == FRAME_REPLY_START) {
        if (swallow_for_unplug())
            return;
        std::vector<std::uint8_t> reply = answer_data_frame(message);
        std::uint32_t delay = wire_.reply_delay_ms;
        if (probe_answered_ && !reply.empty())
            apply_fault(fault_for(FRAME_REPLY_START, ReplyCheck::None), reply, delay);
        queue_reply(reply, delay);
        return;
    }
    if (message.size() < 5 || message[0] != FRAME_COMMAND_START) {
        ++bad_checksums_;
        return;
    }
    // The length field counts the command, payload and checksum bytes. A field of 6 means a 9-byte
    // frame with a 4-byte payload.
    std::size_t length = read_u16_be(message.data() + 1) + 3u;
    if (length != message.size()) {
        ++bad_checksums_;
        return;
    }
    std::uint8_t sum = 0;
    // The checksum is the 8-bit sum of every byte before the last.
    for (std::size_t i = 0; i + 1 < length; ++i)
        sum = static_cast<std::uint8_t>(sum + message[i]);
    if (sum != message[length - 1]) {
        // A real machine ignores a frame it cannot trust; the monitor's
        // time-out asks again.
        ++bad_checksums_;
        return;
    }
    std::vector<std::uint8_t> payload(message.begin() + 4, message.end() - 1);
    // Recorded before the unplug check, so a swallowed command still appears in received().
    received_.push_back({message[3], payload});
    if (swallow_for_unplug())
        return;
    std::vector<std::uint8_t> reply = answer_command(message[3], payload);
    std::uint32_t delay = wire_.reply_delay_ms;
    // The first 'A' reply is never faulted. damage_probe_reply only flips its last byte.
    if (message[3] == 'A' && !probe_answered_) {
        probe_answered_ = true;
        if (wire_.damage_probe_reply && reply.size() >= 2)
            reply.back() ^= 0xFF;
    } else if (probe_answered_ && !reply.empty()) {
        apply_fault(fault_for(message[3], reply_check_for(message.data(), message.size())), reply,
                    delay);
    }
    queue_reply(reply, delay);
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
    // Strings are cut to their field widths and zero-padded. Bytes 38 to 40 stay zero.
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
    // An empty frame, such as a lost reply or no answer, queues nothing.
    if (frame.empty())
        return;
    // Take delay 20, report_ms 1, a 2-report command and a 3-report reply: the reports fall due
    // 23, 24 and 25 ms after now. With report_ms 0, every report falls due once the delay has
    // passed.
    std::uint32_t due = clock_.tick_ms() + delay_ms + wire_.report_ms * command_reports_;
    for (const HidReport& r : cut_into_reports(frame)) {
        due += wire_.report_ms;
        input_.push(r, due);
    }
}

bool VirtualMachine::next_input_report(HidReport& out, std::uint32_t now_ms)
{
    return input_.pop_due(out, now_ms);
}

}  // namespace kt42r
