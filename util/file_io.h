// File helpers for the few places that must not lose data on a crash or a
// full disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace kt42r {

// Why a file could not be written, in the kinds an operator deals with
// differently.
enum class FileProblem {
    None,
    DiskFull,  // no space left, a quota or a file size limit reached
    NoAccess,  // permission denied, or a read-only file system
    Other,     // anything else: a missing folder, an I/O error, a foreign file
};

// The kind of an errno value, or of an error code from std::filesystem.
FileProblem file_problem_of(int error_number);
FileProblem file_problem_of(const std::error_code& error);

// A few words for messages: "disk full", "no permission", "write error".
const char* file_problem_text(FileProblem problem);

// Writes bytes to a temporary file in the same folder, flushes it to disk
// and renames it over path, so that the old file stays whole until the new
// one is complete. Returns false (and leaves the old file) on any failure;
// why, when given, then says what went wrong.
bool write_file_atomic(const std::string& path, const void* data, std::size_t size,
                       FileProblem* why = nullptr);

// Writes bytes to path (created or truncated) and flushes them to the disk
// before returning. A file it created but could not complete is removed; a
// path it cannot open is left alone.
bool write_file_flushed(const std::string& path, const void* data, std::size_t size,
                        FileProblem* why = nullptr);

// Appends bytes to an existing file (a missing one is not created). On
// failure part of the bytes may have reached the file: the caller cuts it
// back.
bool append_to_file(const std::string& path, const void* data, std::size_t size,
                    FileProblem* why = nullptr);

// Test seam: from now on the writes of this file layer may put room bytes
// on the disk in all; a write past them stops there and fails with
// error_number (ENOSPC acts as a full disk), as a real disk does mid-write.
void limit_file_writes(std::size_t room, int error_number);
void unlimit_file_writes();

// Reads a whole file. Returns false when it cannot be opened or read, or
// when it is larger than max_size.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out,
                     std::size_t max_size = std::size_t{1} << 30);

// Joins a folder and a file name with the platform's separator.
std::string join_path(const std::string& dir, const std::string& name);

// Creates a folder if it is missing; true when it exists afterwards.
bool make_dir(const std::string& path);

bool file_exists(const std::string& path);

// Removes a file; a missing one is no failure.
void remove_file(const std::string& path);

}  // namespace kt42r
