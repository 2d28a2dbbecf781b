// File helpers for the few places that must not lose data on a crash or a
// full disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r {

// Writes bytes to a temporary file in the same folder, flushes it to disk
// and renames it over path, so that the old file stays whole until the new
// one is complete. Returns false (and leaves the old file) on any failure.
bool write_file_atomic(const std::string& path, const void* data, std::size_t size);

// Writes bytes to path (created or truncated) and flushes them to the disk
// before returning. A file it created but could not complete is removed; a
// path it cannot open is left alone. One implementation per operating system.
bool write_file_flushed(const std::string& path, const void* data, std::size_t size);

// Reads a whole file. Returns false when it cannot be opened or read, or
// when it is larger than max_size.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out,
                     std::size_t max_size = std::size_t{1} << 30);

// Joins a folder and a file name with the platform's separator.
std::string join_path(const std::string& dir, const std::string& name);

// Creates a folder if it is missing; true when it exists afterwards.
bool make_dir(const std::string& path);

bool file_exists(const std::string& path);

}  // namespace kt42r
