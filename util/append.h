// Appending numbers and padded texts to a string exactly as printf's
// conversions write them. The report writers format millions of fields;
// these spare them the format parse and the measuring pass of strprintf.
#pragma once

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "util/hex.h"

namespace kt42r {

// The put_ functions write at p, with room made beforehand, and return the
// end of what they wrote: a long text makes room for the most a line can
// take once (TextRoom, TextLine) instead of checking its capacity for every
// piece.

// Room a put_int, put_uint or put_hex of the width needs at most (a put
// may write a byte or two past its text within it, never past it).
constexpr std::size_t number_room(int width)
{
    return 24 + static_cast<std::size_t>(width > 0 ? width : 0);
}

// The texts of 0..999 with their lengths: most numbers of a record are
// small (dates, ports), and one look-up writes them without a branch per
// digit. An entry is copied whole (four bytes) and the cursor moved by its
// length.
struct SmallNumberText {
    char text[3];
    std::uint8_t length;
};
inline constexpr std::size_t SMALL_NUMBERS = 1000;
inline constexpr std::array<SmallNumberText, SMALL_NUMBERS> SMALL_NUMBER_TEXTS = [] {
    std::array<SmallNumberText, SMALL_NUMBERS> table{};
    for (std::size_t v = 0; v < SMALL_NUMBERS; ++v) {
        SmallNumberText& t = table[v];
        t.length = static_cast<std::uint8_t>(v >= 100 ? 3 : v >= 10 ? 2 : 1);
        for (std::size_t i = t.length, rest = v; i-- > 0; rest /= 10)
            t.text[i] = static_cast<char>('0' + rest % 10);
    }
    return table;
}();
static_assert(sizeof(SmallNumberText) == 4);

// The decimal digits of value, written backwards to end; returns their start.
inline char* put_digits_back(char* end, unsigned long long value)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    while (value >= 100) {
        const std::size_t i = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--end = pairs[i + 1];
        *--end = pairs[i];
    }
    if (value >= 10) {
        *--end = pairs[value * 2 + 1];
        *--end = pairs[value * 2];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// How many decimal digits value has.
constexpr int decimal_length(unsigned long long value)
{
    if (value < SMALL_NUMBERS)
        return SMALL_NUMBER_TEXTS[value].length;
    int n = 4;
    for (value /= 10000; value != 0; value /= 10)
        ++n;
    return n;
}

// The blanks or zeros that pad a number of length characters to width.
inline char* put_pad(char* p, int length, int width, char pad)
{
    for (; length < width; ++length)
        *p++ = pad;
    return p;
}

// The digits of value, written straight to their place (no copy: reports
// print millions of numbers).
inline char* put_digits(char* p, unsigned long long value)
{
    if (value < SMALL_NUMBERS) {
        const SmallNumberText& t = SMALL_NUMBER_TEXTS[value];
        std::memcpy(p, &t, sizeof t);
        return p + t.length;
    }
    char* end = p + decimal_length(value);
    put_digits_back(end, value);
    return end;
}

// "%d", "%ld", "%lld"; with a width, "%<width>d" (blanks before the sign)
// or, when zero is true, "%0<width>d" (zeros after the sign).
inline char* put_int(char* p, long long value, int width = 0, bool zero = false)
{
    const bool negative = value < 0;
    const unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
    const int length = decimal_length(u) + (negative ? 1 : 0);
    if (!zero)
        p = put_pad(p, length, width, ' ');
    if (negative)
        *p++ = '-';
    if (zero)
        p = put_pad(p, length, width, '0');
    return put_digits(p, u);
}

// "%u", "%lu", "%llu", with width and zeros as put_int.
inline char* put_uint(char* p, unsigned long long value, int width = 0, bool zero = false)
{
    return put_digits(put_pad(p, decimal_length(value), width, zero ? '0' : ' '), value);
}

// "%0<width>X" (upper-case hexadecimal, zero-padded).
inline char* put_hex(char* p, unsigned long long value, int width)
{
    int length = 1;
    for (unsigned long long rest = value >> 4; rest != 0; rest >>= 4)
        ++length;
    p = put_pad(p, length, width, '0');
    for (int shift = 4 * (length - 1); shift >= 0; shift -= 4)
        *p++ = hex_char(static_cast<unsigned>(value >> shift), true);
    return p;
}

// A copy of n bytes to p, returning its end: the texts a report line is made
// of are short, and two moves of a fixed size that overlap where they must
// cost less than a call of memcpy for every field.
inline char* put_short(char* p, const char* s, std::size_t n)
{
    if (n > 32) {
        std::memcpy(p, s, n);
    } else if (n >= 16) {
        std::memcpy(p, s, 16);
        std::memcpy(p + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(p, s, 8);
        std::memcpy(p + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(p, s, 4);
        std::memcpy(p + n - 4, s + n - 4, 4);
    } else if (n > 0) {
        p[0] = s[0];
        p[n / 2] = s[n / 2];
        p[n - 1] = s[n - 1];
    }
    return p + n;
}

// Puts at a cursor into room made beforehand, without a check each: the
// writer bounds what it puts (number_room for numbers). TextRoom and
// TextLine below make the room.
class TextPut {
public:
    void put(char c) { *p_++ = c; }
    void put(std::string_view text) { p_ = put_short(p_, text.data(), text.size()); }
    void fill(std::size_t n, char c)
    {
        std::memset(p_, c, n);
        p_ += n;
    }
    void put_int(long long v, int width = 0, bool zero = false) { p_ = kt42r::put_int(p_, v, width, zero); }
    void put_uint(unsigned long long v, int width = 0, bool zero = false)
    {
        p_ = kt42r::put_uint(p_, v, width, zero);
    }
    void put_hex(unsigned long long v, int width) { p_ = kt42r::put_hex(p_, v, width); }
    // "%-<width>s": the text, then blanks up to width (never cut). The
    // blanks go first, a column's width of them, and the text over them.
    void put_left(std::string_view text, std::size_t width)
    {
        if (width <= text.size()) {
            put(text);
            return;
        }
        std::memset(p_, ' ', width);
        put_short(p_, text.data(), text.size());
        p_ += width;
    }
    // Where the next byte goes, for put_ functions of other modules.
    char*& cursor() { return p_; }

protected:
    explicit TextPut(char* p) : p_(p) {}
    ~TextPut() = default;
    char* p_;
};

// Room at the end of out for at most `most` more bytes; out is cut to what
// was put when the room closes.
class TextRoom : public TextPut {
public:
    TextRoom(std::string& out, std::size_t most) : TextPut(grow(out, most)), out_(out) {}
    ~TextRoom()
    {
        assert(p_ <= out_.data() + out_.size());
        out_.resize(static_cast<std::size_t>(p_ - out_.data()));
    }
    TextRoom(const TextRoom&) = delete;
    TextRoom& operator=(const TextRoom&) = delete;

private:
    static char* grow(std::string& out, std::size_t most)
    {
        const std::size_t at = out.size();
        out.resize(at + most);
        return out.data() + at;
    }
    std::string& out_;
};

// A line of at most LINE_ROOM bytes put in a buffer of its own and appended
// to out whole when it closes: the line a report writes for each record
// costs one append, and no room filled beforehand.
inline constexpr std::size_t LINE_ROOM = 1024;
class TextLine : public TextPut {
public:
    explicit TextLine(std::string& out) : TextPut(line_), out_(out) {}
    ~TextLine()
    {
        assert(p_ <= line_ + LINE_ROOM);
        out_.append(line_, static_cast<std::size_t>(p_ - line_));
    }
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

private:
    char line_[LINE_ROOM];
    std::string& out_;
};

// The puts above, appended to out.
inline void append_int(std::string& out, long long value, int width = 0, bool zero = false)
{
    TextRoom(out, number_room(width)).put_int(value, width, zero);
}

inline void append_uint(std::string& out, unsigned long long value, int width = 0, bool zero = false)
{
    TextRoom(out, number_room(width)).put_uint(value, width, zero);
}

inline void append_hex(std::string& out, unsigned long long value, int width)
{
    TextRoom(out, number_room(width)).put_hex(value, width);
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

// "%-<width>s": the text, then blanks up to width (never cut).
inline void append_left(std::string& out, std::string_view text, std::size_t width)
{
    TextRoom(out, width > text.size() ? width : text.size()).put_left(text, width);
}

// "%<width>s": blanks up to width, then the text (never cut).
inline void append_right(std::string& out, std::string_view text, std::size_t width)
{
    if (width > text.size())
        out.append(width - text.size(), ' ');
    out.append(text);
}

}  // namespace kt42r
