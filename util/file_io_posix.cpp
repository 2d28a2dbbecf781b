#include "util/file_io.h"

#include <fcntl.h>
#include <unistd.h>

namespace kt42r {

bool write_file_flushed(const std::string& path, const void* data, std::size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bool ok = true;
    while (ok && size > 0) {
        ssize_t w = ::write(fd, p, size);
        ok = w >= 0;
        if (ok) {
            p += w;
            size -= static_cast<std::size_t>(w);
        }
    }
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(path.c_str());  // what was written is incomplete
    return ok;
}

}  // namespace kt42r
