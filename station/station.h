// What a station runs beside the monitor's core, built once from its
// settings and used alike by the window and the headless host: the
// storage targets that follow the record feed (the search index, the
// central database where asked for), each on its own follower, the
// central state shown to the operator, and what the log data windows use
// to draw certificates and sign their saves. The hosts construct no storage.
//
// Adding a storage target: a class for the target (RecordTarget,
// shell/record_follower.h) and one line in Station::Station that adds its
// follower.
#pragma once

#include "central/central_link.h"
#include "shell/kt42r_main.h"
#include "shell/live_state.h"
#include "shell/record_follower.h"
#include "station/report_services.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {

struct StationSettings {
    std::string work_dir = ".";  // the process's current folder
    CentralRequest central;      // --central and --station, else the settings file
    // What the user should hear of from a target's thread (a rebuilt index).
    std::function<void(const std::string&)> message;
};

class Station {
public:
    // The central sender starts here when asked for; error says why it
    // cannot (then central() is null and the rest still runs).
    Station(const StationSettings& settings, std::string& error);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Adds every follower to the core's record feed (before FormCreate);
    // detach before the core goes.
    void attach(Kt42rMain& core);
    void detach(Kt42rMain& core);
    // Ends every follower's thread (the index indexes what is pending).
    void stop();

    // Central collection, or null when it is off.
    CentralLink* central() { return central_.get(); }
    // Polled by the host on the thread of the pages: the sender's notes go
    // to the program log (and standard error with print), its state line
    // when a problem begins, changes or ends (with print also at every
    // change of state); the pages' state is published for the sender's
    // heartbeat every LIVE_PUBLISH_MS. Empty when central collection is off.
    std::function<void()> central_reporter(Clock& clock, bool print);
    const ReportServices& reports() const { return reports_; }

private:
    void add(std::unique_ptr<RecordTarget> target, FollowerSettings settings);

    std::vector<std::unique_ptr<RecordTarget>> targets_;
    std::vector<std::unique_ptr<RecordFollower>> followers_;
    void publish_live(Clock& clock);

    static constexpr std::uint32_t LIVE_PUBLISH_MS = 500;
    Kt42rMain* core_ = nullptr;  // between attach and detach
    std::uint32_t live_published_ms_ = 0;
    bool live_published_ = false;
    LiveStateBoard live_;  // before central_: the sender reads it until it stops
    std::unique_ptr<CentralLink> central_;
    ReportServices reports_;
};

}  // namespace kt42r
