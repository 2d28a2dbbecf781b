// kt42r-bench-index: the search index against its floors, on a working
// folder made by kt42r-bench-biglog (scripts/bench-index.sh runs it).
//
//   kt42r-bench-index build WORKDIR    the index made from nothing, as a
//                                      program does on its first call
//   kt42r-bench-index floor WORKDIR    the same rows, decoded beforehand,
//                                      inserted into the same schema in one
//                                      transaction with plain SQLite
//   kt42r-bench-index check WORKDIR [RUNS]
//                                      an index that is up to date caught
//                                      up again: every indexed record read
//                                      back and its digest compared
//   kt42r-bench-index lookup WORKDIR [RUNS]
//                                      an exact serial and a part of one,
//                                      through the index and the naive way
//                                      (every log data file read, every
//                                      record's serial compared)
// Each prints one line of figures; times are seconds.
#include "index/record_index.h"
#include "index/sqlite_db.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "model/log_record.h"
#include "model/vocabulary.h"
#include "util/file_io.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace kt42r;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time of one call of work, taken on the steady clock so that changes to the system clock do
// not skew it.
double seconds_of(const std::function<void()>& work)
{
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string database_dir(const std::string& workdir)
{
    return join_path(workdir, LOG_DATABASE_DIR);
}

// Removes the SQLite file and its WAL, shared-memory and rollback-journal companions; a file that
// is not there is passed over.
void remove_index(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path + std::string(suffix));
}

// The index is deleted first so that open_working_index builds it from nothing; the record count
// is printed even when the open fails, and only the exit code shows the failure.
int build(const std::string& workdir)
{
    const std::string dir = database_dir(workdir);
    remove_index(join_path(dir, index::INDEX_FILE_NAME));
    index::RecordIndex idx;
    bool ok = false;
    const double s = seconds_of([&] { ok = index::open_working_index(dir, idx); });
    std::printf("build %.3f s, %llu records\n", s, static_cast<unsigned long long>(idx.record_count()));
    return ok ? 0 : 1;
}

// The cost of noticing any change: an index that is up to date opened and
// caught up again, every indexed record read back and its digest compared.
int check(const std::string& workdir, int runs)
{
    // Unlike build, the index is left in place, so each run measures catching up an index that is
    // already complete.
    const std::string dir = database_dir(workdir);
    std::vector<double> times;
    std::uint64_t records = 0;
    for (int i = 0; i < runs; ++i) {
        index::RecordIndex idx;
        bool ok = false;
        times.push_back(seconds_of([&] { ok = index::open_working_index(dir, idx); }));
        if (!ok)
            return 1;
        records = idx.record_count();
    }
    // After sorting, the median is times[size / 2]; with the default 5 runs that is the third. The
    // loop runs at least once, so times is never empty.
    std::sort(times.begin(), times.end());
    std::printf("check %.3f s median of %d [%.3f-%.3f], %llu records\n", times[times.size() / 2], runs,
                times.front(), times.back(), static_cast<unsigned long long>(records));
    return 0;
}

