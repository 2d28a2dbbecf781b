/*
 * Keeps an SQLite search index of the machines' log records. Each machine has one row holding how
 * many of its file's records are indexed, the last indexed record and a digest of them all; each
 * record has one row whose rid is the machine's mid shifted left 32 bits plus the record's
 * position. open compares an existing file's schema with a fresh copy of SCHEMA and rebuilds the
 * file when it is damaged or foreign. catch_up then adds each machine's new records in chunked
 * transactions, starting a machine over when its file has changed. open_working_index ties this to
 * a database folder and falls back to an index in memory.
 */
#include "index/record_index.h"

#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "model/log_record.h"
#include "model/machine_kind.h"
#include "shell/record_follower.h"
#include "util/file_io.h"
#include "util/text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

namespace kt42r::index {

namespace {

// record_text is an external-content FTS5 table over record's serial and model that uses record's
// rid as its rowid, so it stores no copy of them. Changing any text here changes expected_listing,
// so existing index files no longer match and are rebuilt.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE machine(
  mid INTEGER PRIMARY KEY,
  machine_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  kind INTEGER NOT NULL,
  file TEXT NOT NULL,
  indexed INTEGER NOT NULL,
  tail BLOB NOT NULL,
  digest INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE record(
  rid INTEGER PRIMARY KEY,
  mid INTEGER NOT NULL,
  position INTEGER NOT NULL,
  record_no INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  day INTEGER NOT NULL,
  time TEXT NOT NULL,
  port INTEGER NOT NULL,
  job_code INTEGER NOT NULL,
  job TEXT NOT NULL,
  result_code INTEGER NOT NULL,
  result TEXT NOT NULL,
  model TEXT NOT NULL,
  serial TEXT NOT NULL,
  firmware TEXT NOT NULL,
  capacity INTEGER NOT NULL,
  capacity_text TEXT NOT NULL,
  generation INTEGER NOT NULL
);
CREATE INDEX record_serial ON record(serial COLLATE NOCASE);
CREATE INDEX record_time ON record(time);
CREATE VIRTUAL TABLE record_text USING fts5(serial, model, content='record', content_rowid='rid',
                                            tokenize='trigram');
PRAGMA user_version = 3;
)sql";
static_assert(INDEX_SCHEMA_VERSION == 3, "the schema text sets user_version");

// rid is given explicitly rather than left to SQLite, so that each row's rid encodes its machine
// and position.
constexpr const char* INSERT_RECORD =
    "INSERT INTO record(rid, mid, position, record_no, kind, day, time, port, job_code, job,"
    " result_code, result, model, serial, firmware, capacity, capacity_text, generation)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";
constexpr const char* INSERT_TEXT = "INSERT INTO record_text(rowid, serial, model) VALUES(?1, ?2, ?3)";

// The rows of one machine are rid mid << 32 | position.
std::int64_t first_rid(std::int64_t mid)
{
    // For mid 2 the rows run from 8589934592 (position 0) to 12884901887, so BETWEEN first_rid and
    // last_rid covers exactly one machine's rows.
    return mid << 32;
}
std::int64_t last_rid(std::int64_t mid)
{
    return (mid << 32) | 0xFFFFFFFFll;
}

// Every object of a database's schema, as one text.
std::string schema_listing(Database& db, int& rc)
{
    // Ordering by type and name makes the text depend only on which objects exist and their SQL,
    // not on the order in which they were created.
    Statement s = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
    std::string out;
    if ((rc = s.prepared()) != SQLITE_OK)
        return out;
    // Each value is ended by 0x1f so that neighbouring values cannot run together; rc becomes
    // SQLITE_OK only when the scan reached its end.
    while ((rc = s.step()) == SQLITE_ROW)
        for (int c = 0; c < 4; ++c)
            out += s.text(c) + '\x1f';
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;
    return out;
}

// The listing of a sound index, made once from the schema text.
const std::string& expected_listing()
{
    // Built in a fresh in-memory database from SCHEMA itself, so an opened file's listing equals
    // it only when no table, index or virtual table was added, dropped or altered.
    static const std::string listing = [] {
        Database db;
        int rc = db.open(":memory:");
        if (rc == SQLITE_OK)
            db.exec(SCHEMA);
        return schema_listing(db, rc);
    }();
    return listing;
}

std::uint64_t whole_records_of(const std::string& path)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A missing file, or one holding no more than the header, counts 0, and a partly written last
    // record is not counted: the header plus 700 bytes of 256-byte records gives 2.
    if (ec || size <= LOGDATA_HEADER_SIZE)
        return 0;
    return (size - LOGDATA_HEADER_SIZE) / LOG_RECORD_SIZE;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so a busy or locked database fails here in
    // began() rather than partway through the writes.
    explicit Transaction(Database& db) : db_(db) { rc_ = db_.exec("BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        // Only a transaction that began and was not committed is rolled back; a failed BEGIN has
        // nothing to undo.
        if (rc_ == SQLITE_OK && !done_)
            db_.exec("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int began() const { return rc_; }
    int commit()
    {
        // done_ is set first so that the destructor does not roll back a second time after a
        // failed COMMIT, which is rolled back here.
        done_ = true;
        const int rc = db_.exec("COMMIT");
        if (rc != SQLITE_OK)
            db_.exec("ROLLBACK");
        return rc;
    }

private:
    Database& db_;
    int rc_;
    bool done_ = false;
};

}  // namespace

const char* index_schema_sql()
{
    return SCHEMA;
}

// One machine row as read: its rowid, how many records of its file are indexed, the last indexed
// record's bytes (empty before the first) and the digest of all indexed records.
struct RecordIndex::MachineState {
    std::int64_t mid = 0;
    std::uint64_t indexed = 0;
    std::string tail;
    std::uint64_t digest = 0;
};

namespace {

// Records read at a time when the digest of a file's indexed records is
// checked (4 MiB).
constexpr std::size_t DIGEST_CHUNK = 16384;

// The digest extended by bytes (a multiple of 8). Each step is a bijection
// of the state for a given word and of the word for a given state, so a
// change of any one word always changes the digest.
std::uint64_t extend_digest(std::uint64_t state, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        // Bytes past the last whole 8-byte word are ignored. Because the digest folds word by
        // word, extending the stored digest by new records gives the same value as one pass from 0
        // over all of them, which check_prefix relies on.
        state = (state ^ w) * 0x9E3779B97F4A7C15u;
        state ^= state >> 29;
    }
    return state;
}

enum class PrefixCheck { Same, Changed, Unreadable };

// Whether the first count records of the file still have the digest.
PrefixCheck check_prefix(const std::string& path, std::uint64_t count, std::uint64_t digest,
                         int& code)
{
    // Starts from 0, as a new machine's digest does, and reads the prefix in chunks so that memory
    // stays bounded however long the log is.
    std::uint64_t state = 0;
    for (std::uint64_t at = 0; at < count;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - at, DIGEST_CHUNK));
        LogDataRecords part;
        std::size_t in_file = 0;
        code = read_logdata_records(path, static_cast<std::size_t>(at), want, part, in_file);
        if (code != DATABASE_PASS && code != DATABASE_NOT_EXIST)
            return PrefixCheck::Unreadable;
        // A missing file, fewer records than were indexed or another record size means the file
        // was shrunk or replaced, not that it cannot be read.
        if (code == DATABASE_NOT_EXIST || part.count != want || part.record_size != LOG_RECORD_SIZE)
            return PrefixCheck::Changed;
        state = extend_digest(state, part.bytes.data(), part.count * LOG_RECORD_SIZE);
        at += want;
    }
    return state == digest ? PrefixCheck::Same : PrefixCheck::Changed;
}

}  // namespace

