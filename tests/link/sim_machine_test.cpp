// The virtual machine itself: its description language, its log, and the runs it
// goes through, seen the way the monitor sees them.
#include "link_rig.h"

#include "sim/sim_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace kt42r {
namespace {

// A description is a machine kind followed by comma-separated key=value pairs; this one sets every
// key at once.
TEST(MachineDescription, ParsesEveryKey)
{
    SimSettings s;
    std::string error;
    ASSERT_TRUE(parse_machine_description(
                    "eraser,id=QX07,ports=64,firmware=v2.34.2,log=120,nickname=Line 4,"
                    "runs=3,job=copycompare,copytime=90,faults=0.1,losses=0.05,late=0.02,plug=2,unplug=30.5,seed=9,"
                    "delay=40,wire=1,abort=15,probe=bad,infoblock=yes",
                    s, error))
        << error;
    EXPECT_EQ(s.kind, SimKind::Eraser);
    EXPECT_EQ(s.id, "QX07");
    EXPECT_EQ(s.ports, 64u);
    EXPECT_EQ(s.firmware, "v2.34.2");
    EXPECT_EQ(s.log, 120u);
    EXPECT_EQ(s.nickname, "Line 4");
    EXPECT_EQ(s.runs, 3u);
    // The job named copycompare becomes panel job 3, the same code DuplicatorPanelRuns sees for
    // its second run.
    EXPECT_EQ(s.panel_job, 3);
    EXPECT_EQ(s.copy_seconds, 90u);
    EXPECT_DOUBLE_EQ(s.faults, 0.1);
    EXPECT_DOUBLE_EQ(s.losses, 0.05);
    EXPECT_DOUBLE_EQ(s.late, 0.02);
    EXPECT_DOUBLE_EQ(s.plug, 2);
    EXPECT_DOUBLE_EQ(s.unplug, 30.5);
    EXPECT_EQ(s.seed, 9u);
    EXPECT_EQ(s.delay_ms, 40u);
    EXPECT_EQ(s.wire_ms, 1u);
    EXPECT_EQ(s.abort_reason, 15);
    EXPECT_TRUE(s.damage_probe);
    EXPECT_TRUE(s.info_block);

    // This parses into the same settings, so a bare kind resets earlier values: ports falls from
    // 64 to 8 and unplug from 30.5 to a negative value.
    ASSERT_TRUE(parse_machine_description("type6", s, error));
    EXPECT_EQ(s.kind, SimKind::Type6);
    EXPECT_EQ(s.ports, 8u);
    EXPECT_LT(s.unplug, 0);
}

// Each refusal's error must contain the listed text, and the settings must be left as they were.
TEST(MachineDescription, RefusesWithAMessage)
{
    struct Case {
        const char* description;
        const char* message;
    };
    // These cases cover the limits the parser checks: ports from 1 to 512, faults from 0 to 1, a
    // firmware text with a leading 'v', an abort reason other than 12, faults plus losses at most
    // 1, and unplug after plug.
    const Case cases[] = {
        {"copier", "unknown machine kind 'copier'"},
        {"", "unknown machine kind ''"},
        {"duplicator,colour=red", "unknown key 'colour' in 'duplicator,colour=red' (keys: id, ports,"},
        {"duplicator,ports=0", "bad value '0' for ports in 'duplicator,ports=0' (1 to 512)"},
        {"duplicator,ports=513", "bad value '513' for ports"},
        {"duplicator,ports", "bad value '' for ports"},
        {"duplicator,faults=1.5", "bad value '1.5' for faults"},
        {"duplicator,faults=-1", "bad value '-1' for faults"},
        {"duplicator,firmware=2.36.8", "bad value '2.36.8' for firmware"},
        {"duplicator,abort=12", "bad value '12' for abort"},
        {"duplicator,id=", "bad value '' for id"},
        {"duplicator,faults=0.6,losses=0.5", "add up to more than 1"},
        {"duplicator,plug=10,unplug=5", "unplug must come after plug"},
    };
    for (const Case& c : cases) {
        SimSettings s;
        s.id = "untouched";
        std::string error;
        EXPECT_FALSE(parse_machine_description(c.description, s, error)) << c.description;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.description << ": " << error;
        // A failed parse leaves even the keys it had already read unapplied.
        EXPECT_EQ(s.id, "untouched");
    }
}

// Records depend only on the settings that describe them: the log size leaves the first 20
// unchanged, while a different id changes them.
TEST(SimLog, RecordsAreAFunctionOfTheSettings)
{
    SimSettings s = duplicator(4, 20);
    SimLog small(s);
    s.log = 30;
    SimLog large(s);
    s.id = "QX02";
    SimLog other(s);
    // The fields follow from the number: record 6, for example, belongs to port 3 (6 % 4 + 1) of
    // job serial 1 (6 / 4).
    for (std::uint32_t n = 0; n < 20; ++n) {
        LogRecord a, b;
        ASSERT_TRUE(small.record(n, a));
        ASSERT_TRUE(large.record(n, b));
        EXPECT_EQ(a.bytes, b.bytes) << n;
        DuplicatorLogRecord d = converted_duplicator_record(a.data());
        EXPECT_EQ(d.record_no(), n);
        EXPECT_EQ(d.port_no(), n % 4 + 1);
        EXPECT_EQ(d.job_serial(), n / 4);
        EXPECT_EQ(d.job_code(), small.panel_job(n / 4));
        EXPECT_EQ(d.port_qty(), 4);
    }
    LogRecord a, b;
    small.record(0, a);
    other.record(0, b);
    EXPECT_NE(a.bytes, b.bytes);
    // With 20 records the numbers run from 0 to 19, so 20 is refused.
    EXPECT_FALSE(small.record(20, a));

    // An eraser log numbered 100 to 103, with two ports per run and record numbers written
    // little-endian.
    SimSettings e = duplicator(2, 4);
    e.kind = SimKind::Eraser;
    e.log_first = 100;
    e.log_host_order = true;
    SimLog eraser(e);
    ASSERT_TRUE(eraser.record(103, a));
    EXPECT_EQ(read_u32_le(a.data()), 103u);  // the number in the machine's own order
    ClearLogRecord c = converted_clear_record(a.data());
    EXPECT_EQ(c.port_no(), 2);
    // Record 103 is the fourth record and belongs to the second run of two ports, whose job is 6.
    // EraserRuns shows the same order of jobs 5, 6, 7 and 8.
    EXPECT_EQ(c.job_code(), 6);
    // Numbers below log_first are refused.
    EXPECT_FALSE(eraser.record(99, a));
}

// With a wire time, the command's reports come in and the reply's go out
// one after another: a log record request (one report) and its reply (263
// bytes, five reports) take six of them.
TEST(SimMachine, WireTimePerReport)
{
    ManualClock clock;
    SimSettings s = duplicator(4);
    s.log = 4;
    s.delay_ms = 0;
    s.wire_ms = 1;
    SimMachine vm(clock, s);
    // Asks for log record 2 as a four-byte big-endian number.
    const std::uint8_t payload[] = {0, 0, 0, 2};
    std::uint8_t frame[COMMAND_BUFFER_SIZE];
    const std::size_t length = build_command_frame(0x80, payload, sizeof payload, frame);
    HidReport out{};
    out[1] = 0x43;
    out[2] = 1;
    out[3] = 1;
    // The report carries the command frame from byte 5 on, with its length in byte 4.
    out[4] = static_cast<std::uint8_t>(length);
    std::copy(frame, frame + length, out.begin() + 5);
    const std::uint32_t sent = clock.tick_ms();
    vm.on_output_report(out);

    std::vector<std::uint32_t> readable;  // when each reply report could be read
    HidReport in{};
    // Each millisecond from 0 to 10 drains every report already readable, then moves the clock on.
    for (std::uint32_t t = 0; t <= 10; ++t) {
        while (vm.next_input_report(in, sent + t))
            readable.push_back(t);
        clock.advance(1);
    }
    // The command report takes 1 ms, so the first reply report is readable at 2 ms and the other
    // four follow one per millisecond.
    EXPECT_EQ(readable, (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(in[2], 5);  // N: five reports
}

// Panel runs of one job with a long copy phase, as a machine copying
// large drives runs them.
TEST(SimMachine, PanelRunsOfOneJob)
{
    SimSettings s = duplicator(4);
    s.runs = 2;
    s.panel_job = 1;
    s.copy_seconds = 20;
    SimLog log(s);
    // The work starts at time 0, and advance is given times measured from that start.
    SimWork work(s, log, 0);
    // Phases 0 and 1 last 3000 + 300 + 1000 = 4300 ms, so copying starts at 4300 ms.
    const std::uint32_t copying = 3000 + 300 + 1000;  // first run, phases 0 and 1
    work.advance(copying + 10);
    EXPECT_EQ(work.job(), 1);
    EXPECT_EQ(work.phase(), 2);
    // copy_seconds = 20 keeps phase 2 for 20000 ms, so the phase is still 2 at 19990 ms and has
    // become 13 by 20010 ms.
    work.advance(copying + 19990);
    EXPECT_EQ(work.phase(), 2);
    work.advance(copying + 20010);
    EXPECT_EQ(work.phase(), 13);
    // The next run, after Finish and the standby, copies again.
    work.advance(copying + 20000 + 800 + 500 + 800 + 1500 + 3000 + 10);
    EXPECT_EQ(work.job(), 1);
    EXPECT_EQ(work.runs_done(), 1u);
}

// The machine's own panel starts runs: copy, copy+compare and get ID go
// through their phases, and every run adds one record per port.
TEST(SimMachine, DuplicatorPanelRuns)
{
    // Three panel runs on four ports should leave 12 records, four per run.
    LinkRig rig;
    SimSettings s = duplicator(4);
    s.runs = 3;
    rig.plug(s);
    ASSERT_TRUE(rig.identify());
    ASSERT_TRUE(rig.run_until([&] { return rig.vm->work().runs_done() == 3 && rig.status.job_code() == 0; },
                              60000));
    ASSERT_TRUE(rig.run_until([&] { return rig.stored.size() == 12; }, 5000));
    rig.expect_log_complete(0, 12);

    std::map<int, std::vector<int>> phases;
    // Status events repeat while nothing changes, so a phase is kept only when the job or phase
    // differs from the previous event. Job 0, the idle state, is left out.
    int last_job = -1, last_phase = -1;
    for (const auto& e : rig.events) {
        if (e.code != LINK_EVENT_STATUS)
            continue;
        int job = e.bytes[2], phase = e.bytes[3];
        if (job != 0 && (job != last_job || phase != last_phase))
            phases[job].push_back(phase);
        last_job = job;
        last_phase = phase;
    }
    EXPECT_EQ(phases[1], (std::vector<int>{0, 1, 2, 13, 3, 14, 4}));
    EXPECT_EQ(phases[3], (std::vector<int>{0, 1, 2, 13, 3, 14, 4}));
    // Job 26 goes from phase 0 straight to 2, with no phase 1.
    EXPECT_EQ(phases[26], (std::vector<int>{0, 2, 13, 3, 14, 4}));
    std::vector<int> jobs;
    // Every fourth record opens a run, so these three give one job code per run.
    for (std::size_t i = 0; i < 12; i += 4)
        jobs.push_back(rig.stored[i].bytes[DuplicatorLogRecord::JOB_CODE]);
    EXPECT_EQ(jobs, (std::vector<int>{1, 3, 26}));

    // While copying, port 1 reads and the others write, with progress.
    std::set<int> states;
    bool progress = false;
    for (const auto& e : rig.events) {
        if (e.code != LINK_EVENT_PORT_RECORDS)
            continue;
        for (std::uint32_t i = 0; i < e.block.count; ++i) {
            // Each port's record starts k * step() bytes into the block. State is byte 54, and
            // position and total are 64-bit big-endian at bytes 8 and 16.
            const std::uint8_t* st = e.bytes.data() + i * e.block.step();
            states.insert(st[54]);
            std::uint64_t pos = read_u64_be(st + 8), total = read_u64_be(st + 16);
            progress |= pos > 0 && pos < total;
        }
    }
    EXPECT_TRUE(states.count(4) && states.count(5) && states.count(6) && states.count(1));
    EXPECT_TRUE(progress);
}

TEST(SimMachine, EraserRuns)
{
    LinkRig rig;
    SimSettings s = duplicator(4);
    s.kind = SimKind::Eraser;
    // Four eraser runs on four ports give 16 records, so record 9, for example, has job 7 on port
    // 2.
    s.runs = 4;  // jobs 5, 6, 7 and 8
    rig.plug(s);
    ASSERT_TRUE(rig.identify());
    ASSERT_TRUE(rig.run_until([&] { return rig.vm->work().runs_done() == 4 && rig.status.job_code() == 0; },
                              60000));
    ASSERT_TRUE(rig.run_until([&] { return rig.stored.size() == 16; }, 5000));
    rig.expect_log_complete(0, 16);
    for (std::size_t i = 0; i < 16; ++i) {
        ClearLogRecord c = converted_clear_record(rig.stored[i].data());
        EXPECT_EQ(c.job_code(), (std::vector<int>{5, 6, 7, 8})[i / 4]);
        EXPECT_EQ(c.port_no(), i % 4 + 1);
    }

    // (job, state, loop index, phase flag, result) seen on the ports.
    std::set<std::tuple<int, int, int, int, int>> seen;
    int job = 0;
    // Each port block is credited to the job of the latest status before it.
    for (const auto& e : rig.events) {
        if (e.code == LINK_EVENT_STATUS)
            job = e.bytes[2];
        if (e.code != LINK_EVENT_PORT_RECORDS)
            continue;
        for (std::uint32_t i = 0; i < e.block.count; ++i) {
            const std::uint8_t* st = e.bytes.data() + i * e.block.step();
            seen.insert({job, st[54], st[53], st[50], st[44]});
        }
    }
    EXPECT_TRUE(seen.count({5, 7, 0, 0, 13}));   // quick erase, first pass
    EXPECT_TRUE(seen.count({6, 8, 0, 0, 13}));   // secure erase, progress not known yet
    EXPECT_TRUE(seen.count({6, 8, 0, 1, 13}));   // and known
    EXPECT_TRUE(seen.count({7, 7, 2, 0, 13}));   // the third pass of three
    EXPECT_TRUE(seen.count({8, 7, 3, 1, 13}));   // the compare pass after three
    bool finished_pass = false;
    // At least one port must show state 16 together with result 15.
    for (const auto& t : seen)
        finished_pass |= std::get<1>(t) == 16 && std::get<4>(t) == 15;
    EXPECT_TRUE(finished_pass);
}

}  // namespace
}  // namespace kt42r
