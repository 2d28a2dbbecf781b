#include "platform/input_wait.h"

#include <windows.h>

namespace kt42r {

// No backend here gives descriptors (their devices are read on every
// tick), so there is nothing to wait on but the time.
void wait_for_input(const std::vector<int>& fds, std::uint32_t timeout_ms,
                    std::vector<std::uint8_t>& readable)
{
    readable.assign(fds.size(), 0);
    ::Sleep(timeout_ms);
}

// No descriptors, so no set of them either.
InputSet::InputSet() = default;
InputSet::~InputSet() = default;

void InputSet::watch(const std::vector<int>& fds, std::size_t group_from)
{
    watched_ = fds;
    group_from_ = group_from;
}

bool InputSet::readable(std::vector<std::uint8_t>& out)
{
    out.assign(watched_.size(), 0);
    return false;
}

void InputSet::sync(int, std::vector<int>&, const std::vector<int>&) {}

}  // namespace kt42r
