// The few calls the file layer needs from the operating system, one
// implementation per system (file_io_posix.cpp, file_io_win32.cpp); what is
// done with them is util/file_io.cpp's, and no other file calls them.
// Failures set errno.
#pragma once

#include <cstddef>
#include <string>

namespace kt42r::file_io_os {

// Opens for writing, created or truncated, in binary mode; -1 on failure.
int open_for_write(const std::string& path);
// Opens an existing file for appending, in binary mode; -1 on failure.
int open_for_append(const std::string& path);
// One write of up to size bytes: the count written, -1 on failure.
long write_some(int fd, const void* data, std::size_t size);
// Flushes what was written to the disk.
bool flush_to_disk(int fd);
bool close_file(int fd);
void remove_file(const std::string& path);

}  // namespace kt42r::file_io_os
