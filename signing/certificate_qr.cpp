/*
 * Makes and checks the Ed25519 signatures of certificate QR texts. qr_signature and
 * certificate_key form the signing side: certificate_key pairs the station key's id with a
 * function that returns base64 signatures. check_qr_text is the reading side: it parses the text,
 * then checks the signature's length, the key id and the signature itself in that order, so the
 * first failure found is the one reported.
 */
#include "signing/certificate_qr.h"

#include "signing/signer.h"
#include "util/base64.h"

#include <cstring>

namespace kt42r::signing {

namespace {

QrCheck bad(std::string why)
{
    return {QrVerdict::Bad, {}, std::move(why)};
}

}  // namespace

std::string qr_signature(const StationKey& key, std::string_view text)
{
    const auto signature = key.sign_plain(text);
    return base64_encode(signature.data(), signature.size());
}

CertificateKey certificate_key(std::shared_ptr<const StationKey> key)
{
    std::string id = key->id();
    // The lambda holds its own copy of the shared pointer, so the station key lives as long as the
    // returned function.
    return {std::move(id), [key](std::string_view text) { return qr_signature(*key, text); }};
}

QrCheck check_qr_text(const PublicKey& key, std::string_view given)
{
    CertificateQr qr;
    std::string why;
    if (!read_certificate_qr(given, qr, why))
        return bad(why);
    if (!qr.is_signed)
        return {QrVerdict::Unsigned, {}, {}};
    const std::optional<std::vector<std::uint8_t>> bytes = base64_decode(qr.signature);
    if (!bytes || bytes->size() != SIGNATURE_SIZE)
        return bad("the SIG line is not base64 of a 64-byte signature");
    // Key ids are compared in the form key_id_text prints them.
    if (qr.key_id != key_id_text(key.key_id))
        return bad("signed by key " + (qr.key_id.empty() ? std::string("(none named)") : qr.key_id) + ", not by key " +
                   key_id_text(key.key_id));
    std::array<std::uint8_t, SIGNATURE_SIZE> signature{};
    std::memcpy(signature.data(), bytes->data(), SIGNATURE_SIZE);
    if (verify_plain(key, signature, qr.signed_text) != Verdict::Good)
        return bad("the text is not the one signed");
    return {QrVerdict::Good, std::move(qr.signed_text), {}};
}

}  // namespace kt42r::signing
