#include "util/file_io.h"

#include <algorithm>

// The C runtime's low-level file calls; binary mode, so no LF becomes CR LF.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace kt42r {

bool write_file_flushed(const std::string& path, const void* data, std::size_t size)
{
    int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bool ok = true;
    while (ok && size > 0) {
        // _write takes an unsigned int count.
        unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
        int w = ::_write(fd, p, chunk);
        ok = w >= 0;
        if (ok) {
            p += w;
            size -= static_cast<std::size_t>(w);
        }
    }
    // _commit is FlushFileBuffers on the file's handle.
    ok = (::_commit(fd) == 0) && ok;
    ok = (::_close(fd) == 0) && ok;
    if (!ok)
        ::_unlink(path.c_str());  // what was written is incomplete
    return ok;
}

}  // namespace kt42r
