// What the machine pages show now, as a plain value another thread can
// take: per machine its identity and job, per port the texts of its Status,
// Progress and Speed cells. The central sender sends it as the station's
// live state (central/station_state.h), so the fleet board shows what the
// station's window shows.
//
// Threads: read_live_state runs on the thread of the pages (the timers);
// LiveStateBoard hands the copy over under a lock that is held only while
// a value is copied in or out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kt42r {

class Kt42rMain;

struct PortLive {
    std::string state;     // the Status cell
    std::string progress;  // the Progress cell ("12.50%(...)", "PASS", ...)
    std::string speed;     // the Speed(MB/S) cell
    friend bool operator==(const PortLive&, const PortLive&) = default;
};

// A machine with a page: it is attached (connected) while it is listed.
struct MachineLive {
    std::string machine_id;
    std::string model;
    std::string firmware;
    std::string nickname;
    std::string job;  // the job box's text
    std::vector<PortLive> ports;  // port 1 first
    friend bool operator==(const MachineLive&, const MachineLive&) = default;
};

struct StationLive {
    std::vector<MachineLive> machines;  // in link slot order
};

// The pages of every attached machine as they stand.
StationLive read_live_state(Kt42rMain& core);

// The latest state, published by the pages' thread and taken by the sender's.
class LiveStateBoard {
public:
    void publish(StationLive state);
    // A copy of the latest state; false before the first publish.
    bool snapshot(StationLive& out) const;

private:
    mutable std::mutex mutex_;
    StationLive state_;
    bool published_ = false;
};

}  // namespace kt42r
