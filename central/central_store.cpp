/*
 * Holds the central schema's migrations and the station's side of the central database: opening
 * it, checking rights, storing machines and batches of records, and reading them back. open
 * accepts only a schema version from STATION_SCHEMA_VERSION to SCHEMA_VERSION and reads the
 * database_id that cursors are tied to. store_batch formats all rows first, then runs begin_batch,
 * insert_rows and commit in that order inside one transaction; each failing step goes through
 * failed(), which rolls back and classifies the problem. migrate_schema applies missing migrations
 * in a transaction of its own.
 */
#include "central/central_store.h"

#include "central/record_row.h"
#include "model/log_record.h"
#include "model/machine_kind.h"
#include "util/hex.h"

#include <algorithm>
#include <cstdlib>

namespace kt42r::central {

namespace {

// Migration n takes the schema from version n - 1 to n. Only ever append.
const char* const MIGRATIONS[] = {
    // 1: the first schema.
    R"sql(
CREATE TABLE kt42r_about (
    database_id uuid NOT NULL DEFAULT gen_random_uuid(),
    created_at timestamptz NOT NULL DEFAULT now());
INSERT INTO kt42r_about DEFAULT VALUES;
CREATE TABLE stations (
    name text PRIMARY KEY,
    first_seen timestamptz NOT NULL DEFAULT now(),
    last_seen timestamptz NOT NULL DEFAULT now());
CREATE TABLE machines (
    machine_id text PRIMARY KEY,
    kind text NOT NULL,
    model text NOT NULL,
    firmware text NOT NULL,
    nickname text NOT NULL,
    info bytea NOT NULL CHECK (length(info) = 1168),
    station text NOT NULL REFERENCES stations,
    last_seen timestamptz NOT NULL DEFAULT now());
CREATE TABLE records (
    machine_id text NOT NULL,
    record_no bigint NOT NULL,
    record bytea NOT NULL CHECK (length(record) = 256),
    station text NOT NULL,
    received_at timestamptz NOT NULL DEFAULT now(),
    started_at timestamp,
    port integer,
    job_code smallint,
    job text,
    result smallint,
    drive_model text,
    drive_serial text,
    total_sectors bigint,
    sector_size integer,
    PRIMARY KEY (machine_id, record_no));
CREATE INDEX records_started_at ON records (started_at);
CREATE TABLE conflicts (
    id bigserial PRIMARY KEY,
    machine_id text NOT NULL,
    record_no bigint NOT NULL,
    stored_station text NOT NULL,
    arriving_station text NOT NULL,
    record bytea NOT NULL,
    arrived_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (machine_id, record_no, arriving_station, record));
)sql",
    // 2: log generations. A machine whose numbers went back (log cleared,
    // board replaced) has two records under one number; (generation,
    // number) names one record. Rows already stored are generation 1.
    R"sql(
ALTER TABLE records ADD COLUMN generation integer NOT NULL DEFAULT 1 CHECK (generation >= 1);
ALTER TABLE records DROP CONSTRAINT records_pkey;
ALTER TABLE records ADD PRIMARY KEY (machine_id, generation, record_no);
ALTER TABLE conflicts ADD COLUMN generation integer NOT NULL DEFAULT 1;
ALTER TABLE conflicts DROP CONSTRAINT conflicts_machine_id_record_no_arriving_station_record_key;
ALTER TABLE conflicts ADD UNIQUE (machine_id, generation, record_no, arriving_station, record);
)sql",
    // 3: the fleet portal (docs/portal.md). Indexes for its drive search
    // (text_pattern_ops: a serial or model prefix with LIKE, whatever the
    // database's collation), and its accounts, sessions, login throttle and
    // audit trail, which only the portal's accounts role may touch.
    R"sql(
CREATE INDEX records_drive_serial ON records (drive_serial text_pattern_ops);
CREATE INDEX records_drive_model ON records (drive_model text_pattern_ops);
CREATE INDEX records_station_started ON records (station, started_at);
CREATE TABLE portal_accounts (
    name text PRIMARY KEY CHECK (name ~ '^[A-Za-z0-9._@-]{1,64}$'),
    role text NOT NULL CHECK (role IN ('manager', 'auditor', 'customer')),
    password_hash text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    changed_at timestamptz NOT NULL DEFAULT now());
CREATE TABLE portal_sessions (
    token_hash text PRIMARY KEY,
    account text NOT NULL REFERENCES portal_accounts ON DELETE CASCADE,
    csrf text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    expires_at timestamptz NOT NULL);
CREATE INDEX portal_sessions_expires ON portal_sessions (expires_at);
CREATE TABLE portal_login_failures (
    key text PRIMARY KEY,
    failures integer NOT NULL,
    last_at timestamptz NOT NULL DEFAULT now());
CREATE TABLE portal_audit (
    id bigserial PRIMARY KEY,
    at timestamptz NOT NULL DEFAULT now(),
    account text NOT NULL,
    address text NOT NULL,
    event text NOT NULL,
    detail text NOT NULL DEFAULT '');
CREATE INDEX portal_audit_at ON portal_audit (at);
)sql",
    // 4: the portal's API tokens: like sessions, only a token's SHA-256 is
    // kept; an account's removal takes its tokens along.
    R"sql(
