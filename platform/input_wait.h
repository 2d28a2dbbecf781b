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

}  // namespace kt42r
