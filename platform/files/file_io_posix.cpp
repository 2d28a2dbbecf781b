/*
 * Thin wrappers over the POSIX file calls, each returning the system call's result, with errno
 * left as the call set it.
 */
#include "platform/files/file_io_os.h"

#include <fcntl.h>
#include <unistd.h>

namespace kt42r::file_io_os {

int open_for_write(const std::string& path)
{
    // Mode 0644 applies only when the file is created, and the process umask can narrow it.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

int open_for_append(const std::string& path)
{
    // Without O_CREAT, a missing file fails with -1 and errno ENOENT.
    return ::open(path.c_str(), O_WRONLY | O_APPEND);
}

long write_some(int fd, const void* data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

bool flush_to_disk(int fd)
{
    return ::fsync(fd) == 0;
}

bool close_file(int fd)
{
    return ::close(fd) == 0;
}

void remove_file(const std::string& path)
{
    ::unlink(path.c_str());
}

}  // namespace kt42r::file_io_os
