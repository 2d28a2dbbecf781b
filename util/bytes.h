// Bounds-aware helpers for reading and writing the fixed-width numbers of
// frames, replies and records. Outside bytes are always read through these,
// never through pointer casts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kt42r {

// Scans of a text eight bytes at a time: the word read little-endian (byte
// i of the text at bits 8i..8i+7) and a mask with the high bit of each byte
// of it that is not b, exact byte by byte. Its lowest set bit is the first
// such byte (std::countr_zero / 8), its highest the last.
constexpr std::uint64_t bytes_other_than(std::uint64_t word, std::uint8_t b)
{
    constexpr std::uint64_t ones = 0x0101010101010101u, lows = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t x = word ^ (ones * b);
    return (((x & lows) + lows) | x) & ~lows;
}

inline std::uint16_t read_u16_be(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t read_u32_be(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

inline std::uint64_t read_u64_be(const std::uint8_t* p)
{
    return (std::uint64_t{read_u32_be(p)} << 32) | read_u32_be(p + 4);
}

inline std::uint16_t read_u16_le(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t read_u32_le(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
           (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline std::uint64_t read_u64_le(const std::uint8_t* p)
{
    return std::uint64_t{read_u32_le(p)} | (std::uint64_t{read_u32_le(p + 4)} << 32);
}

inline void write_u16_be(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

inline void write_u32_be(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline void write_u64_be(std::uint8_t* p, std::uint64_t v)
{
    write_u32_be(p, static_cast<std::uint32_t>(v >> 32));
    write_u32_be(p + 4, static_cast<std::uint32_t>(v));
}

inline void write_u16_le(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void write_u32_le(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void write_u64_le(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A read cursor over a byte range that refuses to run past its end. Every
// read reports through ok(); a failed read returns 0 and leaves the cursor
// marked bad, so a parser can read a whole record and check once.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    // Moves to offset from the start of the range; an offset past its end
    // marks the cursor bad. Returns the cursor, so that a field at a named
    // offset reads as c.at(OFFSET).u16_be().
    ByteCursor& at(std::size_t offset)
    {
        if (!ok_ || offset > bytes_.size())
            ok_ = false;
        else
            pos_ = offset;
        return *this;
    }
    bool skip(std::size_t n)
    {
        if (!take(n))
            return false;
        pos_ += n;
        return true;
    }
    std::uint8_t u8()
    {
        if (!take(1))
            return 0;
        return bytes_[pos_++];
    }
    std::uint16_t u16_be() { return fixed<2>(read_u16_be); }
    std::uint32_t u32_be() { return fixed<4>(read_u32_be); }
    std::uint64_t u64_be() { return fixed<8>(read_u64_be); }
    std::uint16_t u16_le() { return fixed<2>(read_u16_le); }
    std::uint32_t u32_le() { return fixed<4>(read_u32_le); }
    // The next n bytes as a range of their own (empty when they are not all there).
    std::span<const std::uint8_t> span(std::size_t n)
    {
        if (!take(n))
            return {};
        std::span<const std::uint8_t> s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    bool bytes(std::uint8_t* out, std::size_t n)
    {
        if (!take(n))
            return false;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = bytes_[pos_ + i];
        pos_ += n;
        return true;
    }

private:
    bool take(std::size_t n)
    {
        if (!ok_ || n > remaining())
            ok_ = false;
        return ok_;
    }
    template <std::size_t N, typename F>
    auto fixed(F read) -> decltype(read(nullptr))
    {
        if (!take(N))
            return 0;
        auto v = read(bytes_.data() + pos_);
        pos_ += N;
        return v;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace kt42r
