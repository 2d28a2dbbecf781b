// The search index as a target of the record follower: the monitor keeps
// the index current as records are stored, on the follower's thread, so
// that the 10 ms timers never wait for SQLite or the disk. The follower
// waits a second after the first news (one transaction for what came in
// that second, from all machines), then the machines are caught up from
// their files. At start every machine of the database is caught up
// (records stored while the monitor was not running).
#pragma once

#include "index/record_index.h"
#include "shell/record_follower.h"

#include <chrono>
#include <functional>
#include <string>

namespace kt42r::index {

class IndexTarget final : public RecordTarget {
public:
    // message receives what the user should hear of (a rebuilt index), on
    // the follower's thread.
    explicit IndexTarget(std::function<void(const std::string&)> message = {});

    void begin(const std::string& database_dir) override;
    // Never fails: an index that cannot be written says so in a message.
    bool follow(const std::vector<FollowedMachine>& machines, const std::atomic<bool>& stop) override;

private:
    void say();

    std::function<void(const std::string&)> message_;
    RecordIndex index_;
};

// How the index is followed: news batched over batch_delay, no rescan,
// and what is pending still indexed at a stop.
FollowerSettings index_follower_settings(std::chrono::milliseconds batch_delay = std::chrono::milliseconds(1000));

}  // namespace kt42r::index