bool database_machines(const std::string& database_dir, std::vector<IndexedMachine>& out,
                       bool supported_only)
{
    // out is cleared first, so a database that cannot be opened leaves it empty and returns false;
    // with supported_only false every used slot is listed.
    out.clear();
    LogDatabase db;
    if (db.open_database(join_path(database_dir, LOG_DATABASE_FILE_NAME)) != DATABASE_PASS)
        return false;
    for (int i = 0; i < db.slot_count(); ++i) {
        if (!db.slot_used(i))
            continue;
        const MachineInfo info = db.slot_record(i);
        if (supported_only && !is_supported_kind(info.deviceType()))
            continue;
        out.push_back({info.machine_id(), info.nickName(), info.deviceType(),
                       logdata_file_path(database_dir, info.machine_id())});
    }
    return true;
}

namespace {

// A start time a machine could have written: month, day, hour, minute and
// second in range (the year is any byte).
bool start_time_at(const std::uint8_t* record, std::size_t offset)
{
    const std::uint8_t* t = record + offset;
    return t[1] >= 1 && t[1] <= 12 && t[2] >= 1 && t[2] <= 31 && t[3] < 24 && t[4] < 60 && t[5] < 60;
}

}  // namespace

std::uint8_t kind_of_records(const std::uint8_t* records, std::size_t count)
{
    // Records are tried in order, and the first whose start time is plausible at exactly one of
    // the two layouts' offsets decides. When both or neither fit, the next record is tried; 0
    // comes back when no record decides or count is 0.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = records + i * LOG_RECORD_SIZE;
        const bool duplicator = start_time_at(r, DuplicatorLogRecord::START_TIME);
        const bool eraser = start_time_at(r, ClearLogRecord::START_TIME);
        if (duplicator != eraser)
            return duplicator ? '3' : '5';
    }
    return 0;
}

