// The central store: one PostgreSQL database that holds every log record
// of every station, keyed by (Machine ID, record number).
//
// Schema (versioned; kt42r_schema lists the versions applied):
//   kt42r_about  one row: database_id, a random UUID made at creation, so
//                that a station notices when its server is another database
//   stations     name, first_seen, last_seen
//   machines     machine_id, kind, model, firmware, nickname, info (the
//                1168-byte MachineInfo as last seen), station, last_seen
//   records      the rows of record_row.h; primary key (machine_id, record_no)
//   conflicts    a record that came with a stored key but other bytes:
//                machine_id, record_no, stored_station, arriving_station,
//                record, arrived_at; never written over the stored one
//   portal_*     the fleet portal's accounts, sessions, login throttle and
//                audit trail (portal/)
//   station_state, machine_state, port_state
//                the stations' live state (central/station_state.h)
//   intake_drives, intake_samples, intake_verifications
//                the stations' intake (central/intake_sync.h)
//   portal_verifications
//                checks of sampled drives recorded in the portal
//
// A batch of records is stored in one transaction: the same record sent
// again is stored once, a conflicting one goes to conflicts. Nothing of a
// batch is stored unless the whole transaction committed, so a station may
// send a batch again whenever it does not know whether it went in.
#pragma once

#include "central/pg_connection.h"
#include "logstore/log_generation.h"
#include "model/machine_info.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt42r::central {

// The schema version this program writes and reads.
inline constexpr int SCHEMA_VERSION = 7;
// The oldest schema a station works with: what later versions add is the
// portal's alone (7: its checks of sampled drives), so stations keep
// sending to a central that was not migrated yet.
inline constexpr int STATION_SCHEMA_VERSION = 6;

// Creates the schema or brings it up to SCHEMA_VERSION; running it again
// changes nothing. Refuses (false) a database whose schema is newer.
// message says what was done or why not.
// target: the version to stop at (a database as an older program left it,
// for tests).
bool migrate_schema(PgConnection& db, std::string& message, int target = SCHEMA_VERSION);

// What keeps a station's records out of the central database, so that the
// operator is told which problem it is.
enum class CentralProblem {
    None,
    Unreachable,   // no server answers, or the connection broke
    LoginRefused,  // the user or password was turned away
    NoDatabase,    // the server has no database of the URL's name
    NoSchema,      // no schema, or an older one: kt42r-central init
    NewerSchema,   // made by a newer program
    NoPermission,  // the user may not read or store what a station must
    Refused,       // any other refused statement
};

// One record that arrived with a stored key but other bytes.
struct Conflict {
    std::uint32_t record_no = 0;
    std::uint32_t generation = 1;
    std::string stored_station;
};

struct StoreResult {
    std::size_t stored = 0;      // new rows in records
    std::size_t duplicates = 0;  // already there with the same bytes
    std::vector<Conflict> conflicts;  // kept aside (new ones only)
    std::uint32_t last_generation = 0;  // of the last record of the batch
};

class CentralStore {
public:
    explicit CentralStore(std::string station) : station_(std::move(station)) {}

    // Connects and checks the schema version. False with a message an
    // operator can act on (wrong URL, login refused, no schema yet, a
    // schema newer than this program).
    bool open(const std::string& url, std::string& message);
    // Whether the user of the open database may store records (a station
    // needs it; a report reads only). False with a message when not.
    bool check_can_store(std::string& message);
    // The kind of the last failure of open, check_can_store or a store.
    CentralProblem problem() const { return problem_; }
    void close() { db_.close(); }
    bool is_open() const { return db_.connected(); }

    // Stores count records (256 bytes each, in log data file order) of the
    // machine, and the machine's row, in one transaction. True once it has
    // committed. generations follows the file to the first of them (the
    // default: they are the file's first records).
    bool store_batch(const MachineInfo& info, const std::uint8_t* records, std::size_t count,
                     StoreResult& result, std::string& message, GenerationWalk generations = {});
    // Only the machine's row (a machine without new records).
    bool store_machine(const MachineInfo& info, std::string& message);

    // The machine's MachineInfo as last seen; found false when unknown.
    bool fetch_machine(const std::string& machine_id, MachineInfo& info, bool& found,
                       std::string& message);
    // Every stored record of the machine in log data file order (by
    // generation, then number), 256 bytes each.
    bool fetch_records(const std::string& machine_id, std::vector<std::uint8_t>& records,
                       std::string& message);

    // kt42r_about.database_id of the open database.
    const std::string& database_id() const { return database_id_; }
    const std::string& station() const { return station_; }
    PgConnection& connection() { return db_; }

    // Test seam: runs inside the batch's transaction, after its rows are
    // in and before COMMIT.
    std::function<void()> before_commit;

private:
    bool begin_batch(const MachineInfo& info, std::string& message);
    bool insert_rows(const std::string& rows, StoreResult& result, std::string& message);
    bool commit(std::string& message);
    bool failed(const char* what, std::string& message);

    std::string station_;
    PgConnection db_;
    std::string database_id_;
    CentralProblem problem_ = CentralProblem::None;
};

// A machine's MachineInfo as central last saw it, through any role that
// may read machines; found false when unknown.
bool read_machine_info(PgConnection& db, const std::string& machine_id, MachineInfo& info, bool& found,
                       std::string& message);

// A message for a failed connection: what to check, then libpq's words.
std::string connection_message(const PgConnection& db, const std::string& url);

}  // namespace kt42r::central
