#include "protocol/crc.h"

#include <array>

// Large buffers (the watermark covers whole reports) are folded with
// carry-less multiplication where the processor has it; the tables do the
// rest and serve every other processor.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KT42R_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace kt42r {

namespace {

// Slicing-by-8 tables for the MSB-first polynomial: table[0] is the
// standard byte table (entry 1 = 0x04C11DB7); table[k][b] advances a byte
// b through k further zero bytes, so eight bytes are folded per step.
struct Crc32Tables {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    constexpr Crc32Tables()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
            t[0][i] = c;
        }
        for (std::size_t k = 1; k < 8; ++k)
            for (std::uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    }
};

constexpr Crc32Tables kTables;

}  // namespace

std::uint16_t crc16(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

namespace {

std::uint32_t crc_c32_tables(std::uint32_t reg, const std::uint8_t* data, std::size_t size)
{
    const auto& t = kTables.t;
    while (size >= 8) {
        std::uint32_t hi = reg ^ ((std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                  (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]});
        reg = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        size -= 8;
    }
    while (size-- > 0)
        reg = t[0][(*data++ ^ (reg >> 24)) & 0xFF] ^ (reg << 8);
    return reg;
}

#if KT42R_CRC_CLMUL

// x^n mod P, the polynomial as bits (bit i = coefficient of x^i).
constexpr std::uint64_t x_pow_mod(unsigned n)
{
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000u)
            r ^= 0x104C11DB7u;
    }
    return r;
}

#define KT42R_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

// 16 message bytes as one 128-bit polynomial, first bit highest.
KT42R_CLMUL_TARGET inline __m128i load_be(const std::uint8_t* p)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// x * x^d + next, reduced below 96 bits: k holds x^(d+64) mod P (high) and
// x^d mod P (low).
KT42R_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)),
                         next);
}

// size >= 64. The register is added to the first four bytes (the CRC has no
// reflection), four 16-byte lanes are folded 64 bytes at a time, then into
// one; what is left congruent to the message so far goes through the
// tables as 16 bytes, followed by the tail.
KT42R_CLMUL_TARGET std::uint32_t crc_c32_clmul(std::uint32_t reg, const std::uint8_t* data,
                                               std::size_t size)
{
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(x_pow_mod(576)),
                                        static_cast<long long>(x_pow_mod(512)));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(x_pow_mod(192)),
                                        static_cast<long long>(x_pow_mod(128)));
    __m128i x0 = _mm_xor_si128(load_be(data), _mm_set_epi32(static_cast<int>(reg), 0, 0, 0));
    __m128i x1 = load_be(data + 16);
    __m128i x2 = load_be(data + 32);
    __m128i x3 = load_be(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x0 = fold(x0, k512, load_be(data));
        x1 = fold(x1, k512, load_be(data + 16));
        x2 = fold(x2, k512, load_be(data + 32));
        x3 = fold(x3, k512, load_be(data + 48));
    }
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; size >= 16; data += 16, size -= 16)
        x = fold(x, k128, load_be(data));
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
    return crc_c32_tables(crc_c32_tables(0, folded, sizeof folded), data, size);
}

bool has_clmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

const bool kHasClmul = has_clmul();

#endif

}  // namespace

std::uint32_t crc_c32_update(std::uint32_t reg, const std::uint8_t* data, std::size_t size)
{
#if KT42R_CRC_CLMUL
    if (size >= 64 && kHasClmul)
        return crc_c32_clmul(reg, data, size);
#endif
    return crc_c32_tables(reg, data, size);
}

std::uint32_t crc_c32_update_sliced(std::uint32_t reg, const std::uint8_t* data, std::size_t size)
{
    return crc_c32_tables(reg, data, size);
}

}  // namespace kt42r
