/*
 * POSIX owner-only key files, created with mode 0600 and O_EXCL, and checked by their permission
 * bits on each later use.
 */
#include "platform/files/private_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kt42r {

bool create_private_file(const std::string& path, const std::string& bytes, std::string& error)
{
    // O_EXCL: an existing key is never overwritten, and the mode is the
    // file's from its first byte on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as failure, just as an error does.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The call sits before && ok, so fsync and close still run after a failed write and the
    // descriptor is always closed.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        error = "cannot write " + path;
    }
    return ok;
}

bool owner_only(const std::string& path, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Any group or other bit refuses the file: 0640 or 0604 fails, while 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = path + " may be read by others: refused (chmod 600 " + path + ")";
        return false;
    }
    return true;
}

}  // namespace kt42r