CREATE TABLE portal_tokens (
    token_hash text PRIMARY KEY,
    account text NOT NULL REFERENCES portal_accounts ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX portal_tokens_account ON portal_tokens (account);
)sql",
    // 5: the stations' live state for the fleet board (central/station_state.h):
    // one row per station, machine and port, written over at each heartbeat.
    R"sql(
CREATE TABLE station_state (
    station text PRIMARY KEY,
    heard_at timestamptz NOT NULL DEFAULT now(),
    interval_ms integer NOT NULL CHECK (interval_ms > 0));
CREATE TABLE machine_state (
    machine_id text PRIMARY KEY,
    station text NOT NULL REFERENCES station_state ON DELETE CASCADE,
    model text NOT NULL,
    firmware text NOT NULL,
    nickname text NOT NULL,
    job text NOT NULL,
    connected boolean NOT NULL,
    ports integer NOT NULL CHECK (ports >= 0),
    changed_at timestamptz NOT NULL DEFAULT now());
CREATE INDEX machine_state_station ON machine_state (station);
CREATE TABLE port_state (
    machine_id text NOT NULL REFERENCES machine_state ON DELETE CASCADE,
    port integer NOT NULL CHECK (port >= 1),
    state text NOT NULL,
    progress text NOT NULL,
    speed text NOT NULL,
    PRIMARY KEY (machine_id, port));
)sql",
    // 6: the stations' intake (central/intake_sync.h): drives bound to
    // customers, lots and asset tags, each lot's verification sample and
    // its checks, one row per station and drive; the *_key columns are the
    // texts as they are compared (intake_key); record_serial is the serial
    // as records.drive_serial holds it, folded as the record search folds
    // it, so that a record finds its drive's intake through an index. And
    // the customers a portal customer account is bound to.
    R"sql(
CREATE TABLE intake_drives (
    station text NOT NULL,
    serial_key text NOT NULL,
    serial text NOT NULL,
    record_serial text NOT NULL,
    customer text NOT NULL,
    customer_key text NOT NULL,
    lot text NOT NULL,
    lot_key text NOT NULL,
    asset_tag text NOT NULL,
    asset_key text NOT NULL,
    media text NOT NULL,
    destination text NOT NULL,
    changed_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, serial_key));
CREATE INDEX intake_drives_record_serial ON intake_drives (record_serial);
CREATE INDEX records_drive_serial_folded ON records (lower(drive_serial COLLATE "C"));
CREATE INDEX intake_drives_customer ON intake_drives (customer_key, lot_key);
CREATE INDEX intake_drives_lot ON intake_drives (lot_key);
CREATE INDEX intake_drives_asset ON intake_drives (asset_key);
CREATE TABLE intake_samples (
    station text NOT NULL,
    lot_key text NOT NULL,
    serial_key text NOT NULL,
    lot text NOT NULL,
    serial text NOT NULL,
    seed text NOT NULL,
    position integer NOT NULL CHECK (position >= 1),
    changed_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, lot_key, serial_key));
