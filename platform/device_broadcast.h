// The device-interface broadcast block that comes with a device-change
// message, read as plain bytes so that the rule is the same (and tested)
// on every platform. Layout, little-endian:
//   0   size         u32   bytes in the whole block, name included
//   4   device type  u32   5 = device interface
//   8   reserved     u32
//   12  class        16    the interface class GUID in its memory layout
//   28  name               the interface path, zero-terminated, in 8-bit or
//                          16-bit characters depending on the API used
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kt42r {

inline constexpr std::uint32_t BROADCAST_TYPE_DEVICE_INTERFACE = 5;
inline constexpr std::size_t BROADCAST_HEADER_SIZE = 28;
inline constexpr std::size_t BROADCAST_NAME_MAX = 400;

using InterfaceClass = std::array<std::uint8_t, 16>;

// The device path in a name field of count bytes: the bytes in order with
// zero bytes skipped, up to and including the first '}' (the end of the
// class GUID that closes every interface path) or the end of the field. A
// name in 16-bit characters so gives the same path as one in 8-bit ones.
std::string broadcast_name_path(const std::uint8_t* name, std::size_t count);

// Reads the block at block, of which available bytes may be read. True when
// it is a device-interface block of interface class wanted whose size lies
// within available; path then holds the device path from at most the first
// 400 bytes of its name.
bool device_interface_path(const std::uint8_t* block, std::size_t available,
                           const InterfaceClass& wanted, std::string& path);

}  // namespace kt42r
