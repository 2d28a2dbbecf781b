#include "station/station.h"

#include "index/index_feeder.h"

namespace kt42r {

Station::Station(const StationSettings& settings, std::string& error) : reports_(settings.work_dir)
{
    add(std::make_unique<index::IndexTarget>(settings.message), index::index_follower_settings());
    central_ = start_central_link(settings.central, settings.work_dir, error);
}

Station::~Station()
{
    stop();
}

void Station::add(std::unique_ptr<RecordTarget> target, FollowerSettings settings)
{
    followers_.push_back(std::make_unique<RecordFollower>(*target, settings));
    targets_.push_back(std::move(target));
}

void Station::attach(Kt42rMain& core)
{
    for (auto& f : followers_)
        core.record_feed().add(*f);
    if (central_)
        core.record_feed().add(central_->listener());
}

void Station::detach(Kt42rMain& core)
{
    for (auto& f : followers_)
        core.record_feed().remove(*f);
    if (central_)
        core.record_feed().remove(central_->listener());
}

void Station::stop()
{
    for (auto& f : followers_)
        f->stop();
    if (central_)
        central_->stop();
}

}  // namespace kt42r