CREATE INDEX intake_samples_lot ON intake_samples (lot_key);
CREATE TABLE intake_verifications (
    station text NOT NULL,
    lot_key text NOT NULL,
    serial_key text NOT NULL,
    lot text NOT NULL,
    serial text NOT NULL,
    verifier text NOT NULL,
    method text NOT NULL,
    result text NOT NULL CHECK (result IN ('PASS', 'FAIL')),
    checked text NOT NULL,
    changed_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, lot_key, serial_key));
CREATE TABLE portal_account_customers (
    account text NOT NULL REFERENCES portal_accounts ON DELETE CASCADE,
    customer_key text NOT NULL,
    customer text NOT NULL,
    PRIMARY KEY (account, customer_key));
)sql",
    // 7: checks of sampled drives recorded in the portal. Central owns these
    // rows: a station's intake sync deletes the intake rows it no longer
    // holds, so a check the portal wrote there would not last. Every check
    // is kept (a second check adds a row; the latest is shown); verifier is
    // the portal account's name, checked the portal's time.
    R"sql(
CREATE TABLE portal_verifications (
    id bigserial PRIMARY KEY,
    lot_key text NOT NULL,
    serial_key text NOT NULL,
    lot text NOT NULL,
    serial text NOT NULL,
    verifier text NOT NULL,
    method text NOT NULL CHECK (octet_length(method) BETWEEN 1 AND 200),
    result text NOT NULL CHECK (result IN ('PASS', 'FAIL')),
    note text NOT NULL DEFAULT '' CHECK (octet_length(note) <= 500),
    checked timestamptz NOT NULL);
CREATE INDEX portal_verifications_drive ON portal_verifications (lot_key, serial_key, checked);
)sql",
};
// Ties the number of migrations to SCHEMA_VERSION, here 7: an appended migration does not compile
// until SCHEMA_VERSION is raised to match.
static_assert(std::size(MIGRATIONS) == SCHEMA_VERSION);

// Any number; only kt42r-central init takes this lock.
constexpr const char* MIGRATION_LOCK = "SELECT pg_advisory_xact_lock(4242000001)";

// PostgreSQL's hex input form for bytea: \x, then two hex digits per byte, so n bytes give 2 + 2n
// characters.
std::string hex_bytea(const std::uint8_t* p, std::size_t n)
{
    std::string s = "\\x";
    append_hex_text(s, p, n);
    return s;
}

std::string kind_name(std::uint8_t device_type)
{
    // A type with no known name is stored as its number, for example "device type 7".
    const char* name = machine_traits(device_type).name;
    return name ? name : "device type " + std::to_string(device_type);
}

// The schema version of the database: 0 without a schema, -1 when the
// question failed.
int schema_version(PgConnection& db)
{
    PgRows rows;
    // to_regclass gives null for a table that does not exist, so the first row reads "t" only when
    // kt42r_schema is there.
    if (!db.query("SELECT to_regclass('kt42r_schema') IS NOT NULL", {}, rows) || rows.rows.empty())
        return -1;
    if (rows.rows[0][0] != "t")
        return 0;
    // An empty version table gives 0 through coalesce, the same as no schema.
    if (!db.query("SELECT coalesce(max(version), 0) FROM kt42r_schema", {}, rows) ||
        rows.rows.empty())
        return -1;
    return std::atoi(rows.rows[0][0].c_str());
}

