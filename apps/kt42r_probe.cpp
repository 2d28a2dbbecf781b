// kt42r-probe: finds machines and asks each who it is. Real devices come
// through the hidapi backend; --simulate adds a virtual duplicator on the
// virtual bus so the exchange can be watched without hardware.
#include "model/machine_kind.h"
#include "platform/hid_linux/hid_linux.h"
#include "protocol/frame.h"
#include "protocol/link_replies.h"
#include "sim/virtual_machine.h"
#include "transport/hid_device.h"
#include "util/bytes.h"
#include "util/program_version.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace kt42r;

namespace {

// Stops at the first zero byte or after width bytes, so a field that fills its width has no
// terminator: with width 4, "AB\0x" gives "AB" and "ABCD" gives all four.
std::string field_text(const std::uint8_t* p, std::size_t width)
{
    std::size_t n = 0;
    while (n < width && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Sends 'A' and waits up to 10 s for a checked reply; prints what it says.
bool probe(HidDevice& device, Clock& clock)
{
    // This one-byte report goes straight to the device, before the frame channel is made and
    // outside its framing.
    const std::uint8_t raw[] = {'R'};
    send_raw_report(device, sizeof raw, raw);
    FrameChannel channel(clock, bind_receive(device), bind_send(device),
                         [](const std::string& text) { std::fputs(text.c_str(), stderr); });
    channel.send_command('A');
    // The difference is taken in unsigned arithmetic, so it stays right when tick_ms wraps: from
    // start 0xFFFFFF00 to 0x100 it is 0x200.
    std::uint32_t start = clock.tick_ms();
    while (clock.tick_ms() - start <= 10000) {
        // Device input is pulled in before the channel looks for a reply; with the 10 ms sleep
        // this gives roughly a thousand tries.
        poll_receive(device);
        if (channel.receive_reply() == FrameChannel::Reply::Valid) {
            using S = IdentitySummaryReply;
            const std::uint8_t* r = channel.reply();
            // The length is checked before any field offset is read, so a short reply never makes
            // the reads below run past it.
            if (channel.reply_length() < static_cast<int>(S::LENGTH)) {
                std::printf("  reply too short (%d bytes)\n", channel.reply_length());
                return false;
            }
            std::printf("  model name   : %s\n", field_text(r + S::MODEL_NAME, S::MODEL_NAME_WIDTH).c_str());
            std::printf("  version      : %s\n", field_text(r + S::VERSION, S::VERSION_WIDTH).c_str());
            std::printf("  buffer       : %u MB\n", read_u16_be(r + S::SYSTEM_TOTAL_BUFFER_SIZE));
            std::printf("  ports        : %u\n", read_u16_be(r + S::MAX_DEVICE_QTY));
            std::printf("  device type  : '%c'\n", r[S::DEVICE_TYPE]);
            std::printf("  machine type : %u\n", r[S::MACHINE_TYPE]);
            // The flag is the one bit at BLOCK_AVAILABLE_BIT: it is shifted down and masked with
            // 1.
            std::printf("  info block   : %s\n", (r[S::BLOCK_FLAGS] >> S::BLOCK_AVAILABLE_BIT) & 1 ? "yes" : "no");
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("  no answer within 10 s\n");
    return false;
}

int probe_all(HidBackend& backend, Clock& clock, const char* bus_name)
{
    // Counts devices over every product id; a device is counted even when its probe gets no
    // answer, because probe's result is not used.
    int found = 0;
    for (std::uint16_t pid : MACHINE_PRODUCT_IDS) {
        std::uint8_t index = 0;
        for (;;) {
            HidDevice device;
            if (!find_next_device(backend, device, MACHINE_VENDOR_ID, pid, index))
                break;
            ++found;
            std::printf("%s device %04X:%04X at %s\n", bus_name, MACHINE_VENDOR_ID, pid,
                        device.path.c_str());
            probe(device, clock);
            close_device(device);
        }
    }
    if (found == 0)
        std::printf("%s: no machine found\n", bus_name);
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-probe"))
        return 0;
    // Only --real-only is accepted; any other argument ends with exit code 2 before a bus is
    // touched.
    bool simulate = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real-only") == 0)
            simulate = false;
        else {
            std::fprintf(stderr, "usage: kt42r-probe [--real-only]\n");
            return 2;
        }
    }
    Clock& clock = system_clock();

    HidLinuxBackend real;
    probe_all(real, clock, "USB");

    if (simulate) {
        // Two virtual machines under different product ids: a default SimIdentity as the
        // duplicator, and an eraser whose model name, device type and 16 ports are set here.
        SimBus bus(clock);
        SimIdentity duplicator;
        SimIdentity eraser;
        eraser.model_name = "KT42R-ERASER";
        eraser.device_type = device_type_byte(MachineKind::Eraser);
        eraser.port_count = 16;
        bus.plug("sim:duplicator", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1,
                 std::make_shared<VirtualMachine>(clock, duplicator));
        bus.plug("sim:eraser", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_2,
                 std::make_shared<VirtualMachine>(clock, eraser));
        probe_all(bus, clock, "virtual");
    }
    // The exit code is 0 whether or not any machine was found or answered.
    return 0;
}
