/*
 * Keeps a single monitor per working folder by binding a listening socket in the Linux abstract
 * namespace under a name derived from the folder. The constructor binds the name, and the bind
 * fails while another process holds it. A refused start calls knock, which connects to the holder
 * and sends a line that its GUI can read from fd().
 */
#include "platform/desktop_posix/single_instance_posix.h"

#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kt42r {

namespace {

sockaddr_un address_for(const std::string& folder, socklen_t& length)
{
    std::error_code ec;
    // Resolving the path first lets different spellings of the same folder give the same name. If
    // resolving fails, the folder is used as given.
    std::string real = std::filesystem::weakly_canonical(folder, ec).string();
    if (ec)
        real = folder;
    std::string name = "kt42r-monitor-" + std::to_string(std::hash<std::string>{}(real));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Abstract namespace: a leading zero byte, no file.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // The length counts the leading zero byte and the name but no terminator, because an abstract
    // name is exactly the bytes given.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return addr;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& folder)
{
    socklen_t length = 0;
    sockaddr_un addr = address_for(folder, length);
    // Non-blocking, so that the GUI can try accepting on the socket without stalling.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // The bind fails when another process holds the name; fd_ then stays -1 and claimed() is
    // false.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SingleInstance::~SingleInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void SingleInstance::knock(const std::string& folder)
{
    socklen_t length = 0;
    sockaddr_un addr = address_for(folder, length);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The first instance may close its end before this write: MSG_NOSIGNAL
    // keeps that from killing this process with SIGPIPE.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0)
        (void)::send(fd, "raise\n", 6, MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace kt42r