bool RecordIndex::open(const std::string& path)
{
    close();
    path_ = path;
    std::string why;
    switch (open_checked(why)) {
    case Opened::Sound:
        // after_open is called only for an index on file that passed every check.
        if (after_open && path_ != ":memory:")
            after_open(db_);
        return true;
    // A damaged or foreign index is derived data, so it is deleted and made again rather than
    // refused.
    case Opened::Unsound:
        return rebuild(why);
    case Opened::Unusable:
        break;
    }
    // Locked, unreadable or not writable: the file may well be sound, so it
    // is left as it is.
    messages_.push_back("The search index " + path_ + " " + why);
    close();
    return false;
}

bool RecordIndex::open_in_memory()
{
    // path_ is kept before open replaces it with ":memory:", so the message names the file that
    // could not serve.
    const std::string file = path_;
    if (!open(":memory:"))
        return false;
    messages_.push_back("An index in memory serves in place of " + file + " this time.");
    return true;
}

RecordIndex::Opened RecordIndex::open_checked(std::string& why)
{
    // The checks run in order: open, WAL mode, user_version, then the schema listing; a failure at
    // any step stops there.
    int rc = db_.open(path_);
    if (rc != SQLITE_OK) {
        why = "cannot be opened: " + db_.error_text(rc);
        return Opened::Unusable;
    }
    auto failed = [&](int code) {
        // Only damage codes lead to a rebuild; any other failure, such as a lock, leaves the file
        // untouched.
        why = is_damage_code(code) ? "is damaged" : "cannot be used: " + db_.error_text(code);
        return is_damage_code(code) ? Opened::Unsound : Opened::Unusable;
    };
    if ((rc = db_.exec("PRAGMA journal_mode=WAL")) != SQLITE_OK)
        return failed(rc);
    Statement version = db_.prepare("PRAGMA user_version");
    if ((rc = version.prepared()) != SQLITE_OK || (rc = version.step()) != SQLITE_ROW)
        return failed(rc);
    const std::int64_t v = version.integer(0);
    const std::string listing = schema_listing(db_, rc);
    if (rc != SQLITE_OK)
        return failed(rc);
    // No objects and version 0 mean a new or empty file, so the schema is made in it.
    if (listing.empty() && v == 0)
        return (rc = create_schema()) == SQLITE_OK ? Opened::Sound : failed(rc);
    if (v != INDEX_SCHEMA_VERSION) {
        why = strprintf("has schema version %lld, not %d", static_cast<long long>(v), INDEX_SCHEMA_VERSION);
        return Opened::Unsound;
    }
    if (listing != expected_listing()) {
        why = "is not an index of this program";
        return Opened::Unsound;
    }
    return (rc = tune()) == SQLITE_OK ? Opened::Sound : failed(rc);
}

// The index is derived: a commit lost to a power cut is indexed again from
// the files, so commits need not wait for the disk. A bigger page cache
// keeps the serial and text indexes' pages at hand while a big log is added.
int RecordIndex::tune()
{
    const int rc = db_.exec("PRAGMA synchronous=NORMAL");
    return rc == SQLITE_OK ? db_.exec("PRAGMA cache_size=-32768") : rc;
}

