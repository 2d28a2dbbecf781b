/*
 * Turns bytes into lower-case hex text, two digits per byte with the high nibble first, and maps
 * one hex digit back to its value.
 */
#include "util/hex.h"

namespace kt42r {

void append_hex_text(std::string& out, const std::uint8_t* bytes, std::size_t n)
{
    // One reservation covers the 2n new digits.
    out.reserve(out.size() + 2 * n);
    for (std::size_t i = 0; i < n; ++i)
        append_hex_byte(out, bytes[i]);
}

std::string hex_text(const std::uint8_t* bytes, std::size_t n)
{
    std::string text;
    append_hex_text(text, bytes, n);
    return text;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace kt42r
