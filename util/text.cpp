/*
 * Provides printf into std::string, LF and CR LF conversion, escaping of ids into portable file
 * names, and UTF-8 checks of single lines. same_file_name compares the output of safe_file_name.
 * printable_utf8_line walks text with utf8_length and utf8_code_point.
 */
#include "util/text.h"

#include "util/hex.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kt42r {

std::string vstrprintf(const char* fmt, std::va_list args)
{
    std::va_list copy;
    va_copy(copy, args);
    // A va_list can be read only once, so the length is measured on a copy; n <= 0 covers both an
    // empty result and a format error, and either gives an empty string.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    // The size passed includes the terminating NUL, which std::string keeps just past its last
    // character.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string strprintf(const char* fmt, ...)
{
    std::va_list args;
    va_start(args, fmt);
    std::string out = vstrprintf(fmt, args);
    va_end(args);
    return out;
}

std::string to_crlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An LF already after a CR is left alone, so "a\r\nb\n" becomes "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

void append_text_mode(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size() + text.size() / 16 + 1);
    std::size_t start = 0;
    // Unlike to_crlf, this gives every LF a CR, even one already preceded by a CR.
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1) {
        out.append(text.substr(start, lf - start));
        out.append("\r\n");
    }
    out.append(text.substr(start));
}

std::size_t undo_text_mode(char* bytes, std::size_t size)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Only a CR directly before an LF is dropped, so "a\r\n\r" shrinks in place to "a\n\r",
        // length 3.
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;  // the LF that follows is kept
        bytes[kept++] = bytes[i];
    }
    return kept;
}

std::string_view strip_line_end(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

namespace {

bool ordinary_file_byte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == ' ';
}

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, with any
// extension and in any letter case.
bool windows_device_name(std::string_view id)
{
    // The part before the first dot, minus trailing spaces, decides, so "COM1 .txt" counts as a
    // device.
    std::string base(id.substr(0, id.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = lower_ascii(c);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul")
        return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string safe_file_name(std::string_view id)
{
    if (id.empty())
        return "%00";
    std::string out;
    out.reserve(id.size() + 8);
    const bool device = windows_device_name(id);
    for (std::size_t i = 0; i < id.size(); ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        // A dot at the start or after another dot is escaped, so "a..b" gives "a.%2Eb". For a
        // device name the first byte is escaped, so "con.txt" becomes "%63on.txt".
        const bool dot_run = c == '.' && (i == 0 || id[i - 1] == '.');
        if (ordinary_file_byte(c) && !dot_run && !(device && i == 0)) {
            out.push_back(static_cast<char>(c));
        } else {
            // '%' is itself not ordinary, so every '%' in the result starts an escape and
            // different ids give different names.
            out.push_back('%');
            append_hex_byte(out, c, true);
        }
    }
    return out;
}

bool same_file_name(std::string_view id_a, std::string_view id_b)
{
    const std::string a = safe_file_name(id_a), b = safe_file_name(id_b);
    // Escapes are upper case, so folding ASCII case only merges ids that differ in letter case,
    // such as "Abc" and "aBC".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

// Length of the UTF-8 sequence at s[i], 0 when it is not a well-formed one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // The second-byte bounds reject overlong forms after E0 and F0, surrogates after ED and values
    // past U+10FFFF after F4. Leads C0, C1, F5 and up, and a bare continuation byte, give 0. i
    // must be below s.size().
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    }
    if (n == 0 || i + n > s.size())
        return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

std::uint32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t length)
{
    static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // length must come from utf8_length; C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    std::uint32_t cp = static_cast<unsigned char>(s[i]) & lead_bits[length];
    for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

std::string_view trim_blanks(std::string_view text)
{
    const std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

bool printable_utf8_line(std::string_view text)
{
    for (std::size_t i = 0, n; i < text.size(); i += n) {
        n = utf8_length(text, i);
        // An ill-formed sequence reads as 0 and fails, so the loop never steps by 0. C0 controls,
        // DEL and C1 controls are refused, and empty text passes.
        const std::uint32_t cp = n ? utf8_code_point(text, i, n) : 0;
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return false;
    }
    return true;
}

}  // namespace kt42r