int RecordIndex::create_schema()
{
    const int rc = db_.exec(SCHEMA);
    return rc == SQLITE_OK ? tune() : rc;
}

bool RecordIndex::rebuild(const std::string& why)
{
    close();
    messages_.push_back("The search index " + path_ + " " + why +
                        ": it is made again from the log data files.");
    if (path_ != ":memory:") {
        // The WAL, shared-memory and journal files are removed too, so that old pages are not
        // replayed into the new file.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::error_code ec;
            std::filesystem::remove(path_ + suffix, ec);
        }
    }
    int rc = db_.open(path_);
    if (rc == SQLITE_OK && (rc = db_.exec("PRAGMA journal_mode=WAL")) == SQLITE_OK &&
        (rc = create_schema()) == SQLITE_OK)
        return true;
    messages_.push_back("The search index " + path_ + " cannot be made: " + db_.error_text(rc));
    db_.close();
    return false;
}

bool RecordIndex::catch_up(const std::vector<IndexedMachine>& machines, bool remove_others,
                           const ProgressFn& progress)
{
    if (!db_.is_open())
        return false;
    auto attempt = [&]() -> int {
        // Cleared on each attempt so that a retry after a rebuild does not report the same
        // unreadable files twice.
        unread_files_.clear();
        if (remove_others)
            if (int rc = remove_unlisted(machines); rc != SQLITE_OK)
                return rc;
        const std::uint64_t total = pending_records(machines);
        if (progress)
            progress(0, total);
        return catch_up_machines(machines, total, progress);
    };
    int rc = attempt();
    // A damaged index is rebuilt once and the whole catch-up runs again on the empty index; a
    // second failure is only reported.
    if (is_damage_code(rc)) {
        if (!rebuild("is damaged"))
            return false;
        rc = attempt();
    }
    if (rc != SQLITE_OK)
        messages_.push_back("The search index " + path_ + " cannot be brought up to date: " +
                            db_.error_text(rc));
    // Unreadable files are reported even when the catch-up succeeded, since their records may be
    // missing.
    for (const std::string& file : unread_files_)
        messages_.push_back(file);
    return rc == SQLITE_OK;
}

std::uint64_t RecordIndex::pending_records(const std::vector<IndexedMachine>& machines)
{
    std::uint64_t total = 0;
    Statement s = db_.prepare("SELECT indexed FROM machine WHERE machine_id = ?1 AND kind = ?2 AND file = ?3");
    for (const IndexedMachine& m : machines) {
        const std::uint64_t in_file = whole_records_of(m.log_path);
        std::uint64_t indexed = 0;
        s.reset();
        s.bind(1, m.machine_id);
        s.bind(2, std::int64_t{m.kind});
        s.bind(3, m.log_path);
        if (s.step() == SQLITE_ROW)
            indexed = static_cast<std::uint64_t>(s.integer(0));
        // With a matching row only new records count: 100 in the file and 40 indexed give 60. A
        // file now shorter than what was indexed counts whole, since that machine will start over:
        // 30 in the file and 40 indexed give 30. A machine without a matching row counts its whole
        // file.
        total += in_file > indexed ? in_file - indexed : in_file;
    }
    return total;
}

// Machine after machine, in transactions of about a chunk of records each:
// a burst of a few records from many machines is one transaction, a big
// log many.
int RecordIndex::catch_up_machines(const std::vector<IndexedMachine>& machines, std::uint64_t total,
                                   const ProgressFn& progress)
{
    std::uint64_t done = 0;
    std::size_t in_transaction = 0;
    std::optional<Transaction> tx;
    auto commit = [&]() -> int {
        if (!tx)
            return SQLITE_OK;
        const int rc = tx->commit();
        tx.reset();
        // progress reports max(total, done) because records written after the estimate was made
        // can push done past total.
        if (rc == SQLITE_OK && progress && in_transaction)
            progress(done, std::max(total, done));
        in_transaction = 0;
        return rc;
    };
    for (const IndexedMachine& m : machines) {
        // verify is true only on a machine's first step in this call; the loop clears it for the
        // later steps.
        bool verify = verify_due(m.machine_id);  // the indexed records against the file
        for (bool finished = false; !finished; verify = false) {
            // One transaction may span several machines: it is committed only once it holds
            // chunk_records_ new records, or at the end.
            if (!tx) {
                tx.emplace(db_);
                if (const int rc = tx->began(); rc != SQLITE_OK) {
                    tx.reset();
                    return rc;
                }
            }
            std::size_t added = 0;
            // The budget is what remains of the chunk, so a commit comes once the records added
            // reach chunk_records_. A machine that was just cleared comes back with nothing added
            // and finished false, so the next pass indexes it from position 0.
            if (int rc = machine_step(m, chunk_records_ - in_transaction, verify, added, finished);
                rc != SQLITE_OK)
                return rc;  // the transaction rolls back
            done += added;
            in_transaction += added;
            if (in_transaction >= chunk_records_)
                if (int rc = commit(); rc != SQLITE_OK)
                    return rc;
        }
    }
    return commit();
}

