// Appending numbers and padded texts to a string exactly as printf's
// conversions write them. The report writers format millions of fields;
// these spare them the format parse and the measuring pass of strprintf.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace kt42r {

// "%d", "%ld", "%lld"; with a width, "%<width>d" (blanks before the sign)
// or, when zero is true, "%0<width>d" (zeros after the sign).
inline void append_int(std::string& out, long long value, int width = 0, bool zero = false)
{
    if (value >= 0 && value < 100 && width <= 2 && (zero || width <= 1 || value >= 10)) {
        // Dates and times: one or two digits, most often zero-padded to two.
        if (value >= 10 || width == 2)
            out.push_back(static_cast<char>('0' + value / 10));
        out.push_back(static_cast<char>('0' + value % 10));
        return;
    }
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned long long u = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    const int length = static_cast<int>(end - p) + (value < 0 ? 1 : 0);
    const std::size_t pad = width > length ? static_cast<std::size_t>(width - length) : 0;
    if (!zero)
        out.append(pad, ' ');
    if (value < 0)
        out.push_back('-');
    if (zero)
        out.append(pad, '0');
    out.append(p, end);
}

// "%u", "%lu", "%llu", with width and zeros as append_int.
inline void append_uint(std::string& out, unsigned long long value, int width = 0, bool zero = false)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const int length = static_cast<int>(end - p);
    if (width > length)
        out.append(static_cast<std::size_t>(width - length), zero ? '0' : ' ');
    out.append(p, end);
}

// "%.<precision>f": the same correctly rounded digits as printf, without
// its arbitrary-precision arithmetic (the page formats a speed and a
// progress for every port on every poll).
inline void append_fixed(std::string& out, double value, int precision)
{
    char digits[64];
    if (std::isfinite(value)) {
        const auto r = std::to_chars(digits, digits + sizeof digits, value,
                                     std::chars_format::fixed, precision);
        if (r.ec == std::errc{}) {
            out.append(digits, r.ptr);
            return;
        }
    }
    const int n = std::snprintf(digits, sizeof digits, "%.*f", precision, value);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof digits) {
        out.append(digits, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", precision, value);
    out.append(big.c_str());
}

// "%0<width>X" (upper-case hexadecimal, zero-padded).
inline void append_hex(std::string& out, unsigned long long value, int width)
{
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0);
    const int length = static_cast<int>(end - p);
    if (width > length)
        out.append(static_cast<std::size_t>(width - length), '0');
    out.append(p, end);
}

// "%-<width>s": the text, then blanks up to width (never cut).
inline void append_left(std::string& out, std::string_view text, std::size_t width)
{
    out.append(text);
    if (width > text.size())
        out.append(width - text.size(), ' ');
}

// "%<width>s": blanks up to width, then the text (never cut).
inline void append_right(std::string& out, std::string_view text, std::size_t width)
{
    if (width > text.size())
        out.append(width - text.size(), ' ');
    out.append(text);
}

}  // namespace kt42r
