// The watermark at the end of a saved text report.
//
// Layout, appended directly behind the n report bytes:
//   6 bytes   lead-in 20 20 20 08 08 20
//   32 bytes  CRC_C32 of the report, least significant bit first:
//             a 1 bit is a backspace (08), a 0 bit a space (20)
//   32 bytes  n, encoded the same way
//   88 bytes  WATERMARK_NOTICE (starts and ends with CR LF)
// The CRC covers the report rounded up to whole 32-bit words, the extra
// bytes being zero. Text viewers show the 70 space/backspace bytes as
// nothing, so only the notice is visible.
#pragma once

#include "protocol/crc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kt42r {

inline constexpr std::size_t WATERMARK_LEAD_IN_SIZE = 6;
inline constexpr std::size_t WATERMARK_ID_CODE_SIZE = 64;
inline constexpr std::string_view WATERMARK_NOTICE =
    "\r\nThis report is protected against changes. Check it with: kt42r-watermark verify FILE\r\n";
inline constexpr std::size_t WATERMARK_SIZE =
    WATERMARK_LEAD_IN_SIZE + WATERMARK_ID_CODE_SIZE + WATERMARK_NOTICE.size();
static_assert(WATERMARK_NOTICE.size() == 88);
static_assert(WATERMARK_SIZE == 158);

// Writes the 32 bit characters of value into out[0..31], bit 0 first.
void convert_To_Text(std::uint32_t value, char* out);

// The CRC the watermark carries for a report of n bytes: CRC_C32 over the
// report padded with zero bytes to a multiple of 4.
std::uint32_t watermark_crc(const std::uint8_t* report, std::size_t n);

// The watermark of a report written a piece at a time: add() every piece
// in order, then watermark() gives what watermark_for gives for the whole.
class WatermarkCrc {
public:
    void add(std::string_view piece);
    std::uint32_t crc() const;  // watermark_crc of the pieces added
    std::size_t size() const { return size_; }
    std::string watermark() const;

private:
    std::uint32_t reg_ = CRC_C32_INIT;
    std::size_t size_ = 0;
};

// Appends the watermark to the n report bytes at the start of buffer and
// returns the new length (n + WATERMARK_SIZE); a terminating zero follows.
// capacity is the buffer's size; it must hold n + WATERMARK_SIZE + 1 bytes
// and at least 16 bytes behind the report, else nothing is written and 0 is
// returned.
std::size_t add_watermark_at_end(std::size_t n, std::uint8_t* buffer, std::size_t capacity);

// The WATERMARK_SIZE bytes that follow the report, as add_watermark_at_end
// appends them (without the terminating zero).
std::string watermark_for(std::string_view report);

// The report followed by its watermark, as Save as Text writes it.
std::string watermarked_text(std::string_view report);

enum class WatermarkCheck { ok, tampered, no_watermark };

// Checks a whole saved file. no_watermark: the notice appears nowhere in
// the file. tampered: the notice is there but the watermark is not intact
// at the very end, or its length or CRC does not match the bytes before it.
WatermarkCheck verify_watermark(std::string_view file);

}  // namespace kt42r