bool RecordIndex::verify_due(const std::string& machine_id)
{
    const auto now = std::chrono::steady_clock::now();
    // A machine seen for the first time is due at once; after that it is due at most once per
    // verify_interval_, measured from its last verification.
    auto [it, added] = verified_.try_emplace(machine_id, now);
    if (!added && now - it->second < verify_interval_)
        return false;
    it->second = now;
    return true;
}

// A file that cannot be read for now: what was indexed stays until it can
// be read, and the answer says it may lack the file's records.
int RecordIndex::unreadable(const IndexedMachine& m, int code, bool& finished)
{
    unread_files_.push_back("The log data file " + m.log_path + " cannot be read (" +
                            database_error_text(code) + "): records stored in it may be missing.");
    // Returning SQLITE_OK with finished set lets the other machines go on, and this machine's rows
    // and state stay as they were.
    finished = true;
    return SQLITE_OK;
}

// Within the caller's transaction: the machine's state checked against its
// file (with verify, every indexed record by the digest), then at most
// budget new records added.
int RecordIndex::machine_step(const IndexedMachine& m, std::size_t budget, bool verify,
                              std::size_t& added, bool& finished)
{
    MachineState state;
    if (int rc = read_state(m, state); rc != SQLITE_OK)
        return rc;
    int code = DATABASE_PASS;
    if (verify && state.indexed > 0) {
        switch (check_prefix(m.log_path, state.indexed, state.digest, code)) {
        case PrefixCheck::Same:
            break;
        case PrefixCheck::Changed:  // changed in place, shrunk or replaced: the machine starts over
            return clear_machine(state.mid);
        case PrefixCheck::Unreadable:
            return unreadable(m, code, finished);
        }
    }
    // The last indexed record is read again: it must still be where it was.
    const LogPosition at{state.indexed,
                         state.tail.size() == LOG_RECORD_SIZE ? record_crc(reinterpret_cast<const std::uint8_t*>(state.tail.data())) : 0};
    LogDataRecords records;
    std::size_t in_file = 0;
    std::size_t skip = 0;
    switch (read_after(m.log_path, at, budget, records, skip, in_file, code)) {
    case LogRead::Unreadable:
        return unreadable(m, code, finished);
    case LogRead::Changed:  // shrunk or replaced: the machine starts over
        return clear_machine(state.mid);
    case LogRead::Records:
        break;
    }
    // The first skip records are passed over and at most budget are taken; the inner min turns a
    // skip larger than the count into 0 rather than an underflow.
    const std::size_t n = std::min(records.count - std::min(records.count, skip), budget);
    if (n > 0) {
        const std::uint8_t* bytes = records.record(skip);
        if (int rc = insert_rows(state.mid, m.kind, static_cast<std::size_t>(state.indexed), bytes, n);
            rc != SQLITE_OK)
            return rc;
        Statement& u = cached("UPDATE machine SET indexed = ?1, tail = ?2, digest = ?4 WHERE mid = ?3");
        u.bind(1, static_cast<std::int64_t>(state.indexed + n));
        // The tail becomes the last new record and the digest is extended by the new records only,
        // so the stored values describe the first indexed + n records.
        u.bind_blob(2, bytes + (n - 1) * LOG_RECORD_SIZE, LOG_RECORD_SIZE);
        u.bind(3, state.mid);
        u.bind(4, static_cast<std::int64_t>(extend_digest(state.digest, bytes, n * LOG_RECORD_SIZE)));
        if (int rc = u.run(); rc != SQLITE_DONE)
            return rc;
    }
    added = n;
    // The machine is finished once its indexed count reaches the in_file count that read_after
    // gave back; otherwise the caller's loop asks again with a fresh budget.
    finished = state.indexed + n >= in_file;
    return SQLITE_OK;
}

