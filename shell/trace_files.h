// The program's two kinds of trace file.
//
// Program log: "Tarnwick-RIDivo-KT42R-YYYYMMDD.TXT" in the current folder,
// one banner per start, appended.
// Debug file: "DEBUG_SESSION/<Machine ID>(YYYYMM).txt", one per machine and
// month; every diagnostic line of the machine's link, each behind a local
// time stamp. Lines made before the machine is known wait in a 64 KiB
// memory buffer and are written out when the file opens.
#pragma once

#include "util/clock.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kt42r {

inline constexpr const char* PROGRAM_LOG_PREFIX = "Tarnwick-RIDivo-KT42R";
inline constexpr std::size_t DEBUG_BUFFER_SIZE = 65536;

std::string program_log_name(const LocalTime& t);

// Appends the start banner to the day's program log file in dir. Returns
// false when the file cannot be opened (nothing is reported).
bool write_program_log_banner(const std::string& dir, Clock& clock);

// Appends one time-stamped line to the day's program log file in dir, for
// what the operator must find there later (a machine refused its files).
bool write_program_log_line(const std::string& dir, Clock& clock, const std::string& text);

// "%4d-%02d-%02d %02d:%02d:%02d: "
std::string debug_time_prefix(const LocalTime& t);

class DebugLog {
public:
    // The memory buffer starts with the open banner made at creation time.
    explicit DebugLog(Clock& clock);
    ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Closes the file and starts the memory buffer afresh with a new open
    // banner: the lines of a machine not yet known wait for its own file.
    void start_over();

    // One diagnostic line (the text may hold its own line ends).
    void line(const std::string& text);

    // Opens (appending) "<dir>/<Machine ID>(YYYYMM).txt" for this month,
    // closing a file opened before, and writes out what the memory buffer
    // holds. The ID is made safe for a file name first. False when the file
    // could not be opened; lines then keep going to the buffer.
    bool open_file(const std::string& debug_dir, const std::string& machine_id);

    bool file_open() const { return file_ != nullptr; }
    const std::string& file_path() const { return path_; }
    std::size_t buffered() const { return buffer_.size(); }

private:
    void write_file(const std::string& bytes);

    Clock& clock_;
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string buffer_;  // at most DEBUG_BUFFER_SIZE bytes
};

}  // namespace kt42r
