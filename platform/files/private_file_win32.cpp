#include "platform/files/private_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

namespace kt42r {

// On Windows the working folder's access list decides who reads the key:
// a user's own folders are closed to other users by default. The file is
// created new (never over an existing key) in that folder.
bool create_private_file(const std::string& path, const std::string& bytes, std::string& error)
{
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
    ok = _commit(fd) == 0 && ok;
    ok = _close(fd) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
        error = "cannot write " + path;
    }
    return ok;
}

bool owner_only(const std::string&, std::string&)
{
    return true;
}

}  // namespace kt42r
