// The log data file: the local copy of every job log record of one machine.
//
//   0    100  title text, exactly 100 characters, ends in spaces
//   100  20   zero (terminator of the title, padding)
//   120  20   version text "2.01.10.03" and 10 spaces
//   140  372  zero
//   512  256  LogRecords as received (big-endian), in the order received
//
// The record count is (size - 512) / 256, rounded down; a trailing partial
// record (left by a crash) is ignored by the readers and cut off by the next
// append. Results are the codes of the database table (database_error_text):
// 0 pass, 1 not exist, 2 no memory, 3 corrupt, 4 wrong title, 5 wrong
// version, 6 create failed. No file is held open between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/log_record.h"
#include "util/file_io.h"

namespace kt42r {

struct MachineInfo;

inline constexpr std::size_t LOGDATA_HEADER_SIZE = 512;
inline constexpr std::string_view LOGDATA_VERSION_TEXT = "2.01.10.03          ";

// The 512-byte header every log data file starts with.
std::vector<std::uint8_t> logdata_header();

// "<dir>/<Machine ID>.KT42R.LOGDATA", the ID made safe for a file name.
std::string logdata_file_path(const std::string& dir, const std::string& machine_id);

// The Machine ID whose log data file has this name (no folder), when the
// name is one logdata_file_path makes; nullopt for any other name.
std::optional<std::string> logdata_machine_id(std::string_view file_name);

// Creates or truncates the file and writes the header. False only when the
// file cannot be written; why then says what went wrong.
bool create_logdata_file(const std::string& path, FileProblem* why = nullptr);

// Appends one 256-byte record as received. A partial record at the end of
// the file is cut off first so that records stay on 256-byte steps; a missing
// file is created with its header first. True only when the whole record is
// in the file; false (and the file left as a reader sees it) otherwise,
// including a length other than 256 and a file whose header is not ours
// (wrong title or version): records are never added to another file. why,
// when given, says what kept the record out: a full disk, no permission,
// or anything else (FileProblem::Other, which includes a foreign file).
bool append_log_record(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       FileProblem* why = nullptr);

// The record number in a record's first four bytes, as LOG_lastStoredNo
// keeps it: big-endian unless the machine's log byte-order mark is 1.
std::uint32_t stored_record_no(const std::uint8_t* record, const MachineInfo& info);

// append_log_record, then, only when the record is in the file, stores its
// number in info's LOG_lastStoredNo.
bool append_log_record(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       MachineInfo& info, FileProblem* why = nullptr);

// Checks the file (creating it when it cannot be opened) and sets
// LOG_lastStoredNo to the number of its last whole record, 0xFFFFFFFF when
// it has none. Returns 0, 3, 4, 5 or 6; on any failure LOG_lastStoredNo is
// 0xFFFFFFFF too (no record was read), so the machine's whole log is
// fetched once the file can be written.
int read_last_record_no(const std::string& path, MachineInfo& info);

// Reads the whole file. Returns 0, 1, 2, 3, 4 or 5; on failure out is empty.
int read_logdata_file(const std::string& path, LogDataRecords& out,
                      std::size_t record_size = LOG_RECORD_SIZE);

// Reads the file a window of records at a time, so that a log of any size
// is walked in 128 KiB, which stays in the processor's cache between the
// read and the walk. The records are those a whole read gives:
// read up to the end of the file as it is then (records appended while it
// is read are read too), a record cut short at the end left out.
class LogDataReader {
public:
    static constexpr std::size_t WINDOW_RECORDS = 512;

    explicit LogDataReader(std::size_t window_records = WINDOW_RECORDS,
                           std::size_t record_size = LOG_RECORD_SIZE);

    // Opens the file and checks its header: 0, 1, 3, 4 or 5 as read_logdata_file.
    int open(const std::string& path);
    // The next records, at most a window of them, into window (whose room
    // is reused: its first count records are the ones read); false at the
    // end of the file or when it cannot be read (status() then says 3).
    bool next(LogDataRecords& window);
    int status() const { return status_; }

private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> file_;
    std::size_t window_records_;
    std::size_t record_size_;
    std::size_t carried_ = 0;  // bytes of a partial record at the window's start
    int status_ = 0;
};

// The file's records through visit, a window at a time, until visit says
// false. Returns 0 (also when visit stopped), or the code of a file that
// could not be opened or read to its end.
using RecordWindowVisit = std::function<bool(const LogDataRecords& window)>;
int walk_logdata_file(const std::string& path, const RecordWindowVisit& visit);
int walk_logdata_file(LogDataReader& opened, const RecordWindowVisit& visit);

// A part of the file, for readers that follow a growing log: the whole
// records from number first on, at most max_count of them; file_count is
// the number of whole records the file holds. Returns 0, 1, 2, 3, 4 or 5
// as read_logdata_file; on failure out is empty and file_count 0.
int read_logdata_records(const std::string& path, std::size_t first, std::size_t max_count,
                         LogDataRecords& out, std::size_t& file_count);

}  // namespace kt42r
