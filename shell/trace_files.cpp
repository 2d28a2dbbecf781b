/*
 * Writes the program log for each day and the debug file for each machine. The program log is
 * opened for append for each write and then closed, and its name comes from the date. A DebugLog
 * keeps lines in a buffer until open_file names the machine's monthly file. It then writes the
 * buffer there and sends each later line straight to the file, flushed.
 */
#include "shell/trace_files.h"

#include "util/file_io.h"
#include "util/text.h"

namespace kt42r {

std::string program_log_name(const LocalTime& t)
{
    return strprintf("%s-%04d%02d%02d.TXT", PROGRAM_LOG_PREFIX, t.year, t.month, t.day);
}

bool write_program_log_banner(const std::string& dir, Clock& clock)
{
    LocalTime t = clock.local_time();
    std::FILE* f = std::fopen(join_path(dir, program_log_name(t)).c_str(), "ab");
    if (!f)
        return false;
    std::string banner =
        strprintf("OPEN Tarnwick LOG FILE at %4d-%02d-%02d %02d:%02d:%02d (%d)\n\n", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, 0);
    banner = to_crlf(banner);
    bool ok = std::fwrite(banner.data(), 1, banner.size(), f) == banner.size();
    // fclose is called even after a short write, and either failure makes the result false.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool write_program_log_line(const std::string& dir, Clock& clock, const std::string& text)
{
    LocalTime t = clock.local_time();
    std::FILE* f = std::fopen(join_path(dir, program_log_name(t)).c_str(), "ab");
    if (!f)
        return false;
    const std::string line = to_crlf(debug_time_prefix(t) + text + "\n");
    bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

std::string debug_time_prefix(const LocalTime& t)
{
    return strprintf("%4d-%02d-%02d %02d:%02d:%02d: ", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

DebugLog::DebugLog(Clock& clock) : clock_(clock)
{
    start_over();
}

void DebugLog::start_over()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    path_.clear();
    LocalTime t = clock_.local_time();
    std::string rule(60, '=');
    // Any open file is closed first, so later lines go back into the buffer, which starts with a
    // banner between two rules of 60 '=' characters.
    buffer_ = "\n" + rule + "\n" +
              strprintf("OPEN Tarnwick DEBUG FILE at %4d-%02d-%02d %02d:%02d:%02d\n", t.year,
                        t.month, t.day, t.hour, t.minute, t.second) +
              rule + "\n";
}

DebugLog::~DebugLog()
{
    if (file_)
        std::fclose(file_);
}

void DebugLog::write_file(const std::string& bytes)
{
    std::string out = to_crlf(bytes);
    std::fwrite(out.data(), 1, out.size(), file_);
    // A debug file is read while the program runs and after a crash: keep
    // it current.
    std::fflush(file_);
}

void DebugLog::line(const std::string& text)
{
    std::string prefix = debug_time_prefix(clock_.local_time());
    if (file_) {
        write_file(prefix + text + "\n");
        return;
    }
    // Once the buffer is within 1000 bytes of DEBUG_BUFFER_SIZE, new lines are dropped rather than
    // added.
    if (buffer_.size() + 1000 >= DEBUG_BUFFER_SIZE)
        return;
    std::string entry = prefix + text + "\n";
    // One line never runs past the buffer, however long its text.
    std::size_t room = DEBUG_BUFFER_SIZE - 1 - buffer_.size();
    buffer_ += entry.substr(0, room);
}

bool DebugLog::open_file(const std::string& debug_dir, const std::string& machine_id)
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    LocalTime t = clock_.local_time();
    // The name is the machine ID made safe for a file name plus the year and month, so a month's
    // lines for a machine gather in one file opened for append.
    path_ = join_path(debug_dir,
                      strprintf("%s(%04d%02d).txt", safe_file_name(machine_id).c_str(), t.year, t.month));
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_)
        return false;
    // Lines buffered before identification go into the file first, so the file keeps their order.
    if (!buffer_.empty()) {
        write_file(buffer_);
        buffer_.clear();
    }
    return true;
}

}  // namespace kt42r
