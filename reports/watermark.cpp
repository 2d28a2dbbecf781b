/*
 * Builds and checks the watermark that follows a saved text report. WatermarkCrc keeps a running
 * CRC register and byte count over pieces added in order. crc() pads to whole words only in its
 * result, so further pieces can still be added. watermark() and add_watermark_at_end both write
 * the lead-in, the CRC bits, the length bits and the notice. verify_watermark takes the file's
 * last WATERMARK_SIZE bytes, decodes both fields and recomputes the CRC via watermark_crc.
 */
#include "reports/watermark.h"

#include "protocol/crc.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kt42r {

namespace {

constexpr std::uint8_t kLeadIn[WATERMARK_LEAD_IN_SIZE] = {0x20, 0x20, 0x20, 0x08, 0x08, 0x20};
constexpr char kOne = 0x08;
constexpr char kZero = 0x20;

// Reads 32 bit characters back; false when any byte is not 08 or 20.
bool decode_bits(const char* in, std::uint32_t& value)
{
    // Starts at zero because only the one bits are OR'd in; zero bits just need the expected byte.
    value = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (in[bit] == kOne)
            value |= std::uint32_t{1} << bit;
        else if (in[bit] != kZero)
            return false;
    }
    return true;
}

}  // namespace

void convert_To_Text(std::uint32_t value, char* out)
{
    for (int bit = 0; bit < 32; ++bit)
        out[bit] = ((value >> bit) & 1) ? kOne : kZero;
}

void WatermarkCrc::add(std::string_view piece)
{
    reg_ = crc_c32_update(reg_, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    size_ += piece.size();
}

std::uint32_t WatermarkCrc::crc() const
{
    // The report is read as whole 32-bit words, the last one padded with zeros.
    static constexpr std::uint8_t zeros[4] = {0, 0, 0, 0};
    // Example: size_ 10 gives (4 - 2) % 4 = 2 zero bytes; size_ 12 gives (4 - 0) % 4 = 0,
    // returning reg_ unchanged.
    const std::size_t pad = (4 - size_ % 4) % 4;
    return pad == 0 ? reg_ : crc_c32_update(reg_, zeros, pad);
}

std::string WatermarkCrc::watermark() const
{
    std::string mark(WATERMARK_SIZE, '\0');
    char* p = mark.data();
    std::memcpy(p, kLeadIn, sizeof kLeadIn);
    p += sizeof kLeadIn;
    // The CRC's 32 characters come first, then the length's 32, which together fill
    // WATERMARK_ID_CODE_SIZE.
    convert_To_Text(crc(), p);
    convert_To_Text(static_cast<std::uint32_t>(size_), p + 32);
    p += WATERMARK_ID_CODE_SIZE;
    std::memcpy(p, WATERMARK_NOTICE.data(), WATERMARK_NOTICE.size());
    return mark;
}

std::uint32_t watermark_crc(const std::uint8_t* report, std::size_t n)
{
    WatermarkCrc crc;
    crc.add(std::string_view(reinterpret_cast<const char*>(report), n));
    return crc.crc();
}

std::size_t add_watermark_at_end(std::size_t n, std::uint8_t* buffer, std::size_t capacity)
{
    // The first test keeps capacity - n from wrapping. The rest needs room for the watermark plus
    // its terminating zero, and for the 16 bytes cleared next.
    if (capacity < n || capacity - n < std::max<std::size_t>(WATERMARK_SIZE + 1, 16))
        return 0;
    std::memset(buffer + n, 0, 16);
    // Example: n 10 gives m 12, so the CRC covers two of the bytes just zeroed, matching the
    // padding crc() uses.
    const std::size_t m = (n + 3) & ~std::size_t{3};
    const std::uint32_t crc = CRC_C32(buffer, m);

    std::uint8_t* p = buffer + n;
    std::memcpy(p, kLeadIn, sizeof kLeadIn);
    p += sizeof kLeadIn;
    convert_To_Text(crc, reinterpret_cast<char*>(p));
    convert_To_Text(static_cast<std::uint32_t>(n), reinterpret_cast<char*>(p + 32));
    p += WATERMARK_ID_CODE_SIZE;
    std::memcpy(p, WATERMARK_NOTICE.data(), WATERMARK_NOTICE.size());
    p += WATERMARK_NOTICE.size();
    *p = 0;
    return n + WATERMARK_SIZE;
}

std::string watermark_for(std::string_view report)
{
    WatermarkCrc crc;
    crc.add(report);
    return crc.watermark();
}

std::string watermarked_text(std::string_view report)
{
    std::string saved;
    saved.reserve(report.size() + WATERMARK_SIZE);
    saved.append(report).append(watermark_for(report));
    return saved;
}

WatermarkCheck verify_watermark(std::string_view file)
{
    // Without the notice anywhere the file counts as unmarked; with it anywhere but intact at the
    // end, as tampered.
    if (file.find(WATERMARK_NOTICE) == std::string_view::npos)
        return WatermarkCheck::no_watermark;
    if (file.size() < WATERMARK_SIZE || !file.ends_with(WATERMARK_NOTICE))
        return WatermarkCheck::tampered;

    const std::size_t n = file.size() - WATERMARK_SIZE;
    const char* mark = file.data() + n;
    if (std::memcmp(mark, kLeadIn, sizeof kLeadIn) != 0)
        return WatermarkCheck::tampered;
    std::uint32_t crc = 0;
    std::uint32_t length = 0;
    if (!decode_bits(mark + WATERMARK_LEAD_IN_SIZE, crc) ||
        !decode_bits(mark + WATERMARK_LEAD_IN_SIZE + 32, length))
        return WatermarkCheck::tampered;
    // Catches bytes inserted or removed before the watermark even when the CRC field itself is
    // untouched.
    if (length != n)
        return WatermarkCheck::tampered;
    const auto* report = reinterpret_cast<const std::uint8_t*>(file.data());
    return watermark_crc(report, n) == crc ? WatermarkCheck::ok : WatermarkCheck::tampered;
}

}  // namespace kt42r
