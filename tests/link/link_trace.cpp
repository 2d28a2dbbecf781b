// link_trace [SCENARIOS] [FIRST_SEED]: random scenarios of one link and one
// virtual machine (kinds, ports, logs, panel runs, damaged, lost and late
// replies, the page's requests at random times, detaching and attaching
// again), each run for 30 s of the link's time. Everything that leaves the
// link is traced: the commands the machine received, the link's texts, its
// events with their bytes, and the log records it handed on. Prints a
// digest per scenario and one over all of them, so that two builds can be
// compared: a change that keeps the link's behaviour prints the same lines.
#include "link_rig.h"

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace kt42r;

namespace {

// FNV-1a, 64 bits.
struct Digest {
    std::uint64_t h = 0xCBF29CE484222325ull;
    void bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 0x100000001B3ull;
    }
    void u32(std::uint32_t v) { bytes(&v, sizeof v); }
    void text(const std::string& s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
};

struct Counts {
    std::size_t commands = 0, texts = 0, events = 0, records = 0;
};

SimSettings draw_machine(std::mt19937_64& r)
{
    SimSettings s;
    const auto pick = [&r](std::uint32_t n) { return static_cast<std::uint32_t>(r() % n); };
    s.kind = pick(4) == 0 ? SimKind::Eraser : pick(8) == 0 ? SimKind::Type6 : SimKind::Duplicator;
    s.id = "TR" + std::to_string(pick(100));
    s.ports = 1 + pick(64);
    s.log = pick(60);
    s.runs = pick(3);
    s.copy_seconds = 1 + pick(4);
    s.faults = pick(3) == 0 ? pick(20) / 100.0 : 0;
    s.losses = pick(4) == 0 ? pick(10) / 100.0 : 0;
    s.late = pick(10) == 0 ? pick(5) / 100.0 : 0;
    s.seed = r();
    s.delay_ms = 1 + pick(30);
    s.info_block = pick(2) == 0;
    s.firmware = pick(4) == 0 ? "v2.36.1" : "v2.36.8";
    s.abort_reason = pick(6) == 0 ? std::uint8_t{10} : std::uint8_t{0};
    s.nickname = pick(2) ? "Line " + std::to_string(pick(9)) : "";
    return s;
}

Counts run_scenario(std::uint64_t seed, Digest& d)
{
    std::mt19937_64 r(seed);
    LinkRig rig;
    rig.poll_kind = static_cast<std::uint32_t>(r() % 3);
    rig.plug(draw_machine(r));
    for (int step = 0; step < 3000; ++step) {
        switch (r() % 400) {
        case 0: rig.link.request_remote_action(static_cast<RemoteAction>(r() % REMOTE_ACTION_COUNT)); break;
        case 1: rig.link.request_nickname_write("N" + std::to_string(r() % 1000)); break;
        case 2: rig.link.request_clock_setting(); break;
        case 3: rig.link.acknowledge_abort(); break;
        case 4:
            if (r() % 4 == 0) {
                rig.link.detach();
                rig.attach_to(rig.vm, rig.path);
            }
            break;
        default: break;
        }
        rig.step();
    }
    Counts c;
    for (const auto& cmd : rig.vm->received()) {
        d.u32(cmd.command);
        d.u32(static_cast<std::uint32_t>(cmd.payload.size()));
        d.bytes(cmd.payload.data(), cmd.payload.size());
    }
    for (const std::string& t : rig.texts)
        d.text(t);
    for (const LinkRig::Event& e : rig.events) {
        d.u32(e.code);
        d.u32(e.value);
        d.u32(e.at_ms);
        d.u32(static_cast<std::uint32_t>(e.bytes.size()));
        d.bytes(e.bytes.data(), e.bytes.size());
    }
    for (const LogRecord& rec : rig.stored)
        d.bytes(rec.data(), LOG_RECORD_SIZE);
    c.commands = rig.vm->received().size();
    c.texts = rig.texts.size();
    c.events = rig.events.size();
    c.records = rig.stored.size();
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned long scenarios = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    const unsigned long first = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    Digest all;
    Counts total;
    for (unsigned long i = 0; i < scenarios; ++i) {
        Digest d;
        const Counts c = run_scenario(first + i, d);
        std::printf("scenario %lu: %016llx commands %zu texts %zu events %zu records %zu\n",
                    first + i, static_cast<unsigned long long>(d.h), c.commands, c.texts,
                    c.events, c.records);
        all.bytes(&d.h, sizeof d.h);
        total.commands += c.commands;
        total.texts += c.texts;
        total.events += c.events;
        total.records += c.records;
    }
    std::printf("all %lu scenarios: %016llx commands %zu texts %zu events %zu records %zu\n",
                scenarios, static_cast<unsigned long long>(all.h), total.commands, total.texts,
                total.events, total.records);
    return 0;
}
