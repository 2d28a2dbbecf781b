// The signing layer's readers of outside bytes: public key, secret key and
// signature files, base64, and a certificate's QR text. The first input
// byte picks one. A file that
// parses must be written back to the same meaning and, for a signature,
// checked without a crash against a fixed key and message.
#include "fuzz_input.h"
#include "signing/certificate_qr.h"
#include "signing/minisign_format.h"
#include "signing/signer.h"
#include "util/base64.h"

using namespace kt42r;
using namespace kt42r::signing;

namespace {

// Every refusal says why, on one line.
void refused(const std::string& error)
{
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
}

// A key file that parses is written back to the same key.
template <typename Parse, typename Write>
void key_file(const std::string& text, Parse parse, Write write)
{
    std::string error;
    const auto key = parse(text, error);
    if (!key)
        return refused(error);
    const auto again = parse(write(*key), error);
    FUZZ_CHECK(again && again->key == key->key && again->key_id == key->key_id);
}

void signature(const std::string& text)
{
    std::string error;
    const auto sig = parse_signature_file(text, error);
    if (!sig)
        return refused(error);
    const auto again = parse_signature_file(signature_file_text(*sig), error);
    FUZZ_CHECK(again && again->signature == sig->signature && again->trusted_comment == sig->trusted_comment &&
               again->global_signature == sig->global_signature && again->algorithm == sig->algorithm);
    static const KeyPair pair = [] {
        crypto_ready();
        return generate_key_pair();
    }();
    PublicKey key = pair.public_key;
    key.key_id = sig->key_id;  // so that the signature itself is checked
    std::string why;
    // No one can forge a signature by this fresh key.
    FUZZ_CHECK(verify_bytes(key, *sig, "message", why) == Verdict::Bad);
}

// A QR text as a reader hands it over: never good for a fresh key, and a
// verdict that says why when it is bad.
void qr_text(const std::string& text)
{
    static const KeyPair pair = [] {
        crypto_ready();
        return generate_key_pair();
    }();
    const QrCheck check = check_qr_text(pair.public_key, text);
    FUZZ_CHECK(check.verdict != QrVerdict::Good);
    if (check.verdict == QrVerdict::Bad)
        refused(check.why);
}

void base64(const std::string& text)
{
    const auto bytes = base64_decode(text);
    if (bytes)
        FUZZ_CHECK(base64_encode(bytes->data(), bytes->size()) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0: key_file(text, parse_public_key_file, public_key_file_text); break;
    case 1: key_file(text, parse_secret_key_file, secret_key_file_text); break;
    case 2: signature(text); break;
    case 3: base64(text); break;
    default: qr_text(text); break;
    }
    return 0;
}
