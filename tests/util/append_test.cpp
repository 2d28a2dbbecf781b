#include "util/append.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <climits>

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
