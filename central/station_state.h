// A station's live state in the central database: a heartbeat, and what
// its machine pages show (shell/live_state.h), for the fleet board of the
// portal. Rows are written over in place, so the tables hold one row per
// station, machine and port however long the stations run:
//   station_state  station, heard_at (the last heartbeat), interval_ms
//                  (how often the station beats)
//   machine_state  machine_id, station (the last that reported it), model,
//                  firmware, nickname, job, connected, ports, changed_at
//   port_state     machine_id, port (1-based), state, progress, speed
// Texts are in central_text form.
#pragma once

#include "central/pg_connection.h"
#include "shell/live_state.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kt42r::central {

// How often a station sends its state, and how many beats a station may
// miss before the board marks it as not heard.
inline constexpr std::uint32_t HEARTBEAT_MS = 2000;
inline constexpr int STALE_AFTER_BEATS = 3;

// The heartbeats of one station over one connection, on the sender's
// thread. Only machines that changed since the last heartbeat that
// committed are written again.
class StationStateWriter {
public:
    StationStateWriter(std::string station, std::uint32_t interval_ms)
        : station_(std::move(station)), interval_ms_(interval_ms)
    {
    }

    // One heartbeat in one transaction: the station's row; every machine
    // of now that changed, with its ports (rows past its last port go);
    // and connected = false for the station's machines not in now. False
    // with message when the server refused or the connection broke
    // (rolled back; the next heartbeat writes everything).
    bool write(PgConnection& db, const StationLive& now, std::string& message);
    // A new connection: the next heartbeat writes everything.
    void forget() { sent_.clear(); }

private:
    bool write_machine(PgConnection& db, const MachineLive& m);

    std::string station_;
    std::uint32_t interval_ms_;
    std::map<std::string, MachineLive> sent_;  // by Machine ID, as committed
};

}  // namespace kt42r::central