CentralProblem problem_of(const PgConnection& db)
{
    // Maps the connection's last failure to what the sender shows: a statement refused with
    // SQLSTATE 42501 (insufficient_privilege) is a permission problem, any other refused statement
    // or a bad URL is Refused, and the rest count as unreachable.
    switch (db.failure()) {
    case PgFailure::LoginRefused:
        return CentralProblem::LoginRefused;
    case PgFailure::NoDatabase:
        return CentralProblem::NoDatabase;
    case PgFailure::Statement:
        return db.sqlstate() == "42501" ? CentralProblem::NoPermission : CentralProblem::Refused;
    case PgFailure::BadUrl:
        return CentralProblem::Refused;
    case PgFailure::Unreachable:
    case PgFailure::ConnectionLost:
    case PgFailure::None:
        break;
    }
    return CentralProblem::Unreachable;
}

std::string newer_schema_text(int found)
{
    return "the central database has schema version " + std::to_string(found) +
           ", newer than this program knows (" + std::to_string(SCHEMA_VERSION) +
           "): update this program";
}

}  // namespace

std::string connection_message(const PgConnection& db, const std::string& url)
{
    // A bad URL returns the connection's error alone; every other case names the database through
    // describe_url(url) and adds the server's words.
    const std::string where = describe_url(url);
    switch (db.failure()) {
    case PgFailure::BadUrl:
        return db.error();
    case PgFailure::LoginRefused:
        return "the central database (" + where + ") refused the login: " + db.error() +
               " (the password comes from ~/.pgpass, PGPASSFILE or a service file)";
    case PgFailure::NoDatabase:
        return "the central database (" + where + ") is not on its server: " + db.error();
    case PgFailure::ConnectionLost:
        return "the connection to the central database (" + where + ") broke: " + db.error();
    case PgFailure::Statement:
        return "the central database (" + where + ") refused a statement: " + db.error();
    case PgFailure::Unreachable:
    case PgFailure::None:
        break;
    }
    return "cannot reach the central database (" + where + "): " + db.error();
}

bool migrate_schema(PgConnection& db, std::string& message, int target)
{
    // Any failing step rolls the whole transaction back, so the database never keeps a
    // half-applied version.
    auto failed = [&] {
        message = "migration failed: " + db.error();
        db.exec("ROLLBACK");
        return false;
    };
    // The lock is taken before the version is read, and the version table is created first so that
    // a database without a schema reads as version 0.
    if (!db.exec("BEGIN") || !db.exec(MIGRATION_LOCK) ||
        !db.exec("CREATE TABLE IF NOT EXISTS kt42r_schema ("
                 "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())"))
        return failed();
    const int found = schema_version(db);
    if (found < 0)
        return failed();
    // A database newer than this program is rolled back untouched.
    if (found > SCHEMA_VERSION) {
        db.exec("ROLLBACK");
        message = newer_schema_text(found);
        return false;
    }
    // target is clamped to 1..SCHEMA_VERSION, so 0 migrates to 1 and 99 to 7. From found 3 with
    // target 7, migrations 4 to 7 run (MIGRATIONS[3] to [6]), each recorded in kt42r_schema, and
    // the message reads "schema version 3 -> 7".
    target = std::clamp(target, 1, SCHEMA_VERSION);
    for (int v = found + 1; v <= target; ++v) {
        PgRows rows;
        if (!db.exec(MIGRATIONS[v - 1]) ||
            !db.query("INSERT INTO kt42r_schema (version) VALUES ($1)", {std::to_string(v)}, rows))
            return failed();
    }
    if (!db.exec("COMMIT"))
        return failed();
    // A target at or below the found version applies nothing and reports the found version as
    // current.
    message = found >= target
                  ? "schema version " + std::to_string(found) + " is current; nothing to do"
                  : "schema version " + std::to_string(found) + " -> " + std::to_string(target);
    return true;
}

