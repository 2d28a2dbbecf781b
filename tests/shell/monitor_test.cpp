// The main window's core against virtual machines on the virtual bus, with
// a manual clock: start-up, the machine register and the database, the
// job tracker, refused machines.
#include "index/index_feeder.h"
#include "logstore/log_data_file.h"
#include "logstore/log_generation.h"
#include "shell/kt42r_main.h"
#include "shell/live_state.h"
#include "shell/placement.h"
#include "sim/sim_plug.h"
#include "tests/fixtures/fakes.h"
#include "tests/fixtures/index_files.h"
#include "tests/transport/device_table_fixtures.h"
#include "util/bytes.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace kt42r {
namespace {

namespace fs = std::filesystem;

using test::Box;
using test::QuietView;
using test::RecordingPrompt;

// The host's timers, driven by a manual clock in 10 ms steps.
struct TestHost : MainWindowHost {
    explicit TestHost(ManualClock& c) : clock(c) {}
    ManualClock& clock;
    Kt42rMain* core = nullptr;
    RecordingPrompt box;
    std::map<int, std::unique_ptr<QuietView>> tabs;
    bool fast = false;
    bool startup = false;
    bool closed = false;
    bool tabs_shown = false;
    bool step_answered = false;  // between ticks, as the headless host does
    std::uint32_t since_startup_tick = 0;
    std::uint32_t elapsed_ms = 0;
    // Called on every step with the time since the host was made, also
    // from inside a probe's wait: arrivals and removals at chosen times.
    std::function<void(std::uint32_t)> on_step;

    Prompt& prompt() override { return box; }
    void pump_events() override { step(); }
    MachinePanelView& create_tab(int slot) override
    {
        auto& v = tabs[slot];
        v = std::make_unique<QuietView>();
        return *v;
    }
    void destroy_tab(int slot) override { tabs.erase(slot); }
    void show_tab_control() override { tabs_shown = true; }
    bool tab_control_visible() const override { return tabs_shown; }
    void show_logo(bool) override {}
    void set_fast_timers_enabled(bool e) override { fast = e; }
    void set_startup_timer_enabled(bool e) override { startup = e; }
    void close_main_window() override { closed = true; }
    void show_device_notice(const std::string& text) override { device_notices.push_back(text); }
    std::vector<std::string> device_notices;

