// Reading a certificate page's QR text back (its layout is written down in
// reports/certificate.h, which makes it): the one reader that the portal's
// record look-up and the signature check both use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kt42r {

// The longest QR text worth reading: a QR code holds at most 2953 bytes.
inline constexpr std::size_t QR_TEXT_MAX = 4096;

// The line that carries the QR text's signature, behind the text it signs.
inline constexpr std::string_view QR_SIGNATURE_LINE = "\nSIG:";

struct CertificateQr {
    std::string machine_id;          // MID, escapes undone
    std::uint64_t record_number = 0; // REC as printed: stored number + 1, up to 2^32
    std::uint32_t generation = 1;    // GEN, 1 when absent
    std::string serial;              // SN, escapes undone
    std::string result;              // RES
    std::string sha256;              // 64 lower-case hex digits
    std::string key_id;              // KEY, escapes undone; "" when unsigned
    // The text as the station made it (LF line ends, no line end after
    // it) up to the signature line: what a signature covers.
    std::string signed_text;
    std::string signature;           // SIG's base64 text; "" when unsigned
    bool is_signed = false;
};

// Reads a QR text as a reader or a paste hands it over: blanks and line
// ends around it and CR LF line ends (which the text never holds itself)
// are taken as the station wrote it. MID, REC and SHA256 are needed; SIG
// may only be the last line; unknown names are passed over. False with
// why set when it is not such a text.
bool read_certificate_qr(std::string_view text, CertificateQr& out, std::string& why);

}  // namespace kt42r