bool CentralStore::open(const std::string& url, std::string& message)
{
    // Reset so that a successful open leaves no earlier problem behind.
    problem_ = CentralProblem::None;
    if (!db_.connect(url)) {
        message = connection_message(db_, url);
        problem_ = problem_of(db_);
        return false;
    }
    const int found = schema_version(db_);
    PgRows rows;
    // Preset for the branches below that only set a message: NewerSchema above SCHEMA_VERSION,
    // otherwise NoSchema, which also covers a version below STATION_SCHEMA_VERSION.
    problem_ = found > SCHEMA_VERSION ? CentralProblem::NewerSchema : CentralProblem::NoSchema;
    if (found < 0) {
        message = connection_message(db_, url);
        problem_ = problem_of(db_);
    } else if (found == 0) {
        message = "the central database (" + describe_url(url) +
                  ") has no schema yet: run kt42r-central init URL first";
    } else if (found > SCHEMA_VERSION) {
        message = newer_schema_text(found);
    } else if (found < STATION_SCHEMA_VERSION) {
        message = "the central database has schema version " + std::to_string(found) +
                  ", this program needs " + std::to_string(STATION_SCHEMA_VERSION) +
                  ": run kt42r-central init URL to migrate it";
    } else if (!db_.query("SELECT database_id FROM kt42r_about", {}, rows) || rows.rows.size() != 1) {
        // The identity table must hold exactly one row; when the query ran but found none or
        // several, the connection reports no failure and the problem becomes Refused.
        message = "the central database has no identity row (kt42r_about): " + db_.error();
        problem_ = db_.failure() == PgFailure::None ? CentralProblem::Refused : problem_of(db_);
    } else {
        // Kept as the id that send_machine compares with each cursor's database_id.
        database_id_ = rows.rows[0][0];
        problem_ = CentralProblem::None;
        return true;
    }
    // Every branch but the last ends here, so a failed open leaves the connection closed.
    db_.close();
    return false;
}

// The rights docs/central.md gives a station's role: asked before the first
// record, so that a user who may only read is told so at once.
bool CentralStore::check_can_store(std::string& message)
{
    // One row comes back: whether every right is held ("t" for true), and the role's name for the
    // message.
    PgRows rows;
    // A list of rights asks for any one of them: each is asked alone.
    if (!db_.query("SELECT has_table_privilege('records', 'INSERT') AND has_table_privilege('records', 'SELECT') "
                   "AND has_table_privilege('conflicts', 'INSERT') AND has_table_privilege('conflicts', 'SELECT') "
                   "AND has_table_privilege('stations', 'INSERT') AND has_table_privilege('stations', 'UPDATE') "
                   "AND has_table_privilege('machines', 'INSERT') AND has_table_privilege('machines', 'UPDATE') "
                   "AND has_database_privilege(current_database(), 'TEMPORARY'), current_user",
                   {}, rows) ||
        rows.rows.size() != 1)
        return failed("checking the user's rights failed", message);
    if (rows.rows[0][0] == "t")
        return true;
    // The query succeeded, yet a role without the rights is a permission problem.
    problem_ = CentralProblem::NoPermission;
    message = "the central database's user " + central_text(rows.rows[0][1]) +
              " may not store records: it needs INSERT and SELECT on records and conflicts, UPDATE "
              "as well on stations and machines, and TEMPORARY on the database";
    return false;
}

// Records the problem and the server's words, rolls back any open transaction while the connection
// lives, and returns false so callers can return it directly.
bool CentralStore::failed(const char* what, std::string& message)
{
    problem_ = problem_of(db_);
    message = std::string(what) + ": " + db_.error();
    if (db_.connected())
        db_.exec("ROLLBACK");
    return false;
}

bool CentralStore::begin_batch(const MachineInfo& info, std::string& message)
{
    PgRows rows;
    const std::string station = central_text(station_);
    // Opens the batch's transaction, left open on success for insert_rows and commit. The station
    // row is created or has last_seen moved on, and the machine row is created or wholly
    // overwritten with this station's view, including which station last stored it.
    if (!db_.exec("BEGIN") ||
        !db_.query("INSERT INTO stations (name) VALUES ($1) "
                   "ON CONFLICT (name) DO UPDATE SET last_seen = now()",
                   {station}, rows) ||
        !db_.query("INSERT INTO machines (machine_id, kind, model, firmware, nickname, info, station) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (machine_id) DO UPDATE SET "
                   "kind = EXCLUDED.kind, model = EXCLUDED.model, firmware = EXCLUDED.firmware, "
                   "nickname = EXCLUDED.nickname, info = EXCLUDED.info, station = EXCLUDED.station, "
                   "last_seen = now()",
                   {central_text(info.machine_id()), kind_name(info.deviceType()),
                    central_text(info.modelName()), central_text(info.version()),
                    central_text(info.nickName()), hex_bytea(info.data(), MACHINE_INFO_SIZE), station},
                   rows))
        return failed("storing the machine failed", message);
    return true;
}

