// Signed QR texts of certificate pages (layout in reports/certificate.h):
// the last line "SIG:<base64>" holds the plain Ed25519 signature, by the
// station key that the "KEY:" line names, of every byte before "\nSIG:".
// Nothing but that key's 32 public bytes (in station.pub) is needed to
// check a page, so any Ed25519 tool checks one as well as kt42r-verify.
#pragma once

#include "reports/certificate.h"
#include "signing/station_key.h"

#include <memory>
#include <string>
#include <string_view>

namespace kt42r::signing {

// Base64 of the signature of text.
std::string qr_signature(const StationKey& key, std::string_view text);

// The key certificates are drawn with: its id, and its QR signature.
CertificateKey certificate_key(std::shared_ptr<const StationKey> key);

enum class QrVerdict { Good, Bad, Unsigned };

struct QrCheck {
    QrVerdict verdict = QrVerdict::Bad;
    std::string signed_text;  // the text the signature covers (Good only)
    std::string why;          // what failed (Bad only)
};

// Checks a QR text as a reader hands it over (read_certificate_qr says
// what it accepts); a text that is no certificate's QR text is Bad.
QrCheck check_qr_text(const PublicKey& key, std::string_view text);

}  // namespace kt42r::signing
