// Hexadecimal text of bytes, and reading it back one digit at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kt42r {

// Bytes as lower-case hex digits, two per byte.
std::string hex_text(const std::uint8_t* bytes, std::size_t n);
// The value of a hex digit of either case; -1 for any other character.
int hex_digit(char c);

}  // namespace kt42r