// The common case first: none of the rows is there yet, and they go
// straight in with COPY. A key that is there already sends the batch
// through a temporary table that sorts out repeats and conflicts: the first
// record of each new key in file order is stored. The key is looked up
// rather than left to the primary key alone, so that a records table
// partitioned by date (whose unique key must hold the date) keeps the
// same statements (docs/central.md).
bool CentralStore::insert_rows(const std::string& rows, StoreResult& result, std::string& message)
{
    std::size_t copied = 0;
    // The savepoint lets a failed COPY be undone without losing the transaction or the station and
    // machine rows already written in it.
    if (!db_.exec("SAVEPOINT fast"))
        return failed("storing records failed", message);
    if (db_.copy_in(std::string("COPY records (") + RECORD_COLUMNS + ") FROM STDIN", rows, &copied)) {
        result.stored = copied;
        return db_.exec("RELEASE SAVEPOINT fast") || failed("storing records failed", message);
    }
    // Only a unique violation (SQLSTATE 23505) takes the slow path; any other failure ends the
    // batch.
    if (db_.sqlstate() != "23505" || !db_.exec("ROLLBACK TO SAVEPOINT fast"))
        return failed("storing records failed", message);

    PgRows out;
    // The temp table takes records' columns and defaults; ON COMMIT DELETE ROWS empties it at each
    // commit, and IF NOT EXISTS lets later batches on the same session reuse it. DISTINCT ON with
    // ORDER BY ctid keeps one row per key, the one copied first, and NOT EXISTS leaves out keys
    // already stored.
    if (!db_.exec("CREATE TEMP TABLE IF NOT EXISTS incoming "
                  "(LIKE records INCLUDING DEFAULTS) ON COMMIT DELETE ROWS") ||
        !db_.copy_in(std::string("COPY incoming (") + RECORD_COLUMNS + ") FROM STDIN", rows, &copied) ||
        !db_.query("INSERT INTO records SELECT DISTINCT ON (machine_id, generation, record_no) * "
                   "FROM incoming i WHERE NOT EXISTS (SELECT 1 FROM records r WHERE "
                   "r.machine_id = i.machine_id AND r.generation = i.generation "
                   "AND r.record_no = i.record_no) "
                   "ORDER BY machine_id, generation, record_no, ctid ON CONFLICT DO NOTHING",
                   {}, out))
        return failed("storing records failed", message);
    // Only the rows actually inserted count as stored.
    result.stored = out.affected;
    // Runs after the insert, so it compares with the records just stored too: a key repeated
    // inside one batch with different bytes becomes a conflict against this station's own row. ON
    // CONFLICT DO NOTHING on the conflicts table's unique key keeps a conflict that arrives again
    // from being added or reported twice.
    if (!db_.query("INSERT INTO conflicts (machine_id, generation, record_no, stored_station, "
                   "arriving_station, record) "
                   "SELECT i.machine_id, i.generation, i.record_no, r.station, i.station, i.record "
                   "FROM incoming i JOIN records r USING (machine_id, generation, record_no) "
                   "WHERE r.record <> i.record ON CONFLICT DO NOTHING "
                   "RETURNING record_no, stored_station, generation",
                   {}, out))
        return failed("storing conflicts failed", message);
    // RETURNING yields record_no, stored_station, generation; they fill each Conflict as record
    // number, generation, stored station.
    for (const auto& row : out.rows)
        result.conflicts.push_back({static_cast<std::uint32_t>(std::strtoul(row[0].c_str(), nullptr, 10)),
                                    static_cast<std::uint32_t>(std::strtoul(row[2].c_str(), nullptr, 10)),
                                    row[1]});
    // Whatever was copied but neither stored nor a new conflict is a duplicate: 100 copied, 60
    // stored and 2 conflicts give 38.
    result.duplicates = copied - result.stored - result.conflicts.size();
    return true;
}