    void step()
    {
        for (int ms = 0; step_answered && fast && ms < 9; ++ms) {
            clock.advance(1);
            if (core->log_catch_up())
                core->step_answered_links();
        }
        clock.advance(step_answered && fast ? 1 : 10);
        since_startup_tick += 10;
        elapsed_ms += 10;
        if (on_step)
            on_step(elapsed_ms);
        if (startup && since_startup_tick >= 200) {
            since_startup_tick = 0;
            core->Timer3Timer();
        }
        if (fast) {
            core->Timer1Timer();
            core->Timer2Timer();
        }
    }
    void run_ms(std::uint32_t ms)
    {
        for (std::uint32_t t = 0; t < ms; t += 10)
            step();
    }
};

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = (fs::temp_directory_path() /
               ("kt42r-monitor-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        fs::remove_all(dir);
        fs::create_directories(dir);
        clock.set_local_time(2021, 10, 23, 9, 0, 0);
    }
    void TearDown() override
    {
        unlimit_file_writes();
        stop();
        fs::remove_all(dir);
    }

    std::shared_ptr<SimMachine> plug(const std::string& description,
                                     std::uint16_t pid = MACHINE_PRODUCT_ID_1)
    {
        std::string error;
        auto machine = plug_described_machine(bus, clock, description, error, pid);
        EXPECT_NE(machine, nullptr) << error;
        return machine;
    }
    void create()
    {
        host = std::make_unique<TestHost>(clock);
        core = std::make_unique<Kt42rMain>(*host, bus, clock, dir, "/nonexistent");
        if (observer)
            core->record_feed().add(*observer);
        host->core = core.get();
        core->FormCreate();
    }
    void start()
    {
        create();
        host->run_ms(1000);  // start-up sequence: the scan runs at its 4th tick
        ASSERT_EQ(core->startup_counter(), 24);
    }
    void stop()
    {
        if (!core)
            return;
        core->FormClose();
        core->FormDestroy();
        core.reset();
        host.reset();
    }
    // The database's slot position of a machine, -1 when absent.
    int database_position(const std::string& id)
    {
        MachineInfo probe{};
        probe.set_machine_id(id);
        int position = -1;
        return core->database().find_machine_slot(probe, position) ? position : -1;
    }

    std::string dir;
    RecordListener* observer = nullptr;  // given to the core at creation
    ManualClock clock;
    SimBus bus{clock};
    std::unique_ptr<TestHost> host;
    std::unique_ptr<Kt42rMain> core;
};

TEST_F(MonitorTest, MachinesAreRegisteredAndKeptAcrossStarts)
{
    plug("duplicator,id=QX01,log=3");
    plug("eraser,id=QX02,log=2", MACHINE_PRODUCT_ID_2);
    start();
    host->run_ms(5000);
    EXPECT_EQ(core->register_count(), 2);
    EXPECT_EQ(database_position("QX01"), 0);
    EXPECT_EQ(database_position("QX02"), 1);
    EXPECT_EQ(core->slot(0).register_position(), 0);
    EXPECT_EQ(core->slot(1).register_position(), 1);
    EXPECT_TRUE(file_exists(dir + "/DEBUG_SESSION/QX01(202110).txt"));
    EXPECT_EQ(core->slot(0).machine_info().LOG_lastStoredNo(), 2u);
    stop();

    // Next start: the register is filled from the database; the machine of
    // database slot 1 comes back alone and a new one joins.
    bus.unplug("sim:QX01");
    plug("duplicator,id=QX03");
    start();
    EXPECT_EQ(core->slot(1).machine_info().machine_id(), "QX02");  // preloaded
    host->run_ms(5000);
    EXPECT_EQ(core->register_count(), 3);
    int slot_qx02 = core->slot(0).machine_info().machine_id() == "QX02" ? 0 : 1;
    EXPECT_EQ(core->slot(slot_qx02).register_position(), 1);
    EXPECT_EQ(database_position("QX03"), 2);
    EXPECT_TRUE(host->box.boxes.empty());
}

// What the central sender hears: every machine of the database at start,
// each machine at its identification, and each record once it is in the
// log data file, with the machine's state after it.
TEST_F(MonitorTest, RecordObserverHearsOfMachinesAndEveryStoredRecord)
{
    struct Observer : RecordListener {
        std::vector<std::string> known;
        std::vector<std::uint32_t> stored;  // LOG_lastStoredNo at each call
        std::vector<std::uint32_t> numbers, generations;  // of each event
        std::string log_path;
        std::size_t records_in_file_at_last_call = 0;
        void machine_known(const MachineInfo& info, const std::string&) override
        {
            known.push_back(info.machine_id());
        }
        void record_stored(const RecordStored& event) override
        {
            stored.push_back(event.machine.LOG_lastStoredNo());
            numbers.push_back(event.record_no);
            generations.push_back(event.generation);
            LogDataRecords records;
            read_logdata_file(log_path, records);
            records_in_file_at_last_call = records.count;
        }
    } observer;
    observer.log_path = logdata_file_path(dir + "/DATABASE", "QX01");

    plug("duplicator,id=QX01,log=4");
    create();
    core->record_feed().add(observer);
    host->run_ms(6000);
    EXPECT_EQ(observer.known, std::vector<std::string>{"QX01"});
    EXPECT_EQ(observer.stored, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(observer.numbers, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(observer.generations, (std::vector<std::uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(observer.records_in_file_at_last_call, 4u);
    stop();

    // The next start names the machine from the database before any
    // machine is attached.
    bus.unplug("sim:QX01");
    observer.known.clear();
    create();
    core->record_feed().add(observer);
    host->run_ms(1000);
    EXPECT_EQ(observer.known, std::vector<std::string>{"QX01"});
    EXPECT_EQ(observer.stored.size(), 4u);
}

// A link stepped as soon as its reply has come sends the same commands in
// the same order as one stepped on the ticks only, one at a time, and
// stores every record once and in order; it only gets there in fewer ticks.
TEST_F(MonitorTest, StepsBetweenTicksKeepTheCommandsAndTheLog)
{
    struct Run {
        std::vector<VirtualMachine::Received> commands;
        std::uint32_t ms = 0;
    };
    auto fetch = [this](bool step_answered) {
        auto vm = plug("duplicator,id=QX05,ports=8,log=120,delay=0,wire=1");
        start();
        host->step_answered = step_answered;
        Run run;
        while (core->slot(0).machine_info().LOG_lastStoredNo() != 119u && run.ms < 60000) {
            host->step();
            run.ms += 10;
        }
        EXPECT_FALSE(core->log_catch_up());
        LogDataRecords records;
        EXPECT_EQ(read_logdata_file(core->slot(0).log_data_path(), records), 0);
        EXPECT_EQ(records.count, 120u);
        for (std::size_t i = 0; i < records.count; ++i)
            EXPECT_EQ(read_u32_be(records.record(i)), i);
        run.commands = vm->received();
        stop();
        bus.unplug("sim:QX05");
        fs::remove_all(dir);
        fs::create_directories(dir);
        return run;
    };
    const Run ticks = fetch(false);
    const Run answered = fetch(true);
    EXPECT_LT(answered.ms, ticks.ms);
    // The same commands up to the last record fetched.
    auto through_last_record = [](std::vector<VirtualMachine::Received> c) {
        while (!c.empty() && c.back().command != 0x80)
            c.pop_back();
        return c;
    };
    const auto a = through_last_record(ticks.commands);
    const auto b = through_last_record(answered.commands);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].command, b[i].command) << i;
        EXPECT_EQ(a[i].payload, b[i].payload) << i;
    }
}

// A machine present at start, one plugged in while the start-up sequence
// runs (its probe waiting through the start-up scan, or arriving while the
// scan's probe waits) and one plugged in later all end identified, fetched
// and removable. A's replies come late, so its probe spans the scan.
TEST_F(MonitorTest, EveryArrivalOrderEndsIdentifiedFetchedAndRemovable)
{
    constexpr int AT_START = -1;
    struct Case {
        const char* what;
        int a_ms;  // arrival of A after FormCreate, or AT_START
        int b_ms;  // arrival of B
    } cases[] = {
        {"A present, B later", AT_START, 3000},
        {"A arrives before the scan and its probe waits through it", 100, 5000},
        {"A arrives before the scan, B is found by the scan", 100, AT_START},
        {"B arrives while the scan's probe of A waits", AT_START, 900},
        {"both arrive before the scan, B inside A's probe", 50, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Machine {
            std::string id;
            std::string description;
            int at_ms;
            bool arrived = false;
        } machines[] = {{"ERLA", "duplicator,id=ERLA,ports=4,log=6,delay=1000", c.a_ms},
                        {"ERLB", "eraser,id=ERLB,ports=4,log=3", c.b_ms}};
        for (Machine& m : machines)
            if (m.at_ms == AT_START)
                plug(m.description);
        create();
        host->on_step = [&](std::uint32_t ms) {
            for (Machine& m : machines) {
                if (m.at_ms == AT_START || m.arrived || ms < static_cast<std::uint32_t>(m.at_ms))
                    continue;
                m.arrived = true;
                plug(m.description);
                core->on_device_change(DeviceChange::Arrival, "sim:" + m.id);
            }
        };
        host->run_ms(30000);
        EXPECT_EQ(core->startup_counter(), 24);
        EXPECT_EQ(core->devices().high_water(), 2);
        for (const Machine& m : machines) {
            int found = -1;
            for (int i = 0; i < LINK_SLOT_COUNT; ++i)
                if (core->slot(i).is_active() && core->slot(i).machine_info().machine_id() == m.id)
                    found = i;
            ASSERT_GE(found, 0) << m.id << " is not identified";
            EXPECT_NE(core->slot(found).panel(), nullptr) << m.id;
            EXPECT_TRUE(core->devices().identified(core->slot(found).fm_no())) << m.id;
            EXPECT_EQ(core->slot(found).machine_info().LOG_lastStoredNo(), m.id == "ERLA" ? 5u : 2u)
                << m.id;
            EXPECT_TRUE(file_exists(dir + "/DEBUG_SESSION/" + m.id + "(202110).txt")) << m.id;
        }
        for (const Machine& m : machines) {
            bus.unplug("sim:" + m.id);
            core->on_device_change(DeviceChange::Removal, "sim:" + m.id);
        }
        EXPECT_EQ(core->devices().connected(), 0);
        for (int i = 0; i < LINK_SLOT_COUNT; ++i)
            EXPECT_FALSE(core->slot(i).is_active()) << i;
        EXPECT_TRUE(host->tabs.empty());
        host->on_step = nullptr;
        stop();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// A database full of other machines refuses a new one; the refused machine
// then changes nothing in the database, even when its link slot was used by
// a known machine before.
TEST_F(MonitorTest, RefusedMachineNeverChangesTheDatabase)
{
    {
        LogDatabase db;
        const std::string path = dir + "/DATABASE/TARNWICK_KT42R.DB7";
        fs::create_directories(dir + "/DATABASE");
        ASSERT_EQ(db.create_database(path), DATABASE_PASS);
        for (int i = 0; i < LOG_DATABASE_SLOTS - 1; ++i) {
            MachineInfo info{};
            info.set_machine_id("OLD" + std::to_string(i));
            int index = -1;
            ASSERT_TRUE(db.add_machine_slot(info, index));
        }
        db.close_database();
    }
    plug("duplicator,id=LAST");
    start();
    host->run_ms(4000);
    ASSERT_EQ(core->slot(0).register_position(), LOG_DATABASE_SLOTS - 1);  // the last free slot
    bus.unplug("sim:LAST");
    core->on_device_change(DeviceChange::Removal, "sim:LAST");

    plug("duplicator,id=NEW1");
    core->on_device_change(DeviceChange::Arrival, "sim:NEW1");
    host->run_ms(4000);
    ASSERT_TRUE(core->slot(0).is_active());
    EXPECT_EQ(core->slot(0).machine_info().machine_id(), "NEW1");
    EXPECT_EQ(host->box.boxes, (std::vector<Box>{{"Can't add machine !", "Message"}}));
    EXPECT_EQ(core->slot(0).register_position(), -1);
    stop();

    LogDatabase db;
    ASSERT_EQ(db.open_database(dir + "/DATABASE/TARNWICK_KT42R.DB7"), DATABASE_PASS);
    EXPECT_EQ(db.slot_record(LOG_DATABASE_SLOTS - 1).machine_id(), "LAST");
    for (int i = 0; i < LOG_DATABASE_SLOTS - 1; ++i)
        EXPECT_EQ(db.slot_record(i).machine_id(), "OLD" + std::to_string(i));
}

// A database that can be neither opened nor created ends the start-up
// with the message, a closed window and a failure for the program's exit.
TEST_F(MonitorTest, DatabaseFailureAtStartUpIsAFailure)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        Box box;
    } cases[] = {
        {"a file named DATABASE",
         [this] { std::ofstream(dir + "/DATABASE") << "x"; },
         {"DATABASE_CREATE_FAIL", "Message"}},
        {"a damaged database",
         [this] {
             fs::create_directories(dir + "/DATABASE");
             std::ofstream(dir + "/DATABASE/TARNWICK_KT42R.DB7") << "not a database";
         },
         {"DATABASE_CORRUPT", "Message"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        create();
        host->run_ms(1000);
        EXPECT_TRUE(core->startup_failed());
        EXPECT_TRUE(host->closed);
        EXPECT_EQ(host->box.boxes, std::vector<Box>{c.box});
        stop();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    start();
    EXPECT_FALSE(core->startup_failed());
    EXPECT_FALSE(host->closed);
}

// Machine IDs that differ only in characters a file name cannot hold keep
// files of their own; two attached machines whose IDs name the same files
// never write into each other's: the later one is held and says so.
TEST_F(MonitorTest, MachineIdsNeverShareFiles)
{
    plug("duplicator,id=QX/1,log=4");
    plug("duplicator,id=QX_1,log=6");
    plug("eraser,id=TWIN,log=5");
    start();
    host->run_ms(8000);
    auto stored = [this](const std::string& id) {
        LogDataRecords records;
        int rc = read_logdata_file(logdata_file_path(dir + "/DATABASE", id), records);
        std::vector<std::uint32_t> numbers;
        for (std::size_t i = 0; rc == 0 && i < records.count; ++i)
            numbers.push_back(read_u32_be(records.record(i)));
        return numbers;
    };
    auto upto = [](std::uint32_t n) {
        std::vector<std::uint32_t> v(n);
        for (std::uint32_t i = 0; i < n; ++i)
            v[i] = i;
        return v;
    };
    EXPECT_EQ(stored("QX/1"), upto(4));
    EXPECT_EQ(stored("QX_1"), upto(6));
    EXPECT_TRUE(file_exists(dir + "/DEBUG_SESSION/QX%2F1(202110).txt"));
    EXPECT_TRUE(file_exists(dir + "/DEBUG_SESSION/QX_1(202110).txt"));

    // A second machine reporting TWIN, and one whose ID differs only in
    // letter case (the same files where case is ignored).
    for (const char* description : {"duplicator,id=TWIN,log=9", "duplicator,id=twin,log=7"}) {
        SCOPED_TRACE(description);
        const std::string path = std::string("sim:") + (description[14] == 'T' ? "TWIN2" : "lower-twin");
        bus.plug(path, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, [&] {
            SimSettings settings;
            std::string error;
            EXPECT_TRUE(parse_machine_description(description, settings, error));
            return std::make_shared<SimMachine>(clock, settings);
        }());
        core->on_device_change(DeviceChange::Arrival, path);
        host->run_ms(8000);
        LinkSlot& held = core->slot(3);
        ASSERT_TRUE(held.is_active());
        EXPECT_FALSE(held.owns_machine_files());
        EXPECT_EQ(held.panel(), nullptr);
        EXPECT_EQ(held.register_position(), -1);
        EXPECT_FALSE(held.engine().log_fetch_enabled());
        ASSERT_EQ(host->tabs.count(3), 1u);
        ASSERT_EQ(host->tabs[3]->notices.size(), 1u);
        EXPECT_TRUE(host->tabs[3]->notices[0].second);
        EXPECT_NE(host->tabs[3]->notices[0].first.find("slot 3 is already used by the machine in slot 2"),
                  std::string::npos)
            << host->tabs[3]->notices[0].first;
        EXPECT_EQ(stored("TWIN"), upto(5));  // the first TWIN's records alone
        EXPECT_EQ(core->register_count(), 3);
        bus.unplug(path);
        core->on_device_change(DeviceChange::Removal, path);
        EXPECT_FALSE(core->slot(3).is_active());
    }
    std::string program_log;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("Tarnwick-RIDivo-KT42R-")) {
            std::ifstream in(entry.path(), std::ios::binary);
            program_log.assign(std::istreambuf_iterator<char>(in), {});
        }
    EXPECT_NE(program_log.find("Machine ID [TWIN] of the machine in slot 3"), std::string::npos);
    EXPECT_NE(program_log.find("Machine ID [twin] of the machine in slot 3"), std::string::npos);
    stop();
    LogDatabase db;
    ASSERT_EQ(db.open_database(dir + "/DATABASE/TARNWICK_KT42R.DB7"), DATABASE_PASS);
    int position = -1;
    MachineInfo twin{};
    twin.set_machine_id("TWIN");
    ASSERT_TRUE(db.find_machine_slot(twin, position));
    EXPECT_EQ(db.slot_record(position).deviceType(), '5');  // the eraser's record, kept
    twin.set_machine_id("twin");
    EXPECT_FALSE(db.find_machine_slot(twin, position));
}

TEST_F(MonitorTest, UnsupportedDeviceTypeIsNotAttached)
{
    SimIdentity id;
    id.device_type = '4';
    bus.plug("sim:type4", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1,
             std::make_shared<VirtualMachine>(clock, id));
    start();
    host->run_ms(3000);
    EXPECT_FALSE(core->slot(0).is_active());
    EXPECT_TRUE(host->tabs.empty());
    EXPECT_EQ(core->register_count(), 0);
    EXPECT_NE(core->devices().device(0), nullptr);  // open, not identified
    EXPECT_FALSE(core->devices().identified(0));
    EXPECT_TRUE(fs::is_empty(dir + "/DEBUG_SESSION"));
}

TEST_F(MonitorTest, UnplugDetachesAndPlugAgainAttachesAnew)
{
    plug("duplicator,id=QX01");
    plug("duplicator,id=QX02");
    start();
    host->run_ms(4000);
    ASSERT_TRUE(core->slot(1).is_active());
    bus.unplug("sim:QX01");
    core->on_device_change(DeviceChange::Removal, "sim:QX01");
    EXPECT_FALSE(core->slot(0).is_active());
    EXPECT_EQ(host->tabs.count(0), 0u);
    plug("duplicator,id=QX04");
    core->on_device_change(DeviceChange::Arrival, "sim:QX04");
    EXPECT_TRUE(core->slot(0).is_active());
    EXPECT_EQ(core->slot(0).fm_no(), 0);
    host->run_ms(4000);
    EXPECT_EQ(core->slot(0).machine_info().machine_id(), "QX04");
}

// A machine that takes over a slot writes none of its lines into the debug
// file of the machine before it: its connection and identification lines
// wait for its own file and start it behind their banner.
TEST_F(MonitorTest, ANewMachineInAReusedSlotKeepsItsLinesToItself)
{
    plug("duplicator,id=DA01,log=10");
    start();
    host->run_ms(3000);
    bus.unplug("sim:DA01");
    core->on_device_change(DeviceChange::Removal, "sim:DA01");
    plug("eraser,id=DB02,log=10", MACHINE_PRODUCT_ID_2);
    core->on_device_change(DeviceChange::Arrival, "sim:DB02");
    host->run_ms(3000);
    ASSERT_EQ(core->slot(0).machine_info().machine_id(), "DB02");

    auto text = [&](const char* id) {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(read_whole_file(dir + "/DEBUG_SESSION/" + id + "(202110).txt", bytes)) << id;
        return std::string(bytes.begin(), bytes.end());
    };
    auto count = [](const std::string& in, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = in.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    const std::string a = text("DA01"), b = text("DB02");
    for (const char* line : {"OPEN Tarnwick DEBUG FILE", "Device connect ! ", "Machine connect ! "}) {
        EXPECT_EQ(count(a, line), 1u) << line;
        EXPECT_EQ(count(b, line), 1u) << line;
    }
    EXPECT_EQ(count(a, "Machine disconnect ! "), 1u);
    EXPECT_EQ(a.find("DB02"), std::string::npos);
    EXPECT_LT(b.find("OPEN Tarnwick DEBUG FILE"), b.find("Device connect ! "));
}

// A probe whose device goes away ends at once, whether the removal is
// reported during its wait or only its reads find the device gone, and the
// next arrival is not held back; a device that is there and silent still
// has the full ten seconds.
TEST_F(MonitorTest, AProbeEndsAsSoonAsItsDeviceHasGone)
{
    struct Case {
        const char* name;
        bool unplugged;
        bool removal_reported;
        std::uint32_t min_ms, max_ms;
    };
    const Case cases[] = {
        {"removal_reported", true, true, 300, 400},
        {"reads_find_it_gone", true, false, 300, 400},
        {"there_and_silent", false, false, PROBE_TIMEOUT_MS, PROBE_TIMEOUT_MS + 100},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("sim:") + c.name;
        bus.plug(path, MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1, std::make_shared<test::NullEndpoint>());
        const std::uint32_t begin = host->elapsed_ms;
        host->on_step = [&](std::uint32_t now) {
            if (!c.unplugged || now - begin != 300)
                return;
            bus.unplug(path);
            if (c.removal_reported)
                core->on_device_change(DeviceChange::Removal, path);
        };
        const std::uint32_t t0 = clock.tick_ms();
        core->on_device_change(DeviceChange::Arrival, path);
        const std::uint32_t took = clock.tick_ms() - t0;
        host->on_step = nullptr;
        EXPECT_GE(took, c.min_ms);
        EXPECT_LE(took, c.max_ms);
        EXPECT_EQ(core->devices().device(0) == nullptr, c.unplugged) << "a gone device keeps no entry";
        if (!c.unplugged) {
            bus.unplug(path);
            core->on_device_change(DeviceChange::Removal, path);
        }
        EXPECT_EQ(core->devices().connected(), 0);
    }
    plug("duplicator,id=QX01");
    core->on_device_change(DeviceChange::Arrival, "sim:QX01");
    EXPECT_TRUE(core->slot(0).is_active());

    // The silent one is told, on screen and in the program log; the gone
    // ones are not.
    ASSERT_EQ(host->device_notices.size(), 1u);
    EXPECT_NE(host->device_notices[0].find("Device sim:there_and_silent did not answer"), std::string::npos)
        << host->device_notices[0];
    std::vector<std::uint8_t> log;
    ASSERT_TRUE(read_whole_file(dir + "/" + program_log_name(clock.local_time()), log));
    EXPECT_NE(std::string(log.begin(), log.end()).find(host->device_notices[0]), std::string::npos);
}

// The run states the job tracker passes through for a remote run, sampled
// every tick: the copy and the GET ID sequences, then the wait for Finish.
TEST_F(MonitorTest, JobTrackerFollowsCopyAndGetIdRuns)
{
    plug("duplicator,id=QX01,ports=4");
    start();
    host->run_ms(4000);
    LinkSlot& slot = core->slot(0);
    ASSERT_NE(slot.panel(), nullptr);
    EXPECT_EQ(slot.tracked_job(), 0);
    EXPECT_EQ(slot.run_state(), -1);

    auto follow = [&](RemoteAction start_action) {
        std::vector<int> states;
        slot.engine().request_remote_action(start_action);
        for (int i = 0; i < 30000 && !(states.size() > 1 && states.back() == 4); ++i) {
            host->step();
            if (states.empty() || states.back() != slot.run_state())
                states.push_back(slot.run_state());
        }
        return states;
    };
    std::vector<int> copy = follow(RemoteAction::Copy);
    EXPECT_EQ(copy, (std::vector<int>{-1, 0, 1, 2, 13, 3, 14, 4}));
    EXPECT_EQ(slot.tracked_job(), 1);
    EXPECT_EQ(slot.engine().poll_kind(), 4u);

    slot.engine().request_remote_action(RemoteAction::Finish);
    host->run_ms(3000);
    EXPECT_EQ(slot.tracked_job(), 0);

    std::vector<int> get_id = follow(RemoteAction::GetId);
    EXPECT_EQ(get_id, (std::vector<int>{4, 0, 2, 13, 3, 14, 4}));
    EXPECT_EQ(slot.tracked_job(), 26);
}

// The live state the central sender takes is what the pages show: every
// attached machine in slot order, each port's Status, Progress and Speed
// cells, the job box; a machine that is unplugged leaves it.
TEST_F(MonitorTest, LiveStateIsWhatThePagesShow)
{
    plug("duplicator,id=QX01,ports=3,runs=1,job=copy,copytime=60");
    plug("eraser,id=QE02,ports=2");
    start();
    host->run_ms(8000);
    const StationLive live = read_live_state(*core);
    ASSERT_EQ(live.machines.size(), 2u);
    bool running = false;
    for (int i = 0; i < 2; ++i) {
        const MachinePanel& panel = *core->slot(i).panel();
        const MachineLive& m = live.machines[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.machine_id, i == 0 ? "QX01" : "QE02");
        EXPECT_EQ(m.model, panel.machine_info().modelName());
        EXPECT_EQ(m.job, panel.job_text());
        ASSERT_EQ(m.ports.size(), i == 0 ? 3u : 2u);
        for (int row = 1; row <= panel.port_count(); ++row) {
            const PortLive& p = m.ports[static_cast<std::size_t>(row - 1)];
            EXPECT_EQ(p.state, panel.cell(row, 1).text);
            EXPECT_EQ(p.progress, panel.cell(row, 2).text);
            EXPECT_EQ(p.speed, panel.cell(row, 3).text);
            running = running || p.progress.find("%(") != std::string::npos;
        }
    }
    EXPECT_TRUE(running) << "the copy run shows its progress";

    bus.unplug("sim:QE02");
    core->on_device_change(DeviceChange::Removal, "sim:QE02");
    host->run_ms(500);
    const StationLive after = read_live_state(*core);
    ASSERT_EQ(after.machines.size(), 1u);
    EXPECT_EQ(after.machines[0].machine_id, "QX01");
}

// A record the disk refuses stays on the machine and is fetched again. The
// operator is told on the machine's page once per kind of trouble, not at
// every retry, and told again when storing works; nothing is lost.
TEST_F(MonitorTest, StorageTroubleIsToldOnceAndTheRecordsFollowLater)
{
    auto vm = plug("duplicator,id=QX01,log=30");
    ASSERT_NE(vm, nullptr);
    start();
    LinkSlot& slot = core->slot(0);
    auto stored = [&] { return slot.machine_info().LOG_lastStoredNo(); };
    for (int ms = 0; ms < 60000 && (stored() == 0xFFFFFFFFu || stored() < 3); ms += 10)
        host->step();
    ASSERT_LT(stored(), 29u);
    const auto& notices = host->tabs.at(0)->notices;
    EXPECT_TRUE(notices.empty());
    auto log_requests = [&] {
        std::size_t n = 0;
        for (const auto& r : vm->received())
            n += r.command == 0x80;
        return n;
    };

    limit_file_writes(0, ENOSPC);
    host->run_ms(2000);
    const std::uint32_t held = stored();
    const std::size_t requests = log_requests();
    host->run_ms(2000);
    EXPECT_EQ(stored(), held);
    EXPECT_GT(log_requests(), requests + 2) << "the refused record is not asked for again";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].second);
    for (const std::string& part : {std::string("QX01"), slot.log_data_path(), std::string("disk full")})
        EXPECT_NE(notices[0].first.find(part), std::string::npos) << notices[0].first;

    // Another kind of trouble is told again.
    limit_file_writes(0, EACCES);
    host->run_ms(2000);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].second);
    EXPECT_NE(notices[1].first.find("no permission"), std::string::npos) << notices[1].first;

    unlimit_file_writes();
    for (int ms = 0; ms < 60000 && stored() != 29u; ms += 10)
        host->step();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_FALSE(notices[2].second);
    EXPECT_NE(notices[2].first.find("stored again"), std::string::npos) << notices[2].first;
    EXPECT_NE(notices[2].first.find(slot.log_data_path()), std::string::npos) << notices[2].first;

    LogDataRecords records;
    ASSERT_EQ(read_logdata_file(slot.log_data_path(), records), 0);
    ASSERT_EQ(records.count, 30u);
    for (std::size_t i = 0; i < records.count; ++i)
        EXPECT_EQ(read_u32_be(records.record(i)), i);

    // The debug file has one line per kind of trouble, not one per retry.
    std::vector<std::uint8_t> debug;
    ASSERT_TRUE(read_whole_file(dir + "/DEBUG_SESSION/QX01(202110).txt", debug));
    const std::string text(debug.begin(), debug.end());
    std::size_t fails = 0;
    for (std::size_t at = 0; (at = text.find("append log record FAIL !", at)) != std::string::npos; ++at)
        ++fails;
    EXPECT_EQ(fails, 2u);
}

// A log data file that cannot be used when its machine is identified holds
// every record of the machine, each once, after it has been made usable
// while the machine stayed attached. A folder that refuses writes and a
// full disk are made through the file layer's write limit: the tests may
// run as root, whom a read-only folder does not stop.
TEST_F(MonitorTest, AnUnusableLogFileAtIdentificationLosesNoRecord)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        std::function<void(const std::string&)> mend;
    };
    const Case cases[] = {
        {"foreign",
         [](const std::string& file) { std::ofstream(file, std::ios::binary) << std::string(600, 'X'); },
         [](const std::string& file) { fs::rename(file, file + ".away"); }},
        {"folder", [](const std::string& file) { fs::create_directories(file + "/inside"); },
         [](const std::string& file) { fs::remove_all(file); }},
        {"read_only", [](const std::string&) { limit_file_writes(0, EROFS); },
         [](const std::string&) { unlimit_file_writes(); }},
        {"disk_full", [](const std::string&) { limit_file_writes(0, ENOSPC); },
         [](const std::string&) { unlimit_file_writes(); }},
    };
    const std::string base = dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir = base + "/" + c.name;
        fs::create_directories(dir + "/DATABASE");
        const std::string file = logdata_file_path(dir + "/DATABASE", "QX01");
        c.spoil(file);
        plug("duplicator,id=QX01,log=20");
        start();
        LinkSlot& slot = core->slot(0);
        ASSERT_TRUE(slot.is_active());
        host->run_ms(3000);  // the log is asked for while nothing can be stored
        c.mend(file);
        for (int ms = 0; ms < 60000 && slot.machine_info().LOG_lastStoredNo() != 19u; ms += 10)
            host->step();
        stop();
        bus.unplug(sim_device_path("QX01"));
        LogDataRecords records;
        EXPECT_EQ(read_logdata_file(file, records), 0);
        std::vector<std::uint32_t> numbers, expected;
        for (std::size_t i = 0; i < records.count; ++i)
            numbers.push_back(read_u32_be(records.record(i)));
        for (std::uint32_t i = 0; i < 20; ++i)
            expected.push_back(i);
        EXPECT_EQ(numbers, expected);
    }
    dir = base;
}

