// One monitor per working folder. The claim is an abstract UNIX socket
// (Linux's namespace) named after the folder's real path: it leaves no
// file behind and vanishes with the process, however the process ends.
#pragma once

#include <string>

namespace kt42r {

class SingleInstance {
public:
    // Claims the folder; claimed() tells whether this process got it.
    explicit SingleInstance(const std::string& folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool claimed() const { return fd_ >= 0; }
    // The listening socket, for a GUI that raises its window when a second
    // start knocks; -1 when not claimed.
    int fd() const { return fd_; }
    // Tells the first instance that a second start was refused.
    static void knock(const std::string& folder);

private:
    int fd_ = -1;
};

}  // namespace kt42r
