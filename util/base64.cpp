/*
 * Turns bytes into base64 text, three bytes per four characters, and turns padded text back into
 * bytes, refusing any text that is not the single encoding of some bytes. The encoder packs each
 * three-byte group into a 24-bit value and picks four 6-bit indices into ALPHABET; a tail of one
 * or two bytes gets "=" padding. The decoder runs each character through sextet, gathers six bits
 * each and puts out three bytes per full group of four.
 */
#include "util/base64.h"

namespace kt42r {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, -1 for any other byte.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

void append_base64(std::string& out, const std::uint8_t* bytes, std::size_t n)
{
    // (n + 2) / 3 * 4 is the padded length: n = 5 gives 8.
    out.reserve(out.size() + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        const char quad[4] = {ALPHABET[v >> 18], ALPHABET[(v >> 12) & 63], ALPHABET[(v >> 6) & 63],
                              ALPHABET[v & 63]};
        out.append(quad, 4);
    }
    if (i < n) {
        // With one byte 0x4D, v is 0x4D0000 and its indices 19 and 16 give "TQ==".
        const bool two = i + 1 < n;
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += two ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
}

std::string base64_encode(const std::uint8_t* bytes, std::size_t n)
{
    std::string out;
    append_base64(out, bytes, n);
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    // At most two "=" count as padding; a third stays among the digits, where sextet refuses it.
    // Empty text gives an empty vector.
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    const std::size_t digits = text.size() - pad;
    for (std::size_t i = 0; i < digits; ++i) {
        const int v = sextet(text[i]);
        if (v < 0)
            return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(acc >> 16));
            out.push_back(static_cast<std::uint8_t>(acc >> 8));
            out.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
        }
    }
    // The last group: 2 or 3 characters carry 1 or 2 bytes; the bits they
    // carry beyond those bytes must be zero (one text per byte string).
    if (pad == 2) {
        // Two characters give 12 bits: the top 8 are the byte and the low 4 must be zero.
        if ((acc & 0x0F) != 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(acc >> 4));
    } else if (pad == 1) {
        // Three characters give 18 bits: the top 16 are two bytes and the low 2 must be zero.
        if ((acc & 0x03) != 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(acc >> 10));
        out.push_back(static_cast<std::uint8_t>(acc >> 2));
    }
    return out;
}

}  // namespace kt42r
