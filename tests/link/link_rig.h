// A MachineLink driven like the monitor drives it, against a virtual
// machine on the virtual bus, with a manual clock: every step advances 10 ms,
// polls the device's input while a reply is awaited (Timer1) and ticks the
// link (Timer2). The rig plays the link manager's part where the link needs
// it: it converts the status block and places it into the link, starts job
// polling while the machine runs a job, stores log records and keeps
// LOG_lastStoredNo, and asks for the clock after identification.
#pragma once

#include "model/log_record.h"
#include "model/machine_info.h"
#include "platform/hid_sim/sim_bus.h"
#include "protocol/link_events.h"
#include "protocol/machine_link.h"
#include "sim/sim_machine.h"
#include "transport/hid_device.h"
#include "util/bytes.h"
#include "util/clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {

struct LinkRig {
    struct Event {
        std::uint32_t code = 0;
        std::uint32_t value = 0;
        const MachineInfo* info = nullptr;  // 1
        std::vector<std::uint8_t> bytes;  // status block, reply frame or port records
        PortRecordBlock block;            // 42, 43 (records point into bytes)
        std::uint32_t at_ms = 0;
    };

    ManualClock clock;
    SimBus bus{clock};
    std::shared_ptr<SimMachine> vm;
    std::string path;
    HidDevice device;
    MachineInfo info;
    MachineLink link{info, clock};
    std::vector<std::string> texts;
    std::vector<Event> events;
    std::vector<LogRecord> stored;
    MachineStatus status;

    // The link manager's choices.
    bool set_clock_on_identify = true;
    bool follow_jobs = true;            // status-poll enable := job code
    std::uint32_t poll_kind = 2;
    std::uint32_t initial_stored = LOG_NONE_STORED;  // when nothing is stored yet
    bool store_fails = false;           // the log store does not take records
    bool drop_stale_replies = true;     // the host gives the link its input poll

    LinkRig() { clock.set_local_time(2024, 5, 6, 7, 8, 0); }

    // Plugs a machine and attaches the link to it.
    void plug(std::shared_ptr<SimMachine> machine, const std::string& at = "sim:1")
    {
        ASSERT_TRUE(bus.plug(at, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, machine));
        attach_to(std::move(machine), at);
    }
    // Opens the machine's device at path (plugged by someone else) and
    // attaches the link to it.
    void attach_to(std::shared_ptr<SimMachine> machine, const std::string& at,
                   std::uint16_t product = MACHINE_PRODUCT_ID_1)
    {
        vm = std::move(machine);
        path = at;
        close_device(device);
        device = HidDevice{};
        ASSERT_TRUE(open_device_path(bus, device, path, MACHINE_VENDOR_ID, product));
        link.attach(bind_receive(device), bind_send(device),
                    [this](const std::string& t) { texts.push_back(t); },
                    [this](const LinkEvent& e) { on_event(e); });
        link.set_log_record_sink([this](int n, const std::uint8_t* r) { on_record(n, r); });
        if (drop_stale_replies)
            link.set_input_poll([this] { poll_receive(device); });
    }
    void plug(const SimSettings& s, const std::string& at = "sim:1")
    {
        plug(std::make_shared<SimMachine>(clock, s), at);
    }

    void step()
    {
        clock.advance(10);
        if (device.awaiting_reply)
            poll_receive(device);
        link.tick();
    }
    void run_for(std::uint32_t ms)
    {
        for (std::uint32_t t = 0; t < ms; t += 10)
            step();
    }
    // Steps until done() holds; false after max_ms.
    bool run_until(const std::function<bool()>& done, std::uint32_t max_ms)
    {
        for (std::uint32_t t = 0; t < max_ms; t += 10) {
            if (done())
                return true;
            step();
        }
        return done();
    }
    bool identify(std::uint32_t max_ms = 60000)
    {
        return run_until([this] { return link.mode() == MachineLink::Mode::Run; }, max_ms);
    }

    int count(std::uint32_t code) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.code == code;
        return n;
    }
    bool has_text(const std::string& part) const
    {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Commands the machine received after the first n, of one command byte.
    std::vector<std::vector<std::uint8_t>> payloads(std::uint8_t command, std::size_t from = 0) const
    {
        std::vector<std::vector<std::uint8_t>> out;
        const auto& r = vm->received();
        for (std::size_t i = from; i < r.size(); ++i)
            if (r[i].command == command)
                out.push_back(r[i].payload);
        return out;
    }
    std::uint32_t record_no(const std::uint8_t* r) const
    {
        return info.log_byte_order_mark() == 1 ? read_u32_le(r) : read_u32_be(r);
    }
    // Every stored record is the machine's own, consecutive from first on.
    void expect_log_complete(std::uint32_t first, std::uint32_t count) const
    {
        ASSERT_EQ(stored.size(), count);
        for (std::uint32_t i = 0; i < count; ++i) {
            LogRecord want;
            ASSERT_TRUE(vm->log().record(first + i, want));
            ASSERT_EQ(stored[i].bytes, want.bytes) << "record " << first + i;
        }
    }

private:
    void on_event(const LinkEvent& event)
    {
        Event e;
        e.code = link_event_code(event);
        e.value = link_event_value(event);
        e.at_ms = clock.tick_ms();
        if (const auto* identified = std::get_if<LinkIdentified>(&event)) {
            e.info = &identified->info;
            info.set_LOG_lastStoredNo(stored.empty() ? initial_stored
                                                     : record_no(stored.back().data()));
            if (set_clock_on_identify)
                link.request_clock_setting();
        } else if (const auto* s = std::get_if<LinkStatus>(&event)) {
            e.bytes.assign(s->block.begin(), s->block.end());
            status = MachineStatus::from_wire(s->block);
            link.set_machine_status(status);
            if (follow_jobs) {
                link.set_status_poll_enable(status.job_code());
                link.set_poll_kind(poll_kind);
            }
        } else if (const auto* a = std::get_if<LinkActionReply>(&event)) {
            e.bytes.assign(a->frame.begin(), a->frame.end());
        } else if (const auto* p = std::get_if<LinkPortRecords>(&event)) {
            e.block = p->block;
            e.bytes.assign(p->block.records, p->block.records + p->block.length);
            e.block.records = nullptr;
        }
        events.push_back(std::move(e));
    }
    void on_record(int length, const std::uint8_t* r)
    {
        ASSERT_EQ(length, 256);
        if (store_fails)
            return;
        LogRecord rec;
        rec.assign(r);
        stored.push_back(rec);
        info.set_LOG_lastStoredNo(record_no(r));
    }
};

// Settings of a small duplicator, the usual starting point.
inline SimSettings duplicator(std::uint32_t ports = 8, std::uint32_t log = 0)
{
    SimSettings s;
    s.kind = SimKind::Duplicator;
    s.id = "QX01";
    s.ports = ports;
    s.log = log;
    s.nickname = "Bench 3";
    return s;
}

}  // namespace kt42r
