// The one follower of the log data files for a storage target (the search
// index, the central database): a thread of its own, so that the timers
// never wait for a disk or a network. The news of the record feed only
// notes the machine and wakes the thread; the thread waits out a batching
// delay (what comes in that time is one pass), then lets the target catch
// those machines up from their files. A target that fails is asked again
// after a pause that doubles up to a limit; a rescan interval, when set,
// looks at every machine's file without news (records stored by another
// program, a file copied in).
//
// What a target holds of a machine is a position in its file (records and
// the CRC of the last of them); read_after is the one rule for a file
// replaced or changed under it.
#pragma once

#include "logstore/log_data_file.h"
#include "shell/record_feed.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kt42r {

// A machine whose log a target follows.
struct FollowedMachine {
    MachineInfo info;
    std::string log_path;
    std::uint64_t known = 0;  // moves on at each machine_known: the machine itself is news
};

// Where a target stands in a machine's file: records 0..records-1 are
// held, the last of them with this CRC.
struct LogPosition {
    std::uint64_t records = 0;
    std::uint32_t last_crc = 0;
};

// The CRC a position keeps of a record (256 bytes at p).
std::uint32_t record_crc(const std::uint8_t* p);

enum class LogRead {
    Records,     // out holds the records after the position (maybe none)
    Changed,     // the file no longer holds what the position names: start over
    Unreadable,  // damaged or not ours: code says why
};

// Reads up to want records after at from the file at path. The last record
// held is read again (out.record(0), skip 1) and must still be where it was
// with the same bytes; a file shorter than the position has changed too.
// in_file: the whole records the file holds.
LogRead read_after(const std::string& path, const LogPosition& at, std::size_t want, LogDataRecords& out,
                   std::size_t& skip, std::size_t& in_file, int& code);

// A storage target, called on the follower's thread only.
class RecordTarget {
public:
    virtual ~RecordTarget() = default;
    // Once, as the thread starts, for the log data files in database_dir.
    virtual void begin(const std::string& database_dir) = 0;
    // Brings each machine up to its file from where the target stands
    // (read_after). False when the target failed (a lost server): every
    // machine is followed again after a pause. stop: leave after the batch
    // in hand.
    virtual bool follow(const std::vector<FollowedMachine>& machines, const std::atomic<bool>& stop) = 0;
    // Every FollowerSettings::tick, between passes and while the thread
    // waits for news (not during a pause after a failure).
    virtual void tick(const std::atomic<bool>& /*stop*/) {}
};

struct FollowerSettings {
    std::chrono::milliseconds batch_delay{0};
    std::chrono::milliseconds rescan{0};  // 0: only on news
    std::chrono::milliseconds tick{0};    // 0: RecordTarget::tick is never called
    std::chrono::milliseconds backoff_first{1000};
    std::chrono::milliseconds backoff_max{30000};
    bool drain_on_stop = false;  // stop() follows what is pending first
};

class RecordFollower final : public RecordListener {
public:
    RecordFollower(RecordTarget& target, FollowerSettings settings);
    ~RecordFollower() override;
    RecordFollower(const RecordFollower&) = delete;
    RecordFollower& operator=(const RecordFollower&) = delete;

    // Starts the thread for the files in database_dir (once).
    void start(const std::string& database_dir);
    // Ends the thread (after the pending machines, with drain_on_stop).
    void stop();
    // Until the thread has nothing left to do (tests, benchmarks).
    void wait_idle();

    // RecordListener: each returns at once. store_opened starts the thread.
    void store_opened(const std::string& database_dir) override { start(database_dir); }
    void machine_known(const MachineInfo& info, const std::string& log_data_path) override;
    void record_stored(const RecordStored& event) override;
    // The same news without the feed (tools, tests).
    void machine_news(const MachineInfo& info, const std::string& log_data_path, bool known);

private:
    void run(std::string database_dir);
    // Waits for news, a rescan or a stop; false when the thread ends.
    bool await_work(std::unique_lock<std::mutex>& lock, bool all_due);
    // Waits until pred, deadline or a stop, ticking the target when due.
    template <class Pred>
    void wait_ticking(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline, Pred pred);
    void tick_if_due(std::unique_lock<std::mutex>& lock);
    std::vector<FollowedMachine> take_batch(bool all);
    void pause(std::chrono::milliseconds ms);

    RecordTarget& target_;
    FollowerSettings settings_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, FollowedMachine> known_;
    std::map<std::string, bool> pending_;  // by Machine ID
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    bool busy_ = false;
    std::chrono::steady_clock::time_point next_tick_{};
    std::thread thread_;
};

}  // namespace kt42r
