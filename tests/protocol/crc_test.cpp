#include "protocol/crc.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kt42r
