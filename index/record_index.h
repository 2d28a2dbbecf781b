// The search index: one row per stored log record of every machine in the
// working folder's database, in an SQLite file beside the log data files.
// The log data files stay the only truth; the index is derived from them:
//   - a file that is missing, damaged, not ours (its schema differs in any
//     way) or of another schema version is replaced by a new, empty one;
//   - catch_up brings each machine's rows up to its file, from the number
//     of its records already indexed, and starts the machine over when any
//     indexed record changed: once a catch-up it reads the indexed records
//     again and compares their digest (a file changed in place, shrunk or
//     replaced; the cost is in docs/performance.md, "8.").
// Rows are added in transactions of up to a chunk of records together with
// the machines' indexed counts, so a crash at any point leaves an index
// that agrees with a prefix of every file, and the next catch-up goes on.
//
//   machine(mid, machine_id, name, kind, file, indexed, tail, digest)
//       indexed: records of the file in the index; tail: the bytes of the
//       last of them; digest: of the bytes of all of them
//   record(rid = mid << 32 | position, mid, position, record_no, kind, day,
//          time, port, job_code, job, result_code, result, model, serial,
//          firmware, capacity, capacity_text, generation)
//   record_text: FTS5 over record(serial, model), trigram tokens, for
//       substring search
//
// Several programs may use one index at a time (the monitor, kt42r-find,
// the Find window): writes take SQLite's write lock, and a catch-up reads
// a machine's indexed count inside its own transaction.
#pragma once

#include "index/index_row.h"
#include "index/sqlite_db.h"
#include "logstore/log_generation.h"
#include "query/record_query.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kt42r::index {

inline constexpr const char* INDEX_FILE_NAME = "KT42R-INDEX.sqlite3";
// 2: rows decoded by the record codec (result words, verify marks, texts
// in one shown form); an index of version 1 is made again.
inline constexpr int INDEX_SCHEMA_VERSION = 3;

// The SQL text that makes an empty index (the benchmarks' floor makes the
// same tables with it).
const char* index_schema_sql();

// A machine whose log the index follows.
struct IndexedMachine {
    std::string machine_id;  // as the machine sent it
    std::string name;        // its nickname
    std::uint8_t kind = 0;   // device type byte
    std::string log_path;    // its log data file
};

// The machines of the database file in database_dir (used slots; of a
// supported kind only unless told otherwise). False when the database
// cannot be read.
bool database_machines(const std::string& database_dir, std::vector<IndexedMachine>& out,
                       bool supported_only = true);

// The kind of machine whose records these are, told from where their start
// time lies ('3' or '5'); 0 when no record says.
std::uint8_t kind_of_records(const std::uint8_t* records, std::size_t count);

// Records indexed so far and records to index in all (for a progress bar).
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What a search asks (query/record_query.h: the same search central runs).
using IndexQuery = RecordQuery;

struct IndexMatch {
    std::string machine_id;
    std::string machine_name;
    IndexRow row;
};

class RecordIndex {
public:
    // Opens the index at path (":memory:" for one that lives in memory),
    // replacing a file that is not a sound index of this schema. False when
    // no index can be had at path at all; messages() says why.
    bool open(const std::string& path);
    void close()
    {
        statements_.clear();  // before the connection they belong to
        db_.close();
    }
    bool is_open() const { return db_.is_open(); }
    // An index in memory for this program alone, when the file cannot
    // serve (messages() says so).
    bool open_in_memory();

    // What the index knows of a machine (its name, kind and file); false
    // when it has no row for it.
    bool known_machine(const std::string& machine_id, IndexedMachine& out);

    // Brings the listed machines up to their files. With remove_others,
    // machines that are no longer listed leave the index. A machine whose
    // file cannot be read keeps its rows. progress, when given, is called
    // after each chunk. False on a failure of the index itself (after one
    // rebuild of a damaged index was tried).
    bool catch_up(const std::vector<IndexedMachine>& machines, bool remove_others,
                  const ProgressFn& progress = {});

    // Matches, newest first; each returns false to stop. False when the
    // index failed.
    bool search(const IndexQuery& query, const std::function<bool(const IndexMatch&)>& each);

    std::uint64_t record_count();
    // Records of one machine in the index.
    std::uint64_t indexed_records(const std::string& machine_id);

    // What happened to the file that the user should hear of (a rebuild
    // and why), oldest first; taking them empties the list.
    std::vector<std::string> take_messages();
    void add_message(std::string text) { messages_.push_back(std::move(text)); }

    // The log data files the last catch_up could not read: what the index
    // holds of them may lack their newest records.
    const std::vector<std::string>& unread_files() const { return unread_files_; }

    // Test seam: run on every index file just opened, before it is used.
    std::function<void(Database&)> after_open;

    // Records read and written per transaction (tests make it small).
    void set_chunk_records(std::size_t n) { chunk_records_ = n ? n : 1; }

    // Each machine's indexed records are read back and checked at most
    // once in this time (0, the default: on every catch-up). The monitor's
    // own feeder, which follows appends it made itself, waits longer.
    void set_verify_interval(std::chrono::seconds interval) { verify_interval_ = interval; }

private:
    struct MachineState;

    // Sound: ready. Unsound: damaged, foreign or of another version, to be
    // made again. Unusable: cannot be opened or written now (left alone).
    enum class Opened { Sound, Unsound, Unusable };
    Opened open_checked(std::string& why);
    int create_schema();
    int tune();
    bool rebuild(const std::string& why);
    int catch_up_machines(const std::vector<IndexedMachine>& machines, std::uint64_t total,
                          const ProgressFn& progress);
    int unreadable(const IndexedMachine& m, int code, bool& finished);
    int machine_step(const IndexedMachine& m, std::size_t budget, bool verify, std::size_t& added,
                     bool& finished);
    // A statement of ours prepared once per connection, reset for use.
    Statement& cached(const char* sql);
    int read_state(const IndexedMachine& m, MachineState& state);
    int clear_machine(std::int64_t mid);
    int remove_unlisted(const std::vector<IndexedMachine>& machines);
    int walk_after(std::int64_t mid, std::size_t first, GenerationWalk& walk);
    int insert_rows(std::int64_t mid, std::uint8_t kind, std::size_t first, const std::uint8_t* bytes,
                    std::size_t count);
    std::uint64_t pending_records(const std::vector<IndexedMachine>& machines);

    Database db_;
    std::map<std::string, Statement> statements_;
    std::string path_;
    std::vector<std::string> messages_;
    std::vector<std::string> unread_files_;
    std::size_t chunk_records_ = 65536;
    std::chrono::seconds verify_interval_{0};
    std::map<std::string, std::chrono::steady_clock::time_point> verified_;  // by machine ID
    bool verify_due(const std::string& machine_id);
};

}  // namespace kt42r::index

namespace kt42r::index {

// The index of a working folder's database folder, opened and caught up
// with every log data file there, as each program does before it reads the
// index: the machines of the database, and the files of machines it does
// not hold (refused when it was full), named as the index last knew them.
// When no file can be had there, or the file cannot be brought up to date
// (not writable, a full disk), an index in memory serves this one call
// (messages() says so). False, with the reason in messages(), when there is
// no database folder or no index can be had at all.
bool open_working_index(const std::string& database_dir, RecordIndex& index,
                        const ProgressFn& progress = {});

}  // namespace kt42r::index
