#include "util/file_io.h"

#include "util/file_io_os.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kt42r {

namespace {

// Writes all of size bytes; false, with errno set, when the disk took fewer.
bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const std::size_t n = file_io_detail::write_allowance(size);
        if (n == 0)
            return false;
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;  // no progress and no reason given
            return false;
        }
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

// Closes fd; a failure of the close (a delayed write error) counts when
// everything before it went well.
bool close_checked(int fd, bool ok, FileProblem* why)
{
    if (::close(fd) != 0 && ok) {
        file_io_detail::note_problem(why);
        return false;
    }
    return ok;
}

}  // namespace

bool write_file_flushed(const std::string& path, const void* data, std::size_t size,
                        FileProblem* why)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        file_io_detail::note_problem(why);
        return false;
    }
    bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
    if (!ok)
        file_io_detail::note_problem(why);
    ok = close_checked(fd, ok, why);
    if (!ok)
        ::unlink(path.c_str());  // what was written is incomplete
    return ok;
}

bool append_to_file(const std::string& path, const void* data, std::size_t size,
                    FileProblem* why)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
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
