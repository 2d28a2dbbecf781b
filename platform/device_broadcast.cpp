/*
 * Pulls the device path out of a device-interface broadcast block, checking the declared size
 * against the bytes available before anything past the header is read.
 */
#include "platform/device_broadcast.h"

#include "util/bytes.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

std::string broadcast_name_path(const std::uint8_t* name, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        // Skipping zero bytes turns the 16-bit characters of an ASCII path into 8-bit ones.
        if (name[i] == 0)
            continue;
        path.push_back(static_cast<char>(name[i]));
        // The path ends at the first closing brace, so anything after it in the field is ignored.
        if (name[i] == '}')
            break;
    }
    return path;
}

bool device_interface_path(const std::uint8_t* block, std::size_t available,
                           const InterfaceClass& wanted, std::string& path)
{
    if (!block || available < BROADCAST_HEADER_SIZE)
        return false;
    std::size_t size = read_u32_le(block);
    // The block's own size must cover the header and fit in what the caller can read.
    if (size < BROADCAST_HEADER_SIZE || size > available)
        return false;
    if (read_u32_le(block + 4) != BROADCAST_TYPE_DEVICE_INTERFACE)
        return false;
    if (std::memcmp(block + 12, wanted.data(), wanted.size()) != 0)
        return false;
    // The name is what follows the header, capped at 400 bytes; a block of size 128 gives 100 name
    // bytes.
    std::size_t count = std::min(size - BROADCAST_HEADER_SIZE, BROADCAST_NAME_MAX);
    path = broadcast_name_path(block + BROADCAST_HEADER_SIZE, count);
    return true;
}

}  // namespace kt42r