#ifdef __linux__
// A file system of its own for a test: a tmpfs of a few KiB mounted on a
// folder for the life of the object. Mounting needs root; without it the
// test is skipped with the reason.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::size_t kib) : folder_(folder)
    {
        if (::geteuid() != 0) {
            why_not_ = "mounting a small file system needs root";
            return;
        }
        mounted_ = mount_tmpfs(0, kib);
        if (!mounted_)
            why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    // Gives the file system a new size (room when it grows).
    bool resize(std::size_t kib) { return mount_tmpfs(MS_REMOUNT, kib); }
    // Takes every free block; true when the disk then refuses to grow a file.
    bool fill()
    {
        const std::string filler = folder_ + "/filler";
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return false;
        const std::vector<char> block(4096, 'F');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    bool mount_tmpfs(unsigned long flags, std::size_t kib)
    {
        const std::string options = "size=" + std::to_string(kib) + "k";
        return ::mount("kt42r-test", folder_.c_str(), "tmpfs", flags | MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
    }

    std::string folder_;
    bool mounted_ = false;
    std::string why_not_;
};

std::string file_text(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    read_whole_file(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The whole program on a disk that fills up while a machine's log is
// fetched: storing stops with one notice, goes on when there is room again
// with nothing lost, and closing on a full disk leaves every settings file
// as it was.
TEST_F(MonitorTest, AFullDiskStopsStoringVisiblyAndLosesNothing)
{
    SmallDisk disk(dir, 96);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why_not();
    const std::string placement = dir + "/" + PLACEMENT_FILE_NAME;
    ASSERT_TRUE(write_window_placement(placement, {40, 50, 700, 400}, "KT42R", false));
    const std::string placement_before = file_text(placement);

    plug("duplicator,id=QX01,log=400");
    start();
    LinkSlot& slot = core->slot(0);
    ASSERT_TRUE(slot.is_active());
    const auto& notices = host->tabs.at(0)->notices;
    auto stored = [&] { return slot.machine_info().LOG_lastStoredNo(); };
    for (int ms = 0; ms < 120000 && notices.empty(); ms += 10)
        host->step();
    host->run_ms(2000);  // retries, which are not told again
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].second);
    EXPECT_NE(notices[0].first.find("disk full"), std::string::npos) << notices[0].first;
    ASSERT_LT(stored(), 399u);
    const std::uint32_t held = stored();
    LogDataRecords records;
    ASSERT_EQ(read_logdata_file(slot.log_data_path(), records), 0);
    EXPECT_EQ(records.count, held + 1);
    EXPECT_EQ(records.bytes.size(), records.count * LOG_RECORD_SIZE) << "a partial record was left";

    ASSERT_TRUE(disk.resize(1024));
    for (int ms = 0; ms < 120000 && stored() != 399u; ms += 10)
        host->step();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_FALSE(notices[1].second);
    ASSERT_EQ(read_logdata_file(slot.log_data_path(), records), 0);
    ASSERT_EQ(records.count, 400u);
    for (std::size_t i = 0; i < records.count; ++i)
        ASSERT_EQ(read_u32_be(records.record(i)), i);

    // Closing on a full disk: the database, the page settings and the
    // placement cannot be written, and none of them is cut.
    const std::string database = dir + "/DATABASE/" + LOG_DATABASE_FILE_NAME;
    const std::string database_before = file_text(database);
    ASSERT_FALSE(database_before.empty());
    ASSERT_TRUE(disk.fill());
    stop();
    EXPECT_EQ(file_text(placement), placement_before);
    EXPECT_EQ(file_text(database), database_before);
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}
#endif

// The search index the monitor keeps on its own thread agrees with the log
// data files after a run with damaged, lost and late replies, and picks up
// on the next start what was stored while it was not watching.
TEST_F(MonitorTest, SearchIndexFollowsTheStoredRecords)
{
    auto last_stored = [this](const std::string& id) {
        for (int i = 0; i < LINK_SLOT_COUNT; ++i)
            if (core->slot(i).is_active() && core->slot(i).machine_info().machine_id() == id)
                return core->slot(i).machine_info().LOG_lastStoredNo();
        return 0xFFFFFFFFu;
    };
    auto fetch_all = [&](std::uint32_t dup_last, std::uint32_t era_last) {
        for (int ms = 0; ms < 300000; ms += 10) {
            host->step();
            if (last_stored("IX01") == dup_last && last_stored("IX02") == era_last)
                return true;
        }
        return false;
    };
    auto expect_agrees = [this] {
        index::RecordIndex index;
        ASSERT_TRUE(index.open((fs::path(dir) / "DATABASE" / index::INDEX_FILE_NAME).string()));
        const std::vector<std::string> diff = test::index_differences(dir + "/DATABASE", index);
        EXPECT_TRUE(diff.empty()) << diff.size() << " differences, first: " << diff.front();
        EXPECT_TRUE(index.take_messages().empty());
    };
    plug("duplicator,id=IX01,ports=8,log=60,faults=0.1,losses=0.1,late=0.05,seed=3");
    plug("eraser,id=IX02,log=25,faults=0.1,losses=0.05,seed=4", MACHINE_PRODUCT_ID_2);
    {
        index::IndexTarget target;
        RecordFollower feeder(target, index::index_follower_settings(std::chrono::milliseconds(0)));
        observer = &feeder;
        start();
        // The start's catch-up is over before the logs are: the rest comes
        // from the records as they are stored.
        feeder.wait_idle();
        ASSERT_NE(last_stored("IX01"), 59u);
        ASSERT_TRUE(fetch_all(59, 24));
        feeder.wait_idle();
        expect_agrees();
        stop();
    }
    // Records stored by a monitor without the index (an older one).
    observer = nullptr;
    bus.unplug("sim:IX01");
    bus.unplug("sim:IX02");
    plug("duplicator,id=IX01,ports=8,log=75");
    plug("eraser,id=IX02,log=30", MACHINE_PRODUCT_ID_2);
    start();
    ASSERT_TRUE(fetch_all(74, 29));
    stop();
    index::IndexTarget target;
    RecordFollower feeder(target, index::index_follower_settings(std::chrono::milliseconds(0)));
    observer = &feeder;
    start();
    feeder.wait_idle();
    expect_agrees();
    stop();
    observer = nullptr;
}


// A machine whose numbers go back: its log cleared, its board replaced, or
// a virtual machine started again with a shorter log. Under a stored
// number the same bytes are that record: not stored again, nothing said,
// and the fetch asks for the same numbers as for new records. Other bytes
// are stored after the old records as a new log generation, told once on
// the page, in the program log and the debug file.
TEST_F(MonitorTest, NumbersThatGoBackAreStoredOnceOrAsANewGeneration)
{
    struct Case {
        const char* name;
        std::string firmware;  // another firmware: other record bytes
        std::uint32_t first, log;
        std::vector<std::uint32_t> appended;  // numbers added to the file
    };
    const Case cases[] = {
        {"log cleared", "v2.36.9", 0, 5, {0, 1, 2, 3, 4}},
        {"board replaced", "v2.36.9", 12, 4, {12, 13, 14, 15}},
        {"shorter log again", "v2.36.8", 0, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        fs::remove_all(dir);
        fs::create_directories(dir);
        SimSettings before;
        before.id = "QX01";
        before.log = 30;
        ASSERT_NE(plug_sim_machine(bus, clock, before, MACHINE_PRODUCT_ID_1, clock.tick_ms()), nullptr);
        start();
        LinkSlot& slot = core->slot(0);
        auto stored = [&] { return slot.machine_info().LOG_lastStoredNo(); };
        for (int ms = 0; ms < 60000 && stored() != 29u; ms += 10)
            host->step();
        ASSERT_EQ(stored(), 29u);
        bus.unplug("sim:QX01");
        core->on_device_change(DeviceChange::Removal, "sim:QX01");
        host->run_ms(1000);

        SimSettings after = before;
        after.firmware = c.firmware;
        after.log_first = c.first;
        after.log = c.log;
        auto vm = plug_sim_machine(bus, clock, after, MACHINE_PRODUCT_ID_1, clock.tick_ms());
        ASSERT_NE(vm, nullptr);
        core->on_device_change(DeviceChange::Arrival, "sim:QX01");
        const std::uint32_t last = c.first + c.log - 1;
        for (int ms = 0; ms < 60000 && stored() != last; ms += 10)
            host->step();
        ASSERT_EQ(stored(), last);
        host->run_ms(3000);

        std::vector<std::uint32_t> asked;
        for (const auto& r : vm->received())
            if (r.command == 0x80 && r.payload.size() >= 4)
                asked.push_back(read_u32_be(r.payload.data()));
        bus.unplug("sim:QX01");
        std::vector<std::uint32_t> all(c.log);
        for (std::uint32_t i = 0; i < c.log; ++i)
            all[i] = c.first + i;
        EXPECT_EQ(asked, all) << "the fetch asks for each of the machine's numbers once";

        LogDataRecords records;
        ASSERT_EQ(read_logdata_file(slot.log_data_path(), records), 0);
        ASSERT_EQ(records.count, 30u + c.appended.size());
        for (std::size_t i = 0; i < c.appended.size(); ++i)
            EXPECT_EQ(read_u32_be(records.record(30 + i)), c.appended[i]);
        const std::vector<std::uint32_t> generations = record_generations(records);
        EXPECT_EQ(generations.back(), c.appended.empty() ? 1u : 2u);

        const auto& notices = host->tabs.at(0)->notices;
        std::vector<std::uint8_t> program_log;
        std::string log_text;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".TXT" && read_whole_file(e.path().string(), program_log))
                log_text.append(program_log.begin(), program_log.end());
        if (c.appended.empty()) {
            EXPECT_TRUE(notices.empty());
            EXPECT_EQ(log_text.find("generation"), std::string::npos);
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_FALSE(notices[0].second);
        const std::string told = notices[0].first;
        for (const std::string& part :
             {std::string("QX01"), "record " + std::to_string(c.first + 1) + " ", std::string("generation 2")})
            EXPECT_NE(told.find(part), std::string::npos) << told;
        EXPECT_NE(log_text.find(told), std::string::npos) << "in the program log";
    }
}

}  // namespace
}  // namespace kt42r
