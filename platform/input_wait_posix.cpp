#include "platform/input_wait.h"

#include <algorithm>

#include <poll.h>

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

}  // namespace kt42r
