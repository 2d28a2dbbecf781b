/*
 * Reads the whole board in one ordered, left-joined query and folds the flat rows into stations,
 * machines and ports. add_row relies on the ORDER BY to group rows, because it compares each row
 * only with the last station and machine added.
 */
#include "portal/board_store.h"

#include "central/station_state.h"

#include <charconv>

namespace kt42r::portal {

namespace {

const char* const BOARD_SQL =
    "SELECT h.station, date_trunc('second', h.heard_at)::text, "
    "now() - h.heard_at > h.interval_ms * $1::integer * interval '1 millisecond', "
    "m.machine_id, m.model, m.firmware, m.nickname, m.job, m.connected, "
    "p.port, p.state, p.progress, p.speed "
    "FROM station_state h LEFT JOIN machine_state m ON m.station = h.station "
    "LEFT JOIN port_state p ON p.machine_id = m.machine_id "
    "ORDER BY h.station, m.machine_id, p.port";

constexpr std::size_t BOARD_COLUMNS = 13;
// These are indexes into each row, in the SELECT's column order; BOARD_COLUMNS must equal their
// count.
enum Column { STATION, HEARD, STALE, MACHINE, MODEL, FIRMWARE, NICKNAME, JOB, CONNECTED, PORT, STATE, PROGRESS, SPEED };

bool read_port(const std::vector<std::string>& row, BoardPort& out)
{
    const std::string& n = row[PORT];
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), out.port);
    // The whole text must be a number of at least 1, so "", "3x" and "0" are refused; the port is
    // left out but its machine has already been added.
    if (ec != std::errc() || end != n.data() + n.size() || out.port < 1)
        return false;
    out.state = row[STATE];
    out.progress = row[PROGRESS];
    out.speed = row[SPEED];
    return true;
}

// Adds one row to the stations it belongs to (rows come sorted).
void add_row(const std::vector<std::string>& row, const std::vector<bool>& nulls, std::vector<BoardStation>& out)
{
    if (out.empty() || out.back().name != row[STATION])
        out.push_back({row[STATION], row[HEARD], row[STALE] == "t", {}});
    if (nulls[MACHINE])
        return;
    std::vector<BoardMachine>& machines = out.back().machines;
    if (machines.empty() || machines.back().machine_id != row[MACHINE])
        machines.push_back({row[MACHINE], row[MODEL], row[FIRMWARE], row[NICKNAME], row[JOB],
                            row[CONNECTED] == "t", {}});
    BoardPort port;
    if (!nulls[PORT] && read_port(row, port))
        machines.back().ports.push_back(std::move(port));
}

}  // namespace

bool read_board(central::PgConnection& db, std::vector<BoardStation>& out)
{
    central::PgRows rows;
    if (!db.query(BOARD_SQL, {std::to_string(central::STALE_AFTER_BEATS)}, rows))
        return false;
    // The output is cleared only after the query succeeds, so a failed read leaves out as it was.
    out.clear();
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
        if (rows.rows[i].size() == BOARD_COLUMNS && rows.nulls[i].size() == BOARD_COLUMNS)
            add_row(rows.rows[i], rows.nulls[i], out);
    return true;
}

}  // namespace kt42r::portal