Statement& RecordIndex::cached(const char* sql)
{
    auto it = statements_.find(sql);
    // Statements are prepared once per SQL text and kept. Each is reset before use, so one left
    // mid-result by an earlier caller starts again.
    if (it == statements_.end())
        it = statements_.emplace(sql, db_.prepare(sql)).first;
    it->second.reset();
    return it->second;
}

int RecordIndex::read_state(const IndexedMachine& m, MachineState& state)
{
    Statement& s =
        cached("SELECT mid, kind, file, indexed, tail, name, digest FROM machine WHERE machine_id = ?1");
    s.bind(1, m.machine_id);
    int rc = s.step();
    // An unknown machine gets a row with nothing indexed, an empty tail and the default digest 0,
    // and its mid is the new rowid.
    if (rc == SQLITE_DONE) {
        Statement& add = cached(
            "INSERT INTO machine(machine_id, name, kind, file, indexed, tail) VALUES(?1, ?2, ?3, ?4, 0, x'')");
        add.bind(1, m.machine_id);
        add.bind(2, m.name);
        add.bind(3, std::int64_t{m.kind});
        add.bind(4, m.log_path);
        if ((rc = add.run()) != SQLITE_DONE)
            return rc;
        state.mid = sqlite3_last_insert_rowid(db_.handle());
        return SQLITE_OK;
    }
    if (rc != SQLITE_ROW)
        return rc;
    state.mid = s.integer(0);
    // A negative stored count is read as 0.
    state.indexed = static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.integer(3)));
    state.tail = s.blob(4);
    state.digest = static_cast<std::uint64_t>(s.integer(6));
    const bool same_log = s.integer(1) == m.kind && s.text(2) == m.log_path;
    const bool same_name = s.text(5) == m.name;
    // The cached query is reset before any write, so that it does not hold its row while the
    // machine is cleared or updated.
    s.reset();
    if (same_log && same_name)
        return SQLITE_OK;
    // A changed kind or file means the indexed records belong to another log, so they are dropped;
    // a changed name alone keeps them and only rewrites the row.
    if (!same_log) {
        if ((rc = clear_machine(state.mid)) != SQLITE_OK)
            return rc;
        state.indexed = 0;
        state.tail.clear();
        state.digest = 0;
    }
    Statement& u = cached("UPDATE machine SET name = ?1, kind = ?2, file = ?3 WHERE mid = ?4");
    u.bind(1, m.name);
    u.bind(2, std::int64_t{m.kind});
    u.bind(3, m.log_path);
    u.bind(4, state.mid);
    rc = u.run();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int RecordIndex::clear_machine(std::int64_t mid)
{
    // The text index keeps no copy of its columns: it is told what it
    // indexed for each row it forgets.
    const char* const steps[] = {
        "INSERT INTO record_text(record_text, rowid, serial, model)"
        " SELECT 'delete', rid, serial, model FROM record WHERE rid BETWEEN ?1 AND ?2",
        "DELETE FROM record WHERE rid BETWEEN ?1 AND ?2",
        "UPDATE machine SET indexed = 0, tail = x'', digest = 0 WHERE mid = ?3",
    };
    // The order matters: the FTS 'delete' reads serial and model from record, so it must run
    // before the record rows are deleted. Each statement is bound according to whether it uses ?3
    // (the machine) or ?1 and ?2 (its rid range).
    for (const char* sql : steps) {
        Statement s = db_.prepare(sql);
        if (s.prepared() != SQLITE_OK)
            return s.prepared();
        if (std::string_view(sql).find("?3") != std::string_view::npos)
            s.bind(3, mid);
        else {
            s.bind(1, first_rid(mid));
            s.bind(2, last_rid(mid));
        }
        if (int rc = s.run(); rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

int RecordIndex::remove_unlisted(const std::vector<IndexedMachine>& machines)
{
    std::set<std::string> listed;
    for (const IndexedMachine& m : machines)
        listed.insert(m.machine_id);
    // Runs in its own transaction, apart from the chunks that catch_up_machines commits
    // afterwards.
    Transaction tx(db_);
    if (tx.began() != SQLITE_OK)
        return tx.began();
    std::vector<std::int64_t> gone;
    Statement s = db_.prepare("SELECT mid, machine_id FROM machine");
    int rc;
    // The mids are gathered first and deleted after the scan, so the select is not stepping
    // through rows while they are removed.
    while ((rc = s.step()) == SQLITE_ROW)
        if (!listed.count(s.text(1)))
            gone.push_back(s.integer(0));
    if (rc != SQLITE_DONE)
        return rc;
    for (std::int64_t mid : gone) {
        if ((rc = clear_machine(mid)) != SQLITE_OK)
            return rc;
        Statement d = db_.prepare("DELETE FROM machine WHERE mid = ?1");
        d.bind(1, mid);
        if ((rc = d.run()) != SQLITE_DONE)
            return rc;
    }
    return tx.commit();
}

// Rows follow the generation of the row before them (the one at first - 1).
int RecordIndex::walk_after(std::int64_t mid, std::size_t first, GenerationWalk& walk)
{
    walk = GenerationWalk{};
    // A walk that starts at position 0 has no row before it and starts fresh.
    if (first == 0)
        return SQLITE_OK;
    Statement& s = cached("SELECT record_no, generation FROM record WHERE rid = ?1");
    s.reset();
    s.bind(1, first_rid(mid) | static_cast<std::int64_t>(first - 1));
    const int rc = s.step();
    // A missing row before first, which machine.indexed says exists, is reported as
    // SQLITE_CORRUPT.
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    walk = GenerationWalk(static_cast<std::uint32_t>(s.integer(1)), static_cast<std::uint32_t>(s.integer(0)));
    return SQLITE_OK;
}

int RecordIndex::insert_rows(std::int64_t mid, std::uint8_t kind, std::size_t first,
                             const std::uint8_t* bytes, std::size_t count)
{
    Statement& rec = cached(INSERT_RECORD);
    Statement& text = cached(INSERT_TEXT);
    if (rec.prepared() != SQLITE_OK)
        return rec.prepared();
    if (text.prepared() != SQLITE_OK)
        return text.prepared();
    GenerationWalk walk;
    if (int rc = walk_after(mid, first, walk); rc != SQLITE_OK)
        return rc;
    for (std::size_t i = 0; i < count; ++i) {
        const auto position = static_cast<std::uint32_t>(first + i);
        const std::uint8_t* stored = bytes + i * LOG_RECORD_SIZE;
        // walk.next is given each record in file order, so each generation follows from the record
        // before it.
        const IndexRow r = decode_index_row(stored, kind, position, walk.next(stored));
        // Position 5 of mid 2 gives rid 8589934597, the same rid that the text row gets below.
        const std::int64_t rid = first_rid(mid) | position;
        rec.reset();
        rec.bind(1, rid);
        rec.bind(2, mid);
        rec.bind(3, std::int64_t{r.position});
        rec.bind(4, std::int64_t{r.record_no});
        rec.bind(5, std::int64_t{r.kind});
        rec.bind(6, std::int64_t{r.day});
        rec.bind(7, r.time);
        rec.bind(8, std::int64_t{r.port});
        rec.bind(9, std::int64_t{r.job_code});
        rec.bind(10, r.job);
        rec.bind(11, std::int64_t{r.result_code});
        rec.bind(12, r.result);
        rec.bind(13, r.model);
        rec.bind(14, r.serial);
        rec.bind(15, r.firmware);
        rec.bind(16, static_cast<std::int64_t>(r.capacity));
        rec.bind(17, r.capacity_text);
        rec.bind(18, std::int64_t{r.generation});
        if (int rc = rec.step(); rc != SQLITE_DONE)
            return rc;
        text.reset();
        text.bind(1, rid);
        text.bind(2, r.serial);
        text.bind(3, r.model);
        if (int rc = text.step(); rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

std::uint64_t RecordIndex::record_count()
{
    Statement s = db_.prepare("SELECT count(*) FROM record");
    return s.step() == SQLITE_ROW ? static_cast<std::uint64_t>(s.integer(0)) : 0;
}

std::uint64_t RecordIndex::indexed_records(const std::string& machine_id)
{
    Statement s = db_.prepare(
        "SELECT count(*) FROM record JOIN machine USING (mid) WHERE machine.machine_id = ?1");
    s.bind(1, machine_id);
    return s.step() == SQLITE_ROW ? static_cast<std::uint64_t>(s.integer(0)) : 0;
}

bool RecordIndex::known_machine(const std::string& machine_id, IndexedMachine& out)
{
    Statement& s = cached("SELECT name, kind, file FROM machine WHERE machine_id = ?1");
    s.bind(1, machine_id);
    const bool known = s.step() == SQLITE_ROW;
    if (known)
        out = {machine_id, s.text(0), static_cast<std::uint8_t>(s.integer(1)), s.text(2)};
    s.reset();
    return known;
}

std::vector<std::string> RecordIndex::take_messages()
{
    // The list is handed over and left empty, so each message is taken once.
    return std::exchange(messages_, {});
}

}  // namespace kt42r::index

namespace kt42r::index {

namespace {

// The log data files in database_dir of machines the list lacks: a machine
// the database refused (it was full) still has its records there. Its name
// and kind are what the index knows of it, else its kind is told from its
// records. False when the folder cannot be listed.
bool add_unlisted_files(const std::string& database_dir, RecordIndex& index,
                        std::vector<IndexedMachine>& machines)
{
    std::set<std::string> listed;
    for (const IndexedMachine& m : machines)
        listed.insert(m.log_path);
    std::error_code ec;
    std::filesystem::directory_iterator it(database_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::u8string name8 = it->path().filename().u8string();
        const std::optional<std::string> id = logdata_machine_id(std::string(name8.begin(), name8.end()));
        // Names that are not log data file names are passed over, and so are files whose path the
        // list already holds.
        if (!id || listed.count(logdata_file_path(database_dir, *id)))
            continue;
        const std::string path = logdata_file_path(database_dir, *id);
        IndexedMachine m;
        if (!index.known_machine(*id, m)) {
            LogDataRecords first;
            std::size_t in_file = 0;
            // Only the first 16 records are read to tell an unknown machine's kind.
            read_logdata_records(path, 0, 16, first, in_file);
            m = {*id, "", kind_of_records(first.bytes.data(), first.count), path};
        }
        // The path is set from this folder even for a known machine, whose stored file may name
        // another path.
        m.log_path = path;
        machines.push_back(std::move(m));
    }
    return !ec;
}

// Why there is nothing to search in database_dir, or "" when there is.
std::string missing_database_folder(const std::string& database_dir)
{
    std::error_code ec;
    const auto status = std::filesystem::status(database_dir, ec);
    // A folder that does not exist is told apart from one that exists but cannot be read or is not
    // a folder.
    if (status.type() == std::filesystem::file_type::not_found)
        return "There is no folder " + database_dir + " here: no log record has been stored in this "
               "working folder.";
    if (ec || status.type() != std::filesystem::file_type::directory)
        return database_dir + " is not a folder that can be read: no log record can be searched.";
    return {};
}

}  // namespace

bool open_working_index(const std::string& database_dir, RecordIndex& index, const ProgressFn& progress)
{
    if (const std::string why = missing_database_folder(database_dir); !why.empty()) {
        index.add_message(why);
        return false;
    }
    // An index file that cannot be opened or made falls back to memory; there is no index only
    // when that fails too.
    const bool on_file = index.open(join_path(database_dir, INDEX_FILE_NAME));
    if (!on_file && !index.open_in_memory())
        return false;
    std::vector<IndexedMachine> machines;
    // Without a readable database the machines are known by their files
    // alone; without a folder listing what the index holds stays as it is.
    database_machines(database_dir, machines, false);
    // When the folder cannot be listed, listed is false, and catch_up keeps the index rows of
    // machines it was not given.
    const bool listed = add_unlisted_files(database_dir, index, machines);
    // Unsupported kinds are dropped only after the stray files are added, so a stray file's kind,
    // as told from its records, is filtered the same way.
    std::erase_if(machines, [](const IndexedMachine& m) { return !is_supported_kind(m.kind); });
    if (index.catch_up(machines, listed, progress))
        return true;
    // An index that cannot be brought up to date would answer from the
    // past: one in memory serves this call.
    return on_file && index.open_in_memory() && index.catch_up(machines, listed, progress);
}

}  // namespace kt42r::index
