#include "platform/files/file_io_os.h"

#include <algorithm>

// The C runtime's low-level file calls; binary mode, so no LF becomes CR LF.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace kt42r::file_io_os {

int open_for_write(const std::string& path)
{
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int open_for_append(const std::string& path)
{
    return ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
}

long write_some(int fd, const void* data, std::size_t size)
{
    // _write takes an unsigned int count.
    return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
}

bool flush_to_disk(int fd)
{
    // _commit is FlushFileBuffers on the file's handle.
    return ::_commit(fd) == 0;
}

bool close_file(int fd)
{
    return ::_close(fd) == 0;
}

void remove_file(const std::string& path)
{
    ::_unlink(path.c_str());
}

}  // namespace kt42r::file_io_os
