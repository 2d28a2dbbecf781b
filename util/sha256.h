// SHA-256 (FIPS 180-4) of a byte string, for texts that tie a printed page
// to the exact bytes of a stored record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kt42r {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(const std::uint8_t* data, std::size_t size);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::uint8_t* data, std::size_t size);

}  // namespace kt42r
