/*
 * Owns the station's storage targets with their followers, the optional central link and the
 * report hooks. attach and detach register the followers and the central listener on a core's
 * record feed and set the core that publish_live reads. The returned reporter drains central's
 * notes and status. stop, also run by the destructor, ends the followers before the central
 * sender.
 */
#include "station/station.h"

#include "index/index_feeder.h"
#include "shell/trace_files.h"

#include <cstdio>

namespace kt42r {

Station::Station(const StationSettings& settings, std::string& error) : reports_(settings.work_dir)
{
    add(std::make_unique<index::IndexTarget>(settings.message), index::index_follower_settings());
    central_ = start_central_link(settings.central, settings.work_dir, error, &live_);
}

Station::~Station()
{
    stop();
}

void Station::add(std::unique_ptr<RecordTarget> target, FollowerSettings settings)
{
    // The follower keeps a reference to *target; moving the unique_ptr afterwards leaves that
    // object where it is, and targets_, declared first, outlives the followers.
    followers_.push_back(std::make_unique<RecordFollower>(*target, settings));
    targets_.push_back(std::move(target));
}

void Station::attach(Kt42rMain& core)
{
    core_ = &core;
    for (auto& f : followers_)
        core.record_feed().add(*f);
    if (central_)
        core.record_feed().add(central_->listener());
}

void Station::detach(Kt42rMain& core)
{
    core_ = nullptr;
    for (auto& f : followers_)
        core.record_feed().remove(*f);
    if (central_)
        core.record_feed().remove(central_->listener());
}

std::function<void()> Station::central_reporter(Clock& clock, bool print)
{
    if (!central_)
        return {};
    // logged holds the last status tip written to the log, one copy per reporter returned.
    return [this, central = central_.get(), &clock, print, logged = std::string()]() mutable {
        publish_live(clock);
        for (const std::string& note : central->take_notes()) {
            write_program_log_line(".", clock, "Central: " + note);
            if (print)
                std::fprintf(stderr, "Central: %s\n", note.c_str());
        }
        if (!central->status_changed())
            return;
        const std::string line = central->status_line();
        if (print)
            std::fprintf(stderr, "%s\n", line.c_str());
        if (std::string problem = central->status_tip(); problem != logged) {
            write_program_log_line(".", clock, line);
            logged = std::move(problem);
        }
    };
}

void Station::publish_live(Clock& clock)
{
    const std::uint32_t now = clock.tick_ms();
    // Unsigned subtraction keeps the throttle right across the tick's wrap: published at
    // 4294967000 and now 200 gives 496, so nothing is published. live_published_ lets the very
    // first call through.
    if (!core_ || (live_published_ && now - live_published_ms_ < LIVE_PUBLISH_MS))
        return;
    live_.publish(read_live_state(*core_));
    live_published_ms_ = now;
    live_published_ = true;
}

void Station::stop()
{
    for (auto& f : followers_)
        f->stop();
    if (central_)
        central_->stop();
}

}  // namespace kt42r
