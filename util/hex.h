// Hexadecimal text of bytes, and reading it back one digit at a time. Every
// hex digit the program writes comes from hex_char.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kt42r {

// The digit of the low four bits of d, lower case unless upper.
constexpr char hex_char(unsigned d, bool upper = false)
{
    return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[d & 15];
}

// A byte as two hex digits, high first.
inline void append_hex_byte(std::string& out, std::uint8_t byte, bool upper = false)
{
    out += hex_char(byte >> 4u, upper);
    out += hex_char(byte, upper);
}

// Bytes as lower-case hex digits, two per byte.
void append_hex_text(std::string& out, const std::uint8_t* bytes, std::size_t n);
std::string hex_text(const std::uint8_t* bytes, std::size_t n);
// The value of a hex digit of either case; -1 for any other character.
int hex_digit(char c);

}  // namespace kt42r
