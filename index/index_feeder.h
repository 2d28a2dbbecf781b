// The monitor's side of the index: it keeps the index current as records
// are stored, on a thread of its own, so that the 10 ms timers never wait
// for SQLite or the disk. record_stored only notes the machine and wakes
// the thread; the thread waits a second for more records (one transaction
// for what came in that second, from all machines), then catches those
// machines up from their files. At start
// it catches up every machine of the database (records stored while the
// monitor was not running).
#pragma once

#include "index/record_index.h"
#include "shell/kt42r_main.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kt42r::index {

class IndexFeeder final : public LogStoreObserver {
public:
    // message receives what the user should hear of (a rebuilt index), on
    // the feeder's thread.
    explicit IndexFeeder(std::function<void(const std::string&)> message = {},
                         std::chrono::milliseconds batch_delay = std::chrono::milliseconds(1000));
    ~IndexFeeder() override;
    IndexFeeder(const IndexFeeder&) = delete;
    IndexFeeder& operator=(const IndexFeeder&) = delete;

    // LogStoreObserver: both return at once.
    void log_store_opened(const std::string& database_dir) override;
    void record_stored(const MachineInfo& info, const std::string& log_data_path) override;

    // Indexes what is still pending, then ends the thread.
    void stop();
    // Until the thread has nothing left to do (tests, benchmarks).
    void wait_idle();

private:
    void run(std::string database_dir);
    void say(RecordIndex& index);

    std::function<void(const std::string&)> message_;
    std::chrono::milliseconds batch_delay_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, IndexedMachine> pending_;
    bool started_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kt42r::index
