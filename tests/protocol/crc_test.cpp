#include "protocol/crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kt42r {
namespace {

const std::uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

TEST(Crc, CheckValues)
{
    struct Case {
        std::string input;
        std::uint16_t crc16;
        std::uint32_t crc32;
    };
    const Case cases[] = {
        {"123456789", 0x31C3, 0x4B8881DA},
        {"abc", 0x9DD6, 0x602E5DDE},
        {"", 0x0000, 0xA9EA3693},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc16(bytes(c.input), c.input.size()), c.crc16) << c.input;
        EXPECT_EQ(CRC_C32(bytes(c.input), c.input.size()), c.crc32) << c.input;
    }
}

// The sliced loop must agree with the byte loop at every length and split.
TEST(Crc, PiecewiseEqualsWhole)
{
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    std::uint32_t bytewise = CRC_C32_INIT;
    for (std::size_t i = 0; i < data.size(); ++i) {
        bytewise = crc_c32_update(bytewise, &data[i], 1);
        if (i % 97 == 0) {
            EXPECT_EQ(CRC_C32(data.data(), i + 1), bytewise) << i;
        }
    }
    EXPECT_EQ(CRC_C32(data.data(), data.size()), bytewise);
}

// Buffers of 64 bytes and more take the folding path where the processor
// has one: every length around its 64- and 16-byte steps, at odd starts and
// from any register value, must give what the byte loop gives.
TEST(Crc, LargeBuffersEqualByteLoop)
{
    std::vector<std::uint8_t> data(70000);
    std::uint32_t x = 2463534242u;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    auto byte_loop = [&data](std::uint32_t reg, std::size_t start, std::size_t size) {
        for (std::size_t i = start; i < start + size; ++i)
            reg = crc_c32_update(reg, &data[i], 1);
        return reg;
    };
    for (std::size_t size = 60; size <= 300; ++size) {
        for (std::size_t start : {0u, 1u, 7u}) {
            const std::uint32_t reg = size % 3 == 0 ? CRC_C32_INIT : static_cast<std::uint32_t>(size * 0x9E3779B9u);
            ASSERT_EQ(crc_c32_update(reg, &data[start], size), byte_loop(reg, start, size))
                << "size " << size << " start " << start;
        }
    }
    ASSERT_EQ(CRC_C32(&data[3], data.size() - 3), byte_loop(CRC_C32_INIT, 3, data.size() - 3));
    // Pieces of any size continue one another.
    std::uint32_t pieces = CRC_C32_INIT;
    for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 1)
        pieces = crc_c32_update(pieces, &data[at], std::min(piece, data.size() - at));
    EXPECT_EQ(pieces, CRC_C32(data.data(), data.size()));
    // Processors without carry-less multiplication take the tables at every size.
    EXPECT_EQ(crc_c32_update_sliced(CRC_C32_INIT, &data[5], data.size() - 5), byte_loop(CRC_C32_INIT, 5, data.size() - 5));
}

}  // namespace
}  // namespace kt42r
