#include "signing/certificate_qr.h"

#include "signing/signer.h"
#include "util/base64.h"

#include <cstring>

namespace kt42r::signing {

namespace {

// The text as the station made it: LF line ends, no line end after it.
std::string as_made(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The value of the "KEY:" line of a signed text; empty without one.
std::string key_line(std::string_view text)
{
    constexpr std::string_view tag = "\nKEY:";
    const std::size_t at = text.find(tag);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = text.substr(at + tag.size());
    return std::string(rest.substr(0, rest.find('\n')));
}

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
    return {std::move(id), [key](std::string_view text) { return qr_signature(*key, text); }};
}

QrCheck check_qr_text(const PublicKey& key, std::string_view given)
{
    if (given.size() > QR_TEXT_MAX)
        return bad("too long to be the text of a QR code");
    const std::string text = as_made(given);
    const std::size_t at = text.rfind(QR_SIGNATURE_LINE);
    if (at == std::string::npos)
        return {QrVerdict::Unsigned, {}, {}};
    const std::optional<std::vector<std::uint8_t>> bytes = base64_decode(text.substr(at + QR_SIGNATURE_LINE.size()));
    if (!bytes || bytes->size() != SIGNATURE_SIZE)
        return bad("the SIG line is not base64 of a 64-byte signature");
    std::string signed_text = text.substr(0, at);
    const std::string named = key_line(signed_text);
    if (named != key_id_text(key.key_id))
        return bad("signed by key " + (named.empty() ? std::string("(none named)") : named) + ", not by key " +
                   key_id_text(key.key_id));
    std::array<std::uint8_t, SIGNATURE_SIZE> signature{};
    std::memcpy(signature.data(), bytes->data(), SIGNATURE_SIZE);
    if (verify_plain(key, signature, signed_text) != Verdict::Good)
        return bad("the text is not the one signed");
    return {QrVerdict::Good, std::move(signed_text), {}};
}

}  // namespace kt42r::signing
