/*
 * Runs a storage target on its own thread. News from the feed marks a machine pending under the
 * mutex and wakes the thread, which waits out the batch delay and takes the pending machines, or
 * every known one on a first pass, a retry or a rescan. It then calls the target's follow without
 * holding the lock. A failed follow pauses with a doubling backoff and makes the next pass cover
 * every machine. The target's tick runs between passes and during waits, also without the lock.
 */
#include "shell/record_follower.h"

#include "logstore/log_database.h"
#include "model/log_record.h"
#include "protocol/crc.h"

#include <algorithm>

namespace kt42r {

std::uint32_t record_crc(const std::uint8_t* p)
{
    return CRC_C32(p, LOG_RECORD_SIZE);
}

LogRead read_after(const std::string& path, const LogPosition& at, std::size_t want, LogDataRecords& out,
                   std::size_t& skip, std::size_t& in_file, int& code)
{
    // With records held, reading starts one record back so the last held record comes again as
    // out.record(0); e.g. at.records 10 reads from index 9, want + 1 records, skip 1.
    skip = at.records ? 1 : 0;
    const auto first = static_cast<std::size_t>(at.records - skip);
    code = read_logdata_records(path, first, want + skip, out, in_file);
    // A missing file counts as readable; any other code besides a pass makes it Unreadable.
    if (code != DATABASE_PASS && code != DATABASE_NOT_EXIST)
        return LogRead::Unreadable;
    // The position no longer matches if the file holds fewer records than it names, the reread
    // brought nothing, or the last held record's CRC differs.
    if (at.records && (in_file < at.records || out.count == 0 || record_crc(out.record(0)) != at.last_crc))
        return LogRead::Changed;
    return LogRead::Records;
}

RecordFollower::RecordFollower(RecordTarget& target, FollowerSettings settings)
    : target_(target), settings_(settings)
{
}

RecordFollower::~RecordFollower()
{
    stop();
}

void RecordFollower::start(const std::string& database_dir)
{
    std::lock_guard lock(mutex_);
    if (started_ || stopping_)
        return;
    started_ = true;
    busy_ = true;
    thread_ = std::thread(&RecordFollower::run, this, database_dir);
}

void RecordFollower::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void RecordFollower::wait_idle()
{
    std::unique_lock lock(mutex_);
    // Returns at once when the thread never started or has been joined; otherwise waits until
    // busy_ is false with nothing pending.
    idle_.wait(lock, [this] { return !started_ || !thread_.joinable() || (!busy_ && pending_.empty()); });
}

void RecordFollower::machine_known(const MachineInfo& info, const std::string& log_data_path)
{
    machine_news(info, log_data_path, true);
}

void RecordFollower::record_stored(const RecordStored& event)
{
    machine_news(event.machine, event.log_data_path, false);
}

void RecordFollower::machine_news(const MachineInfo& info, const std::string& log_data_path, bool known)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        // known_ keeps the newest info and path for each Machine ID, so later news replaces
        // earlier.
        FollowedMachine& m = known_[info.machine_id()];
        m.info = info;
        m.log_path = log_data_path;
        if (known)
            ++m.known;
        first = pending_.empty();
        pending_[info.machine_id()] = true;
    }
    // Only the first news of a batch wakes the thread; the rest join it
    // while it waits out the batching delay.
    if (first)
        wake_.notify_one();
}

bool RecordFollower::await_work(std::unique_lock<std::mutex>& lock, bool all_due)
{
    if (all_due)
        return !stopping_;  // busy still: a first pass or a retry
    busy_ = false;
    idle_.notify_all();
    auto news = [this] { return stopping_ || !pending_.empty(); };
    const auto never = std::chrono::steady_clock::time_point::max();
    // With rescan set, the wait ends at the deadline even without news, and that pass covers every
    // machine.
    wait_ticking(lock, settings_.rescan.count() > 0 ? std::chrono::steady_clock::now() + settings_.rescan : never,
                 news);
    if (!stopping_ && settings_.batch_delay.count() > 0)
        wake_.wait_for(lock, settings_.batch_delay, [this] { return stopping_.load(); });
    // On a stop the thread leaves, unless drain_on_stop is set and machines are pending; then it
    // runs one more pass.
    if (stopping_ && !(settings_.drain_on_stop && !pending_.empty()))
        return false;
    busy_ = true;
    return true;
}

template <class Pred>
void RecordFollower::wait_ticking(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                                  Pred pred)
{
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
        const auto until = settings_.tick.count() > 0 ? std::min(deadline, next_tick_) : deadline;
        // With no deadline and no tick there is no end time, so the plain wait is used.
        if (until == std::chrono::steady_clock::time_point::max())
            wake_.wait(lock, pred);
        else
            wake_.wait_until(lock, until, pred);
        tick_if_due(lock);
    }
}

void RecordFollower::tick_if_due(std::unique_lock<std::mutex>& lock)
{
    if (settings_.tick.count() <= 0 || stopping_ || std::chrono::steady_clock::now() < next_tick_)
        return;
    // The lock is released during the tick, so news can still be marked while the target works.
    lock.unlock();
    target_.tick(stopping_);
    lock.lock();
    next_tick_ = std::chrono::steady_clock::now() + settings_.tick;
}

// The pending machines, or (a rescan, a retry) every machine known.
std::vector<FollowedMachine> RecordFollower::take_batch(bool all)
{
    std::vector<FollowedMachine> batch;
    for (const auto& [id, m] : known_)
        if (all || pending_.count(id))
            batch.push_back(m);
    pending_.clear();
    return batch;
}

void RecordFollower::pause(std::chrono::milliseconds ms)
{
    // Only a stop cuts the pause short: news does not bring a target back.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, ms, [this] { return stopping_.load(); });
}

void RecordFollower::run(std::string database_dir)
{
    target_.begin(database_dir);
    auto backoff = settings_.backoff_first;
    bool all_due = true;  // the first pass and each retry look at every machine
    std::unique_lock lock(mutex_);
    while (await_work(lock, all_due)) {
        // Waking with nothing pending means the rescan deadline passed, so the pass takes every
        // known machine.
        const bool rescan = pending_.empty();
        std::vector<FollowedMachine> batch = take_batch(all_due || rescan);
        lock.unlock();
        const bool ok = target_.follow(batch, stopping_);
        if (!ok) {
            pause(backoff);
            // With the default settings the pauses run 1, 2, 4, 8, 16, 30, 30 seconds; a success
            // resets them to 1000 ms.
            backoff = std::min(backoff * 2, settings_.backoff_max);
        } else {
            backoff = settings_.backoff_first;
        }
        all_due = !ok;
        lock.lock();
        if (ok)
            tick_if_due(lock);  // also when news never lets the thread wait
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace kt42r
