// The two checksums of the machine protocol.
//
// CRC-16: CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR);
//   protects replies to 'A' and to 'W' 30.
// CRC_C32: poly 0x04C11DB7, MSB first, no reflection, init 0xA9EA3693, no
//   final XOR; protects replies to 'B', 'D', 'E' and 0x80, the machine's
//   information block and the report watermark.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kt42r {

inline constexpr std::uint32_t CRC_C32_INIT = 0xA9EA3693u;

std::uint16_t crc16(const std::uint8_t* data, std::size_t size);

// Continues a CRC_C32 from a register value, for data that comes in pieces.
std::uint32_t crc_c32_update(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

// The table path alone (slicing by 8), which processors without carry-less
// multiplication take for every size; crc_c32_update takes it below 64 bytes.
std::uint32_t crc_c32_update_sliced(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

inline std::uint32_t CRC_C32(const std::uint8_t* data, std::size_t size)
{
    return crc_c32_update(CRC_C32_INIT, data, size);
}

}  // namespace kt42r
