#include "reports/watermark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// Reads back the 32 bit characters the watermark writes, bit 0 first.
std::uint32_t bits_value(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (s[at + static_cast<std::size_t>(bit)] == '\x08')
            v |= std::uint32_t{1} << bit;
    return v;
}

TEST(Watermark, ConvertToTextIsLeastSignificantBitFirst)
{
    char out[32];
    convert_To_Text(0x80000005u, out);
    EXPECT_EQ(std::string(out, 32),
              std::string("\x08\x20\x08") + std::string(28, '\x20') + std::string("\x08"));
}

// The CRC values were computed independently (bitwise CRC_C32 in a script):
// 10 bytes are covered with 2 zero bytes, 12 bytes exactly.
TEST(Watermark, CrcCoversWholeWordsAndLengthIsTheReportLength)
{
    struct Case {
        std::string report;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"0123456789", 0x45C82351u},    // not 0x85A6BBD0, the CRC of the 10 bytes alone
        {"0123456789ab", 0x5313451Eu},
    };
    for (const auto& c : cases) {
        std::string saved = watermarked_text(c.report);
        const std::size_t n = c.report.size();
        ASSERT_EQ(saved.size(), n + 158);
        EXPECT_EQ(saved.substr(0, n), c.report);
        EXPECT_EQ(saved.substr(n, 6), std::string("\x20\x20\x20\x08\x08\x20", 6));
        for (std::size_t i = n + 6; i < n + 70; ++i)
            EXPECT_TRUE(saved[i] == '\x08' || saved[i] == '\x20') << i;
        EXPECT_EQ(bits_value(saved, n + 6), c.crc) << c.report;
        EXPECT_EQ(bits_value(saved, n + 38), n);
        EXPECT_EQ(saved.substr(n + 70), WATERMARK_NOTICE);
    }
}

// A report written a piece at a time carries the watermark of the whole,
// however its pieces fall against the CRC's 32-bit words.
TEST(Watermark, PiecesGiveTheWatermarkOfTheWhole)
{
    std::string report;
    for (int i = 0; i < 301; ++i)
        report += static_cast<char>('A' + i * 7 % 53);
    for (const std::size_t piece : {1u, 2u, 3u, 5u, 64u, 300u}) {
        for (const std::size_t length : {report.size(), report.size() - 1, std::size_t{4}, std::size_t{0}}) {
            const std::string_view whole = std::string_view(report).substr(0, length);
            WatermarkCrc crc;
            for (std::size_t at = 0; at < whole.size(); at += piece)
                crc.add(whole.substr(at, piece));
            EXPECT_EQ(crc.watermark(), watermark_for(whole)) << piece << " " << length;
        }
    }
}

TEST(Watermark, NoticeNamesTheCheckingToolAndEndsInCrLf)
{
    EXPECT_EQ(WATERMARK_NOTICE.substr(0, 2), "\r\n");
    EXPECT_EQ(WATERMARK_NOTICE.substr(86), "\r\n");
    EXPECT_NE(WATERMARK_NOTICE.find("kt42r-watermark verify"), std::string_view::npos);
}

TEST(Watermark, AddAtEndRespectsTheBuffer)
{
    std::vector<std::uint8_t> buffer(10 + 158, 0xEE);  // one byte short of the zero
    std::memcpy(buffer.data(), "0123456789", 10);
    EXPECT_EQ(add_watermark_at_end(10, buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(buffer[10], 0xEE);

    buffer.resize(10 + 159, 0xEE);
    EXPECT_EQ(add_watermark_at_end(10, buffer.data(), buffer.size()), 168u);
    EXPECT_EQ(buffer[168], 0);
    EXPECT_EQ(add_watermark_at_end(0, buffer.data(), 15), 0u);  // less than 16 bytes of room
}

TEST(Watermark, VerifyFindsEveryKindOfChange)
{
    const std::string report = "Job: COPY\r\n\r\n     Quantity  Total: 3\r\n";
    const std::string saved = watermarked_text(report);
    EXPECT_EQ(verify_watermark(saved), WatermarkCheck::ok);
    EXPECT_EQ(verify_watermark(watermarked_text("")), WatermarkCheck::ok);

    std::string edited = saved;
    edited[report.find('3')] = '4';
    EXPECT_EQ(verify_watermark(edited), WatermarkCheck::tampered);

    std::string flipped = saved;  // one CRC bit flipped
    flipped[report.size() + 6] = flipped[report.size() + 6] == '\x08' ? '\x20' : '\x08';
    EXPECT_EQ(verify_watermark(flipped), WatermarkCheck::tampered);

    // A byte added in front no longer matches the length bits; bytes added
    // behind leave the watermark short of the end.
    EXPECT_EQ(verify_watermark("x" + saved), WatermarkCheck::tampered);
    EXPECT_EQ(verify_watermark(saved + "more"), WatermarkCheck::tampered);
    EXPECT_EQ(verify_watermark(report), WatermarkCheck::no_watermark);
    EXPECT_EQ(verify_watermark(""), WatermarkCheck::no_watermark);
    EXPECT_EQ(verify_watermark(WATERMARK_NOTICE), WatermarkCheck::tampered);
}

}  // namespace
}  // namespace kt42r
