// Sleeping until a descriptor has input: what a host that waits on its
// devices and device sources instead of waking on a fixed tick needs of
// the system.
#pragma once

#include <cstdint>
#include <vector>

namespace kt42r {

// Sleeps up to timeout_ms, or until one of fds is readable or has hung up
// (entries of -1 are skipped). readable gets one entry per fd, 1 for those
// that were. A signal ends the wait early. Where the system has no such
// descriptors (Windows: every backend there gives -1), it sleeps the whole
// time.
void wait_for_input(const std::vector<int>& fds, std::uint32_t timeout_ms,
                    std::vector<std::uint8_t>& readable);

// A set of descriptors watched through one descriptor of its own, which is
// readable while one of the set is. An event loop that is dear to change
// (the window's: each descriptor it adds or drops costs it an extra turn)
// keeps a single watch on fd() while the set changes under it, at the cost
// of one system call per descriptor that comes or goes. Descriptors that
// come and go together (a window's devices, which it watches while their
// links wait for replies and not while it waits for a tick) are kept as a
// group in a set of their own that comes and goes as one member.
class InputSet {
public:
    InputSet();
    ~InputSet();
    InputSet(const InputSet&) = delete;
    InputSet& operator=(const InputSet&) = delete;

    // -1 where the system has no such descriptor (Windows): nothing to watch.
    int fd() const { return fd_; }
    // From now on the set is fds (entries of -1 are none); those from
    // fds[group_from] on are the group, which is left out while it has none.
    void watch(const std::vector<int>& fds, std::size_t group_from);
    void watch(const std::vector<int>& fds) { watch(fds, fds.size()); }
    // Which of the descriptors watch() gave are readable now, one entry
    // each in its order; false when none is. When fd() said one was but
    // none is, the set held a descriptor since closed whose number names
    // another file now: the set is then made anew, under a new fd().
    bool readable(std::vector<std::uint8_t>& out);

private:
    // Makes the members of set (a descriptor of this system's) want.
    static void sync(int set, std::vector<int>& members, const std::vector<int>& want);

    int fd_ = -1;
    int group_fd_ = -1;
    std::vector<int> watched_;
    std::size_t group_from_ = 0;
    std::vector<int> members_;        // of fd_ (group_fd_ among them while it is in)
    std::vector<int> group_members_;  // of group_fd_, kept while it is out
    std::vector<int> want_;
};

}  // namespace kt42r
