#include "util/append.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kt42r {
namespace {

// Every helper against the printf conversion it stands for, over values
// at the edges of their types and widths below, at and above their length.
TEST(Append, NumbersAsPrintf)
{
    const long long values[] = {0,     1,          -1,       7,        -7,         42,
                                999,   -1000,      65535,    2147483647, -2147483647 - 1,
                                LLONG_MAX, LLONG_MIN, 123456789012LL};
    for (long long v : values) {
        for (int width : {0, 1, 2, 4, 5, 7, 10, 25}) {
            std::string a, b;
            append_int(a, v, width, false);
            append_int(b, v, width, true);
            EXPECT_EQ(a, strprintf("%*lld", width, v)) << v << " width " << width;
            EXPECT_EQ(b, strprintf("%0*lld", width, v)) << v << " width " << width;
            const auto u = static_cast<unsigned long long>(v);
            std::string c, d, h;
            append_uint(c, u, width, false);
            append_uint(d, u, width, true);
            append_hex(h, u, width);
            EXPECT_EQ(c, strprintf("%*llu", width, u)) << u << " width " << width;
            EXPECT_EQ(d, strprintf("%0*llu", width, u)) << u << " width " << width;
            EXPECT_EQ(h, strprintf("%0*llX", width, u)) << u << " width " << width;
        }
    }
}

// Fixed-point texts against printf, digit for digit: halves that are exact
// in binary (printf rounds them to even), values just beside them, and a
// quarter of a million speeds and percentages as the page computes them.
TEST(Append, FixedAsPrintf)
{
    std::vector<double> values{0.0,    0.005,  0.015, 0.125,  0.375,   2.675, 1.005,
                               99.995, 99.999, 100.0, 1e-300, 1e21,   1.8e19 * 100,
                               1e300,  -0.0,   -2.5,  INFINITY, -INFINITY, NAN};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 250000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double position = static_cast<double>(x >> 20);
        const double whole = static_cast<double>((x >> 24) | 1);
        values.push_back(position * 100.0 / whole);
        values.push_back(static_cast<double>(static_cast<float>(
            1000000.0 / static_cast<double>((x & 0xFFFFF) + 1) *
            static_cast<double>(x >> 48) / (1048576.0 / 512.0))));
    }
    for (double v : values) {
        for (int precision : {0, 1, 2, 6}) {
            std::string out = "=";
            append_fixed(out, v, precision);
            ASSERT_EQ(out, "=" + strprintf("%.*f", precision, v)) << v << " precision " << precision;
        }
    }
}

// Small numbers come from a table: every one of them and past its end,
// signed and not, against printf.
TEST(Append, SmallNumbersAsPrintf)
{
    for (long long v = -1100; v <= 1100; ++v) {
        for (int width : {0, 2, 3, 4}) {
            std::string a, b;
            append_int(a, v, width, false);
            append_int(b, v, width, true);
            ASSERT_EQ(a, strprintf("%*lld", width, v)) << v << " width " << width;
            ASSERT_EQ(b, strprintf("%0*lld", width, v)) << v << " width " << width;
            if (v >= 0) {
                std::string c;
                append_uint(c, static_cast<unsigned long long>(v), width, true);
                ASSERT_EQ(c, strprintf("%0*lld", width, v)) << v << " width " << width;
            }
        }
    }
}

// A short copy writes its n bytes and nothing beside them, at every length
// up to past its largest fixed move.
TEST(Append, ShortCopies)
{
    std::string source(70, '\0');
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<char>('A' + i % 26);
    for (std::size_t n = 0; n <= 66; ++n) {
        std::string room(80, '#');
        char* end = put_short(room.data() + 3, source.data() + 1, n);
        ASSERT_EQ(end, room.data() + 3 + n) << n;
        ASSERT_EQ(room, "###" + source.substr(1, n) + std::string(77 - n, '#')) << n;
    }
}

TEST(Append, PaddedTexts)
{
    for (const char* text : {"", "a", "WDC WD10EZEX", "exactly-eight"}) {
        for (int width : {0, 1, 8, 13, 40}) {
            std::string left = "x", right = "x";
            append_left(left, text, static_cast<std::size_t>(width));
            append_right(right, text, static_cast<std::size_t>(width));
            EXPECT_EQ(left, strprintf("x%-*s", width, text));
            EXPECT_EQ(right, strprintf("x%*s", width, text));
        }
    }
}

}  // namespace
}  // namespace kt42r
