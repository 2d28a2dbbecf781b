#include "index/index_feeder.h"

#include "model/machine_kind.h"

namespace kt42r::index {

IndexTarget::IndexTarget(std::function<void(const std::string&)> message) : message_(std::move(message))
{
}

void IndexTarget::say()
{
    for (const std::string& m : index_.take_messages())
        if (message_)
            message_(m);
}

void IndexTarget::begin(const std::string& database_dir)
{
    // The records that follow are the monitor's own appends: the whole of
    // each file is read back once a minute, not after every batch
    // (docs/performance.md, "8.").
    index_.set_verify_interval(std::chrono::seconds(60));
    open_working_index(database_dir, index_);
    say();
}

bool IndexTarget::follow(const std::vector<FollowedMachine>& machines, const std::atomic<bool>&)
{
    std::vector<IndexedMachine> batch;
    for (const FollowedMachine& m : machines)
        if (is_supported_kind(m.info.deviceType()))  // as the index's own list of the database's
            batch.push_back({m.info.machine_id(), m.info.nickName(), m.info.deviceType(), m.log_path});
    if (index_.is_open() && !batch.empty())
        index_.catch_up(batch, false);
    say();
    return true;
}

FollowerSettings index_follower_settings(std::chrono::milliseconds batch_delay)
{
    FollowerSettings s;
    s.batch_delay = batch_delay;
    s.drain_on_stop = true;
    return s;
}

}  // namespace kt42r::index
