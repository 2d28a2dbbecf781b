// The fleet board's rows: every station that sends its live state, its
// machines and their ports (central/station_state.h), read through the
// portal's read-only role.
#pragma once

#include "central/pg_connection.h"

#include <string>
#include <vector>

namespace kt42r::portal {

struct BoardPort {
    int port = 0;  // 1-based
    std::string state, progress, speed;
};

struct BoardMachine {
    std::string machine_id, model, firmware, nickname, job;
    bool connected = false;
    std::vector<BoardPort> ports;
};

struct BoardStation {
    std::string name;
    std::string heard_at;  // the last heartbeat, "YYYY-MM-DD HH:MM:SS+TZ"
    // Not heard for STALE_AFTER_BEATS of its own heartbeat intervals.
    bool stale = false;
    std::vector<BoardMachine> machines;
};

// Stations by name, machines by Machine ID, ports by number. False with
// db.error() when the query failed; rows whose values do not read are left
// out.
bool read_board(central::PgConnection& db, std::vector<BoardStation>& out);

}  // namespace kt42r::portal
