#include "index/index_feeder.h"

namespace kt42r::index {

IndexFeeder::IndexFeeder(std::function<void(const std::string&)> message,
                         std::chrono::milliseconds batch_delay)
    : message_(std::move(message)), batch_delay_(batch_delay)
{
}

IndexFeeder::~IndexFeeder()
{
    stop();
}

void IndexFeeder::log_store_opened(const std::string& database_dir)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_)
        return;
    started_ = true;
    busy_ = true;
    thread_ = std::thread(&IndexFeeder::run, this, database_dir);
}

void IndexFeeder::record_stored(const MachineInfo& info, const std::string& log_data_path)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || stopping_)
            return;
        first = pending_.empty();
        IndexedMachine& m = pending_[info.machine_id()];
        if (m.log_path != log_data_path)
            m = {info.machine_id(), info.nickName(), info.deviceType(), log_data_path};
    }
    // Only the first record of a batch wakes the thread; the rest join it
    // while it waits out its second.
    if (first)
        wake_.notify_one();
}

void IndexFeeder::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void IndexFeeder::wait_idle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !started_ || (!busy_ && pending_.empty()) || !thread_.joinable(); });
}

void IndexFeeder::say(RecordIndex& index)
{
    for (const std::string& m : index.take_messages())
        if (message_)
            message_(m);
}

void IndexFeeder::run(std::string database_dir)
{
    RecordIndex index;
    // The records that follow are the monitor's own appends: the whole of
    // each file is read back once a minute, not after every batch
    // (docs/performance.md, "8.").
    index.set_verify_interval(std::chrono::seconds(60));
    open_working_index(database_dir, index);
    say(index);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        busy_ = false;
        idle_.notify_all();
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (!stopping_)
            wake_.wait_for(lock, batch_delay_, [this] { return stopping_; });
        if (pending_.empty())
            break;  // stopping with nothing left
        std::vector<IndexedMachine> batch;
        for (auto& [id, m] : pending_)
            batch.push_back(std::move(m));
        pending_.clear();
        busy_ = true;
        lock.unlock();
        if (index.is_open())
            index.catch_up(batch, false);
        say(index);
        lock.lock();
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace kt42r::index