bool CentralStore::commit(std::string& message)
{
    // The hook runs on the calling thread while the transaction is still open.
    if (before_commit)
        before_commit();
    if (!db_.exec("COMMIT"))
        return failed("commit failed", message);
    return true;
}

bool CentralStore::store_batch(const MachineInfo& info, const std::uint8_t* records,
                               std::size_t count, StoreResult& result, std::string& message,
                               GenerationWalk generations)
{
    // result is cleared first, so a failed batch leaves no counts from an earlier one.
    result = StoreResult{};
    std::string rows;
    // All rows are formatted before BEGIN, so no transaction waits on formatting; 700 bytes per
    // record is only a reservation.
    rows.reserve(count * 700);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + i * LOG_RECORD_SIZE;
        // Each record's generation comes from walking the records in file order; last_generation
        // ends as the last record's, or keeps its default when count is 0.
        result.last_generation = generations.next(record);
        append_record_row(rows, info, station_, record, result.last_generation);
    }
    // The steps run in order and stop at the first failure, which failed() has already rolled
    // back; with no records insert_rows is skipped and only the station and machine rows commit.
    return begin_batch(info, message) && (count == 0 || insert_rows(rows, result, message)) &&
           commit(message);
}

bool CentralStore::store_machine(const MachineInfo& info, std::string& message)
{
    StoreResult unused;
    // A batch without records: the station and machine rows only, with the default generation
    // walk.
    return store_batch(info, nullptr, 0, unused, message);
}

bool CentralStore::fetch_machine(const std::string& machine_id, MachineInfo& info, bool& found,
                                 std::string& message)
{
    return read_machine_info(db_, machine_id, info, found, message);
}

bool read_machine_info(PgConnection& db, const std::string& machine_id, MachineInfo& info, bool& found,
                       std::string& message)
{
    PgRows rows;
    // found stays false until a row of the right size is copied, so it is false on every failure.
    found = false;
    if (!db.query("SELECT info FROM machines WHERE machine_id = $1", {central_text(machine_id)},
                  rows, true)) {
        message = "reading the machine failed: " + db.error();
        return false;
    }
    // No such machine is not an error: true with found false.
    if (rows.rows.empty())
        return true;
    const std::string& bytes = rows.rows[0][0];
    // A stored info of another size is refused rather than copied in part.
    if (bytes.size() != MACHINE_INFO_SIZE) {
        message = "the central database returned a damaged machine record";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), info.bytes.begin());
    found = true;
    return true;
}

bool CentralStore::fetch_records(const std::string& machine_id, std::vector<std::uint8_t>& records,
                                 std::string& message)
{
    PgRows rows;
    records.clear();
    // Ordered by generation, then record number, so an earlier log generation's records come
    // before a later one's even when their numbers are higher.
    if (!db_.query("SELECT record FROM records WHERE machine_id = $1 ORDER BY generation, record_no",
                   {central_text(machine_id)}, rows, true)) {
        message = "reading the records failed: " + db_.error();
        return false;
    }
    records.reserve(rows.rows.size() * LOG_RECORD_SIZE);
    for (const auto& row : rows.rows) {
        // One wrong-size row empties the whole result, so a caller never gets part of the records.
        if (row[0].size() != LOG_RECORD_SIZE) {
            message = "the central database returned a damaged record";
            records.clear();
            return false;
        }
        records.insert(records.end(), row[0].begin(), row[0].end());
    }
    return true;
}

}  // namespace kt42r::central
