// Identification and run-mode replies: a MachineLink runs against a virtual
// machine, and the input rewrites replies on their way in: bytes changed,
// data cut short or lengthened (with a correct check, so that the link's
// own field checks are what stands in the way), or the whole frame
// replaced. The machine's kind, ports and firmware come from the input too.
// The log store's side checks that every record handed on is the next one
// or the machine's first, never one out of turn.
#include "fuzz_input.h"
#include "logstore/log_data_file.h"
#include "platform/hid_sim/sim_bus.h"
#include "protocol/link_events.h"
#include "protocol/machine_link.h"
#include "sim/sim_machine.h"
#include "transport/hid_device.h"

#include <cstring>
#include <memory>

using namespace kt42r;

namespace {

constexpr std::uint32_t MAX_STEPS = 3000;  // 30 s of the link's time

SimSettings machine_from(fuzz::Input& in)
{
    SimSettings s;
    std::uint8_t kind = in.u8();
    s.kind = kind % 3 == 0 ? SimKind::Duplicator : kind % 3 == 1 ? SimKind::Eraser : SimKind::Type6;
    s.id = "FZ01";
    s.ports = 1 + in.u8() % 48;
    s.log = in.u8() % 24;
    s.runs = in.u8() % 2;
    std::uint8_t flags = in.u8();
    s.info_block = flags & 1;
    s.big_endian = flags & 2;
    s.log_host_order = flags & 4;
    s.firmware = (flags & 8) ? "v2.36.1" : "v2.36.8";
    s.delay_ms = 10;
    return s;
}

// Rewrites one received frame as the input says; most pass unchanged.
// False: the frame is lost.
bool rewrite(fuzz::Input& in, const std::vector<std::uint8_t>& command, std::uint8_t* frame, int& count)
{
    std::uint8_t op = in.u8();
    if (op >= 0x90 && op < 0xA0)
        return false;
    if (op < 0xA0 || count < 4)
        return true;
    ReplyCheck check = reply_check_for(command.data(), command.size());
    std::size_t c = check == ReplyCheck::Crc16 ? 2 : check == ReplyCheck::Crc32 ? 4 : 0;
    std::size_t n = static_cast<std::size_t>(count);
    std::vector<std::uint8_t> data(frame + 4, frame + (n > 4 + c ? n - c : 4));
    if (op < 0xD0) {
        for (int i = in.u8() % 4; i >= 0 && !data.empty(); --i)
            data[in.u16() % data.size()] = in.u8();
    } else if (op < 0xE0) {
        data.resize(data.empty() ? 0 : in.u16() % data.size());
    } else if (op < 0xF0) {
        std::vector<std::uint8_t> more = in.bytes(in.u8());
        data.insert(data.end(), more.begin(), more.end());
    } else {
        std::vector<std::uint8_t> raw = in.bytes(in.u16() % 600);
        if (!raw.empty())
            std::memcpy(frame, raw.data(), raw.size());
        count = static_cast<int>(raw.size());
        return true;
    }
    std::uint8_t answer = (op & 1) ? in.u8() : frame[3];
    std::vector<std::uint8_t> rebuilt = build_reply_frame(answer, data.data(), data.size(), check);
    std::memcpy(frame, rebuilt.data(), rebuilt.size());
    count = static_cast<int>(rebuilt.size());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    ManualClock clock;
    clock.set_local_time(2024, 5, 6, 7, 8, 0);
    SimBus bus(clock);
    auto vm = std::make_shared<SimMachine>(clock, machine_from(in));
    if (!bus.plug("sim:1", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, vm))
        return 0;
    HidDevice device;
    if (!open_device_path(bus, device, "sim:1", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1))
        return 0;

    MachineInfo info;
    MachineLink link(info, clock);
    std::vector<std::uint8_t> command;
    std::uint32_t first_log_no = 0;
    link.attach(
        [&](int& count, std::uint8_t* buffer) {
            if (!receive_callback(device, count, buffer))
                return false;
            return rewrite(in, command, buffer, count);
        },
        [&](int length, const std::uint8_t* frame) {
            if (length > 0 && frame[0] == FRAME_COMMAND_START)
                command.assign(frame, frame + length);
            return send_callback(device, length, frame);
        },
        [](const std::string&) {},
        [&](const LinkEvent& event) {
            if (std::holds_alternative<LinkIdentified>(event)) {
                info.set_LOG_lastStoredNo(LOG_NONE_STORED);
                link.request_clock_setting();
            } else if (const auto* s = std::get_if<LinkStatus>(&event)) {
                MachineStatus status = MachineStatus::from_wire(s->block);
                first_log_no = status.first_log_no();
                link.set_machine_status(status);
                link.set_status_poll_enable(status.job_code());
                link.set_poll_kind(2);
            } else if (const auto* p = std::get_if<LinkPortRecords>(&event)) {
                FUZZ_CHECK(std::uint64_t{p->block.count} * p->block.step() <= p->block.length);
            }
        });
    link.set_input_poll([&device] { poll_receive(device); });
    link.set_log_record_sink([&](int length, const std::uint8_t* record) {
        FUZZ_CHECK(length == static_cast<int>(LOG_RECORD_SIZE));
        std::uint32_t number = stored_record_no(record, info);
        FUZZ_CHECK(number == info.LOG_lastStoredNo() + 1 || number == first_log_no);
        info.set_LOG_lastStoredNo(number);
    });

    // Once the input is used up the machine answers as it is for 8 s more:
    // long enough for identification, a log batch and the start of a run.
    std::uint32_t tail = 0;
    for (std::uint32_t step = 0; step < MAX_STEPS && tail < 800; ++step) {
        if (in.empty())
            ++tail;
        clock.advance(10);
        if (device.awaiting_reply)
            poll_receive(device);
        link.tick();
    }
    link.detach();
    return 0;
}
