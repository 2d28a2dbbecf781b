/*
 * Reads the text of a certificate's QR code into a CertificateQr. The text is first trimmed and
 * its CR LF line ends are turned into LF. Everything before the last "\nSIG:" becomes the signed
 * text, and the rest becomes the signature. The first line must match QR_FIRST_LINE, and each line
 * after it must be NAME:value, handled by read_line. read_line undoes percent escapes, checks
 * number ranges and rewrites the hash from its hex digits. Required fields are checked at the end,
 * and every refusal leaves its reason in why.
 */
#include "reports/qr_text.h"

#include "util/hex.h"

#include <charconv>

namespace kt42r {

namespace {

constexpr std::string_view QR_FIRST_LINE = "KT42R-CERT/1";

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// LF line ends, nothing around the text.
std::string as_made(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Undoes qr_escape; false for a broken escape.
bool unescape(std::string_view s, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // A percent sign needs two characters after it, so a trailing "%4" fails.
        if (i + 2 >= s.size())
            return false;
        const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        // Two hex digits give a single byte, for example "%3A" gives 3*16+10 = 58.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// A number from 1 to max, digits only.
template <typename Number>
bool number_from_1(std::string_view s, Number& v, Number max)
{
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars must use the whole string and stay in range, so signs, blanks, trailing text and
    // overflow all fail. Zero is rejected, which lets read_certificate_qr treat record_number 0 as
    // absent.
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && v > 0 && v <= max;
}

bool lower_sha256(std::string_view s, std::string& out)
{
    if (s.size() != 64)
        return false;
    out.clear();
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0)
            return false;
        out += hex_char(static_cast<unsigned>(d));
    }
    return true;
}

// One "NAME:value" line into out; false when the value does not read.
bool read_line(std::string_view name, std::string_view value, CertificateQr& out)
{
    if (name == "MID")
        return unescape(value, out.machine_id) && !out.machine_id.empty();
    if (name == "REC")
        return number_from_1<std::uint64_t>(value, out.record_number, std::uint64_t{1} << 32);
    if (name == "GEN")
        return number_from_1<std::uint32_t>(value, out.generation, UINT32_MAX);
    if (name == "SN")
        return unescape(value, out.serial);
    if (name == "RES")
        return unescape(value, out.result);
    if (name == "SHA256")
        return lower_sha256(value, out.sha256);
    if (name == "KEY")
        return unescape(value, out.key_id);
    // Unknown names are accepted and skipped. A repeated known name overwrites the earlier value.
    return true;
}

bool refuse(std::string& why, std::string text)
{
    why = std::move(text);
    return false;
}

}  // namespace

bool read_certificate_qr(std::string_view given, CertificateQr& out, std::string& why)
{
    // The length is checked before anything is copied.
    if (given.size() > QR_TEXT_MAX)
        return refuse(why, "too long to be the text of a QR code");
    // Resetting out keeps values from an earlier call from surviving.
    out = CertificateQr{};
    const std::string text = as_made(given);
    // rfind takes the last SIG line. With none found, sig is npos, and substr(0, npos) keeps the
    // whole text as the signed text.
    const std::size_t sig = text.rfind(QR_SIGNATURE_LINE);
    out.is_signed = sig != std::string::npos;
    out.signed_text = text.substr(0, sig);
    if (out.is_signed)
        out.signature = text.substr(sig + QR_SIGNATURE_LINE.size());
    // An LF in the signature means more lines follow SIG. An unsigned text has an empty signature
    // and passes.
    if (out.signature.find('\n') != std::string::npos)
        return refuse(why, "a line follows the SIG line");
    std::size_t at = out.signed_text.find('\n');
    if (std::string_view(out.signed_text).substr(0, at) != QR_FIRST_LINE)
        return refuse(why, "not the text of a KT42R certificate's QR code");
    while (at != std::string::npos) {
        const std::size_t from = at + 1;
        at = out.signed_text.find('\n', from);
        // On the last line, at is npos, so the count wraps to a huge value that substr clamps to
        // the rest of the text.
        const std::string_view line = std::string_view(out.signed_text).substr(from, at - from);
        const std::size_t colon = line.find(':');
        // An empty line has no colon and is refused.
        if (colon == std::string_view::npos || !read_line(line.substr(0, colon), line.substr(colon + 1), out))
            return refuse(why, "the line \"" + std::string(line.substr(0, 40)) + "\" does not read");
    }
    if (out.machine_id.empty() || out.record_number == 0 || out.sha256.empty())
        return refuse(why, "the MID, REC or SHA256 line is missing");
    why.clear();
    return true;
}

}  // namespace kt42r