// Every row is decoded before the timer starts, so the time covers only opening the database,
// creating the schema and inserting.
int plain_floor(const std::string& workdir)
{
    std::vector<index::IndexedMachine> machines;
    if (!index::database_machines(database_dir(workdir), machines))
        return 1;
    std::vector<index::IndexRow> rows;
    for (const index::IndexedMachine& m : machines) {
        LogDataRecords records;
        read_logdata_file(m.log_path, records);
        // generations holds one value per record, indexed the same way as the records.
        const std::vector<std::uint32_t> generations = record_generations(records);
        for (std::size_t i = 0; i < records.count; ++i)
            rows.push_back(index::decode_index_row(records.record(i), m.kind, static_cast<std::uint32_t>(i),
                                                   generations[i]));
    }
    const std::string path = join_path(workdir, "floor.sqlite3");
    remove_index(path);
    sqlite3* db = nullptr;
    const double s = seconds_of([&] {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, index::index_schema_sql(), nullptr, nullptr, nullptr);
        // A single machine row with id 1 serves every record, whatever machine it came from.
        sqlite3_exec(db, "INSERT INTO machine VALUES(1, 'M', '', 51, 'f', 0, x'', 0)", nullptr, nullptr, nullptr);
        // Every insert goes into one transaction, the plain SQLite way of writing many rows fast.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* rec = nullptr;
        sqlite3_stmt* text = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO record VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &rec, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO record_text(rowid, serial, model) VALUES(?,?,?)", -1, &text, nullptr);
        for (const index::IndexRow& r : rows) {
            // The row id puts the machine id in the high 32 bits and the position in the low bits:
            // machine 1 at position 5 gives 4294967301.
            const sqlite3_int64 rid = (sqlite3_int64{1} << 32) | r.position;
            const sqlite3_int64 numbers[] = {rid, 1, r.position, r.record_no, r.kind, r.day};
            // The first six columns are bound in the order of numbers: row id, machine, position,
            // record number, kind, day.
            for (int i = 0; i < 6; ++i)
                sqlite3_bind_int64(rec, i + 1, numbers[i]);
            // SQLITE_STATIC is enough here because each string belongs to r, which outlives the
            // step and reset that use it.
            sqlite3_bind_text(rec, 7, r.time.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(rec, 8, r.port);
            sqlite3_bind_int64(rec, 9, r.job_code);
            sqlite3_bind_text(rec, 10, r.job.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(rec, 11, r.result_code);
            sqlite3_bind_text(rec, 12, r.result.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(rec, 13, r.model.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(rec, 14, r.serial.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(rec, 15, r.firmware.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(rec, 16, static_cast<sqlite3_int64>(r.capacity));
            sqlite3_bind_text(rec, 17, r.capacity_text.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(rec);
            // reset lets the prepared statement run again with the next row's bindings.
            sqlite3_reset(rec);
            sqlite3_bind_int64(text, 1, rid);
            sqlite3_bind_text(text, 2, r.serial.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(text, 3, r.model.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(text);
            sqlite3_reset(text);
        }
        sqlite3_finalize(rec);
        sqlite3_finalize(text);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    std::printf("floor %.3f s, %zu rows\n", s, rows.size());
    remove_index(path);
    return 0;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The naive way: every log data file read whole, every record's serial
// compared (whole, or as a part with letter case ignored).
std::size_t naive(const std::string& workdir, const std::string& serial, bool exact)
{
    std::vector<index::IndexedMachine> machines;
    index::database_machines(database_dir(workdir), machines);
    const std::string part = lower(serial);
    std::size_t found = 0;
    for (const index::IndexedMachine& m : machines) {
        LogDataRecords records;
        read_logdata_file(m.log_path, records);
        for (std::size_t i = 0; i < records.count; ++i) {
            // The serial is taken at DuplicatorLogRecord's offset and width for every machine,
            // whatever its kind.
            const std::string_view field(reinterpret_cast<const char*>(records.record(i)) +
                                             DuplicatorLogRecord::DRIVE_SERIAL,
                                         DuplicatorLogRecord::DRIVE_SERIAL_WIDTH);
            const std::string text = copy_field_text(field);
            // The bool counts as 0 or 1. An exact match compares the serial with its case, while a
            // part match lowercases both the field and the part.
            found += exact ? text == serial : lower(text).find(part) != std::string::npos;
        }
    }
    return found;
}

// Takes a copy so the caller's order is kept; for an even count it returns the upper middle, and v
// must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int lookup(const std::string& workdir, int runs)
{
    index::RecordIndex idx;
    if (!index::open_working_index(database_dir(workdir), idx))
        return 1;
    // A serial from the middle of the log, and four characters of it.
    std::string serial;
    // The search stops when the callback returns false, so serial ends as that of the middle-th
    // match: with 10 records, middle is 5 and the fifth match is kept; with 0 or 1 records, the
    // first.
    const std::uint64_t middle = idx.record_count() / 2;
    std::uint64_t n = 0;
    idx.search({}, [&](const index::IndexMatch& m) {
        serial = m.row.serial;
        return ++n < middle;
    });
    // The serial needs at least four characters: a 10-character serial gives substr(3, 4), its
    // characters 3 to 6.
    const std::string part = serial.substr(serial.size() / 2 - 2, 4);
    struct Case {
        const char* name;
        index::IndexQuery query;
        bool exact;
        std::string text;
    } cases[] = {{"exact", index::IndexQuery{.serial = serial, .exact = true}, true, serial},
                 {"substring", index::IndexQuery{.serial = part}, false, part}};
    // Each case times the index and the naive scan runs times each; differing match counts end the
    // program with 1, so the benchmark also checks the index against the scan.
    for (Case& c : cases) {
        std::vector<double> fast, slow;
        std::size_t hits = 0, naive_hits = 0;
        for (int r = 0; r < runs; ++r) {
            fast.push_back(seconds_of([&] {
                hits = 0;
                // hits is reset inside the timed work so it holds one run's count; the callback
                // returns true so every match is seen.
                idx.search(c.query, [&](const index::IndexMatch&) { return ++hits, true; });
            }));
            slow.push_back(seconds_of([&] { naive_hits = naive(workdir, c.text, c.exact); }));
        }
        // The speed-up is the naive median over the index median.
        std::printf("%s \"%s\": index %.6f s (%zu matches), naive %.4f s (%zu matches), %.0fx\n", c.name,
                    c.text.c_str(), median(fast), hits, median(slow), naive_hits, median(slow) / median(fast));
        if (hits != naive_hits)
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kt42r-bench-index build|floor|check|lookup WORKDIR [RUNS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string workdir = argv[2];
    if (mode == "build")
        return build(workdir);
    if (mode == "floor")
        return plain_floor(workdir);
    if (mode == "check")
        return check(workdir, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    if (mode == "lookup")
        return lookup(workdir, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
