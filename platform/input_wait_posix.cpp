#include "platform/input_wait.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace kt42r {

void wait_for_input(const std::vector<int>& fds, std::uint32_t timeout_ms,
                    std::vector<std::uint8_t>& readable)
{
    std::vector<pollfd> polled(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i)
        polled[i] = {fds[i], POLLIN, 0};
    const int timeout = static_cast<int>(std::min<std::uint32_t>(timeout_ms, 1u << 30));
    const int n = ::poll(polled.data(), polled.size(), timeout);
    readable.assign(fds.size(), 0);
    for (std::size_t i = 0; n > 0 && i < fds.size(); ++i)
        readable[i] = (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

InputSet::InputSet() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

InputSet::~InputSet()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void InputSet::add(int fd)
{
    // Level-triggered: the set's descriptor stays readable for as long as
    // a member has input nobody has read.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) != 0 && errno == EEXIST)
        ::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &event);
}

void InputSet::watch(const std::vector<int>& fds)
{
    if (fds == watched_)
        return;
    const auto has = [](const std::vector<int>& v, int fd) {
        return std::find(v.begin(), v.end(), fd) != v.end();
    };
    for (const int fd : watched_)
        if (fd >= 0 && !has(fds, fd))
            ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr);  // closed already: nothing to undo
    for (const int fd : fds)
        if (fd >= 0 && !has(watched_, fd))
            add(fd);
    watched_ = fds;
}

bool InputSet::readable(std::vector<std::uint8_t>& out)
{
    out.assign(watched_.size(), 0);
    epoll_event event{};
    if (fd_ < 0 || ::epoll_wait(fd_, &event, 1, 0) <= 0)
        return false;  // what there was has been read meanwhile
    wait_for_input(watched_, 0, out);
    if (std::find(out.begin(), out.end(), 1) != out.end())
        return true;
    // The set holds a descriptor whose number now names another file:
    // only a new set is rid of it.
    // Made before the old one closes, so that its number differs: a
    // watcher on the old number sees the change.
    const int old = fd_;
    fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    ::close(old);
    for (const int fd : watched_)
        if (fd >= 0)
            add(fd);
    return false;
}

}  // namespace kt42r
