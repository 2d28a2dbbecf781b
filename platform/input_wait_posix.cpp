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

InputSet::InputSet()
    : fd_(::epoll_create1(EPOLL_CLOEXEC)), group_fd_(::epoll_create1(EPOLL_CLOEXEC))
{
}

InputSet::~InputSet()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (group_fd_ >= 0)
        ::close(group_fd_);
}

void InputSet::sync(int set, std::vector<int>& members, const std::vector<int>& want)
{
    const auto has = [](const std::vector<int>& v, int fd) {
        return std::find(v.begin(), v.end(), fd) != v.end();
    };
    for (const int fd : members)
        if (!has(want, fd))
            ::epoll_ctl(set, EPOLL_CTL_DEL, fd, nullptr);  // closed already: nothing to undo
    for (const int fd : want) {
        if (has(members, fd))
            continue;
        // Level-triggered: the set stays readable for as long as a member
        // has input nobody has read.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (::epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) != 0 && errno == EEXIST)
            ::epoll_ctl(set, EPOLL_CTL_MOD, fd, &event);
    }
    members = want;
}

void InputSet::watch(const std::vector<int>& fds, std::size_t group_from)
{
    group_from = std::min(group_from, fds.size());
    if (fds == watched_ && group_from == group_from_)
        return;
    want_.clear();
    for (std::size_t i = group_from; i < fds.size(); ++i)
        if (fds[i] >= 0)
            want_.push_back(fds[i]);
    const bool group_in = !want_.empty() && group_fd_ >= 0;
    if (group_in)
        sync(group_fd_, group_members_, want_);
    want_.clear();
    for (std::size_t i = 0; i < group_from; ++i)
        if (fds[i] >= 0)
            want_.push_back(fds[i]);
    if (group_in)
        want_.push_back(group_fd_);
    sync(fd_, members_, want_);
    watched_ = fds;
    group_from_ = group_from;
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
    // A set holds a descriptor whose number now names another file: only
    // new sets are rid of it. Each is made before the old one closes, so
    // that its number differs and a watcher on the old number sees the
    // change.
    for (int* set : {&group_fd_, &fd_}) {
        const int old = *set;
        *set = ::epoll_create1(EPOLL_CLOEXEC);
        if (old >= 0)
            ::close(old);
    }
    std::vector<int> group = std::move(group_members_);
    group_members_.clear();
    members_.clear();
    const std::vector<int> fds = std::move(watched_);
    watched_.clear();
    if (group_fd_ >= 0)
        sync(group_fd_, group_members_, group);
    watch(fds, group_from_);
    return false;
}

}  // namespace kt42r
