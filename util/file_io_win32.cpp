#include "util/file_io.h"

#include "util/file_io_os.h"

#include <algorithm>
#include <cerrno>

// The C runtime's low-level file calls; binary mode, so no LF becomes CR LF.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace kt42r {

namespace {

// Writes all of size bytes; false, with errno set, when the disk took fewer.
bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // _write takes an unsigned int count.
        const std::size_t allowed =
            file_io_detail::write_allowance(std::min<std::size_t>(size, 1u << 30));
        if (allowed == 0)
            return false;
        const int w = ::_write(fd, p, static_cast<unsigned>(allowed));
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;  // the runtime's way of saying the disk took nothing
            return false;
        }
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

// Closes fd; a failure of the close counts when everything before it went
// well.
bool close_checked(int fd, bool ok, FileProblem* why)
{
    if (::_close(fd) != 0 && ok) {
        file_io_detail::note_problem(why);
        return false;
    }
    return ok;
}

}  // namespace

bool write_file_flushed(const std::string& path, const void* data, std::size_t size,
                        FileProblem* why)
{
    int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        file_io_detail::note_problem(why);
        return false;
    }
    // _commit is FlushFileBuffers on the file's handle.
    bool ok = write_all(fd, data, size) && ::_commit(fd) == 0;
    if (!ok)
        file_io_detail::note_problem(why);
    ok = close_checked(fd, ok, why);
    if (!ok)
        ::_unlink(path.c_str());  // what was written is incomplete
    return ok;
}

bool append_to_file(const std::string& path, const void* data, std::size_t size,
                    FileProblem* why)
{
    int fd = ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        file_io_detail::note_problem(why);
        return false;
    }
    bool ok = write_all(fd, data, size);
    if (!ok)
        file_io_detail::note_problem(why);
    return close_checked(fd, ok, why);
}

}  // namespace kt42r
