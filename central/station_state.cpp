/*
 * Writes a station's heartbeat to the state tables in one transaction, skipping machines whose
 * live state equals what the last committed heartbeat sent. write opens the transaction and
 * upserts the station row. For each changed machine write_machine upserts the machine, then its
 * ports, then trims surplus ports. Machines of the station that are absent are marked disconnected
 * before the commit. sent_ is replaced only after COMMIT succeeds and is cleared on any failure.
 */
#include "central/station_state.h"

#include "central/record_row.h"

#include <vector>

namespace kt42r::central {

namespace {

// The texts in central_text form, as a text[] parameter.
std::string text_array_of(const std::vector<std::string>& items)
{
    // Each text is put in central_text form before text_array escapes it.
    std::vector<std::string> shown;
    shown.reserve(items.size());
    for (const std::string& item : items)
        shown.push_back(central_text(item));
    return text_array(shown);
}

// The member pointer picks one field from every port in port order, so the three arrays of
// PORTS_SQL line up index by index.
template <class Field>
std::string port_column(const MachineLive& m, Field field)
{
    std::vector<std::string> items;
    items.reserve(m.ports.size());
    for (const PortLive& p : m.ports)
        items.push_back(p.*field);
    return text_array_of(items);
}

const char* const STATION_SQL =
    "INSERT INTO station_state (station, interval_ms) VALUES ($1, $2) "
    "ON CONFLICT (station) DO UPDATE SET heard_at = now(), interval_ms = EXCLUDED.interval_ms";

const char* const MACHINE_SQL =
    "INSERT INTO machine_state (machine_id, station, model, firmware, nickname, job, connected, ports) "
    "VALUES ($1, $2, $3, $4, $5, $6, true, $7) ON CONFLICT (machine_id) DO UPDATE SET "
    "station = EXCLUDED.station, model = EXCLUDED.model, firmware = EXCLUDED.firmware, "
    "nickname = EXCLUDED.nickname, job = EXCLUDED.job, connected = true, ports = EXCLUDED.ports, "
    "changed_at = now()";

// Rows that did not change are left alone (no dead row per heartbeat).
const char* const PORTS_SQL =
    "INSERT INTO port_state (machine_id, port, state, progress, speed) "
    "SELECT $1, p.n, p.state, p.progress, p.speed "
    "FROM unnest($2::text[], $3::text[], $4::text[]) WITH ORDINALITY AS p(state, progress, speed, n) "
    "ON CONFLICT (machine_id, port) DO UPDATE SET state = EXCLUDED.state, progress = EXCLUDED.progress, "
    "speed = EXCLUDED.speed WHERE (port_state.state, port_state.progress, port_state.speed) "
    "IS DISTINCT FROM (EXCLUDED.state, EXCLUDED.progress, EXCLUDED.speed)";

// WITH ORDINALITY numbers ports from 1, so a machine that had 8 ports and now reports 4 loses rows
// 5 to 8 here.
const char* const TRIM_PORTS_SQL = "DELETE FROM port_state WHERE machine_id = $1 AND port > $2";

// With no machines attached, the array is empty and "<> ALL" holds for every row, so all of the
// station's machines become disconnected.
const char* const GONE_SQL =
    "UPDATE machine_state SET connected = false, changed_at = now() "
    "WHERE station = $1 AND connected AND machine_id <> ALL ($2::text[])";

}  // namespace

bool StationStateWriter::write_machine(PgConnection& db, const MachineLive& m)
{
    PgRows rows;
    // The same converted id keys all three statements.
    const std::string id = central_text(m.machine_id);
    const std::string ports = std::to_string(m.ports.size());
    // The && chain stops at the first statement that fails.
    return db.query(MACHINE_SQL,
                    {id, central_text(station_), central_text(m.model), central_text(m.firmware),
                     central_text(m.nickname), central_text(m.job), ports},
                    rows) &&
           db.query(PORTS_SQL,
                    {id, port_column(m, &PortLive::state), port_column(m, &PortLive::progress),
                     port_column(m, &PortLive::speed)},
                    rows) &&
           db.query(TRIM_PORTS_SQL, {id, ports}, rows);
}

bool StationStateWriter::write(PgConnection& db, const StationLive& now, std::string& message)
{
    PgRows rows;
    std::vector<std::string> attached;
    bool ok = db.exec("BEGIN") &&
              db.query(STATION_SQL, {central_text(station_), std::to_string(interval_ms_)}, rows);
    for (const MachineLive& m : now.machines) {
        // Raw ids are collected for every machine, even after a failure; text_array_of converts
        // them for GONE_SQL.
        attached.push_back(m.machine_id);
        const auto sent = sent_.find(m.machine_id);
        if (ok && (sent == sent_.end() || !(sent->second == m)))
            ok = write_machine(db, m);
    }
    // The GONE update and COMMIT run only when everything before them succeeded.
    ok = ok && db.query(GONE_SQL, {central_text(station_), text_array_of(attached)}, rows) && db.exec("COMMIT");
    if (!ok) {
        // The message is taken before ROLLBACK, which would replace the connection's error text.
        message = "sending the station's state failed: " + db.error();
        if (db.connected())
            db.exec("ROLLBACK");
        // The transaction was rolled back, so central holds nothing of this beat and the next one
        // must write every machine.
        forget();
        return false;
    }
    // Rebuilt from now, so a machine that left and comes back is written again.
    sent_.clear();
    for (const MachineLive& m : now.machines)
        sent_.emplace(m.machine_id, m);
    return true;
}

}  // namespace kt42r::central
