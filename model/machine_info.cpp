/*
 * Reads and writes text fields inside a MachineInfo's fixed bytes, clipping each field at the
 * record's end.
 */
#include "model/machine_info.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

std::string MachineInfo::text(std::size_t off, std::size_t width) const
{
    if (off >= MACHINE_INFO_SIZE)
        return {};
    width = std::min(width, MACHINE_INFO_SIZE - off);
    const char* p = reinterpret_cast<const char*>(data() + off);
    // The text ends at the first NUL, or runs the whole width when there is none.
    const void* nul = std::memchr(p, 0, width);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : width;
    return std::string(p, n);
}

void MachineInfo::set_text(std::size_t off, std::size_t width, std::string_view t)
{
    if (off >= MACHINE_INFO_SIZE || width == 0)
        return;
    width = std::min(width, MACHINE_INFO_SIZE - off);
    // At least one NUL byte is always left: for width 8, "ABCDEFGHIJ" stores "ABCDEFG" and one
    // zero byte.
    std::size_t n = std::min(t.size(), width - 1);
    std::uint8_t* p = data() + off;
    std::memcpy(p, t.data(), n);
    std::memset(p + n, 0, width - n);
}

}  // namespace kt42r
