// The follower of the log data files: the one rule for a file changed
// under a target, and the thread's batching, retries and stop.
#include "shell/record_follower.h"

#include "logstore/log_database.h"
#include "model/log_record.h"
#include "tests/fixtures/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace kt42r::test {
namespace {

Bytes record(std::uint8_t tag)
{
    Bytes r(LOG_RECORD_SIZE, tag);
    r[0] = static_cast<std::uint8_t>(tag + 1);
    return r;
}

// A log data file of records tagged 0..count-1, the one at changed_at
// (when given) with other bytes.
void write_log(const std::string& path, int count, int changed_at = -1)
{
    Bytes file = logdata_header();
    for (int i = 0; i < count; ++i) {
        const Bytes r = record(static_cast<std::uint8_t>(i == changed_at ? 100 + i : i));
        file.insert(file.end(), r.begin(), r.end());
    }
    write_bytes(path, file);
}

TEST(RecordFollower, ReadAfterFindsNewRecordsOrAChangedFile)
{
    const std::string dir = make_temp_dir("follower");
    const std::string path = dir + "/M.KT42R.LOGDATA";
    const std::uint32_t crc2 = record_crc(record(2).data());
    const struct {
        const char* name;
        int records, changed_at;  // the file
        LogPosition at;
        LogRead expect;
        std::size_t first_new, count_new;  // of the new records read
    } cases[] = {
        {"empty position", 5, -1, {0, 0}, LogRead::Records, 0, 5},
        {"after record 2", 5, -1, {3, crc2}, LogRead::Records, 3, 2},
        {"up to date", 3, -1, {3, crc2}, LogRead::Records, 3, 0},
        {"last held changed", 5, 2, {3, crc2}, LogRead::Changed, 0, 0},
        {"an earlier one changed (the position cannot tell)", 5, 1, {3, crc2}, LogRead::Records, 3, 2},
        {"shrunk", 2, -1, {3, crc2}, LogRead::Changed, 0, 0},
        {"missing file, nothing held", -1, -1, {0, 0}, LogRead::Records, 0, 0},
        {"missing file, records held", -1, -1, {3, crc2}, LogRead::Changed, 0, 0},
        {"not a log data file", -2, -1, {0, 0}, LogRead::Unreadable, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (c.records >= 0)
            write_log(path, c.records, c.changed_at);
        else if (c.records == -2)
            write_text(path, "not a log\n");
        LogDataRecords out;
        std::size_t skip = 0, in_file = 0;
        int code = 0;
        ASSERT_EQ(read_after(path, c.at, 10, out, skip, in_file, code), c.expect);
        if (c.expect != LogRead::Records)
            continue;
        ASSERT_EQ(out.count - skip, c.count_new);
        for (std::size_t i = 0; i < c.count_new; ++i)
            EXPECT_EQ(Bytes(out.record(skip + i), out.record(skip + i) + LOG_RECORD_SIZE),
                      record(static_cast<std::uint8_t>(c.first_new + i)));
    }
    std::filesystem::remove_all(dir);
}

// A target that fails as often as told and notes each pass's machines.
struct FakeTarget final : RecordTarget {
    std::mutex mutex;
    std::string begun;
    int failures = 0;
    std::vector<std::vector<std::string>> passes;

    void begin(const std::string& database_dir) override { begun = database_dir; }
    bool follow(const std::vector<FollowedMachine>& machines, const std::atomic<bool>&) override
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> ids;
        for (const FollowedMachine& m : machines)
            ids.push_back(m.info.machine_id());
        passes.push_back(ids);
        return failures-- <= 0;
    }
};

MachineInfo machine(const char* id)
{
    MachineInfo info{};
    info.set_machine_id(id);
    return info;
}

FollowerSettings quick(bool drain)
{
    FollowerSettings s;
    s.batch_delay = std::chrono::milliseconds(50);
    s.backoff_first = std::chrono::milliseconds(5);
    s.backoff_max = std::chrono::milliseconds(10);
    s.drain_on_stop = drain;
    return s;
}

using Passes = std::vector<std::vector<std::string>>;

TEST(RecordFollower, RetriesEveryMachineAndBatchesTheNews)
{
    FakeTarget target;
    target.failures = 2;
    RecordFollower follower(target, quick(false));
    follower.machine_news(machine("A"), "A.log", true);
    follower.machine_news(machine("B"), "B.log", true);
    follower.start("DATABASE");
    follower.wait_idle();
    EXPECT_EQ(target.begun, "DATABASE");
    EXPECT_EQ(target.passes, (Passes{{"A", "B"}, {"A", "B"}, {"A", "B"}}));

    // News in one batching delay is one pass, of the machines in the news.
    follower.machine_news(machine("B"), "B.log", false);
    follower.machine_news(machine("B"), "B.log", false);
    follower.machine_news(machine("C"), "C.log", true);
    follower.wait_idle();
    EXPECT_EQ(target.passes.back(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(target.passes.size(), 4u);
}

TEST(RecordFollower, AStopFollowsThePendingMachinesOnlyWhenToldTo)
{
    for (bool drain : {true, false}) {
        SCOPED_TRACE(drain);
        FakeTarget target;
        RecordFollower follower(target, quick(drain));
        follower.start("DATABASE");
        follower.wait_idle();
        follower.machine_news(machine("A"), "A.log", false);
        follower.stop();  // within the batching delay
        EXPECT_EQ(target.passes, drain ? (Passes{{}, {"A"}}) : (Passes{{}}));
    }
}

// A target that counts its ticks; each pass takes a while, as a send does.
struct TickingTarget final : RecordTarget {
    std::atomic<int> ticks{0};
    std::atomic<int> passes{0};

    void begin(const std::string&) override {}
    bool follow(const std::vector<FollowedMachine>&, const std::atomic<bool>&) override
    {
        ++passes;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }
    void tick(const std::atomic<bool>&) override { ++ticks; }
};

// The tick comes while the thread waits for news and also when news never
// lets it wait; without a tick interval it never comes. Each case runs until
// what it waits for has happened (a loaded machine, or wine's coarse sleeps,
// can make a pass take far longer than here), within a deadline that only a
// missing tick reaches.
TEST(RecordFollower, TicksWhileIdleAndUnderSteadyNews)
{
    for (const bool news : {false, true}) {
        for (const int tick_ms : {0, 20}) {
            SCOPED_TRACE(std::to_string(news) + " " + std::to_string(tick_ms));
            TickingTarget target;
            FollowerSettings s;
            s.tick = std::chrono::milliseconds(tick_ms);
            s.rescan = std::chrono::milliseconds(1000);
            RecordFollower follower(target, s);
            follower.start("DATABASE");
            const auto start = std::chrono::steady_clock::now();
            const auto done = [&] {
                const bool passed = !news || target.passes > 20;
                if (tick_ms == 0)  // long enough for ticks that should not come
                    return passed && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
                return passed && target.ticks >= 5;
            };
            while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
                if (news)
                    follower.machine_news(machine("A"), "A.log", false);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            follower.stop();
            if (news) {
                EXPECT_GT(target.passes, 20);
            }
            if (tick_ms == 0)
                EXPECT_EQ(target.ticks, 0);
            else
                EXPECT_GE(target.ticks, 5);
        }
    }
}

}  // namespace
}  // namespace kt42r::test
