/*
 * Makes and checks Ed25519 signatures with libsodium in minisign's layout. For files and byte
 * strings, the signature covers either the BLAKE2b-512 of the data (Prehashed) or the data itself
 * (Legacy). A second, global signature covers that signature followed by the trusted comment.
 * signed_message and prehash build what is signed, sign_message and verify_message handle both
 * signatures, and sign_plain and verify_plain sign text directly with no comment and no prehash.
 */
#include "signing/signer.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kt42r::signing {

namespace {

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;  // BLAKE2b-512

// Files are read 1 MiB at a time.
constexpr std::size_t READ_PIECE = 1 << 20;

struct FileCloser {
    // unique_ptr never calls its deleter on a null pointer, so a failed fopen is never passed to
    // fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Hands the file at path to take a piece at a time; false when it cannot
// be opened or read to its end.
template <typename Take>
bool read_pieces(const std::string& path, Take take, std::string& error)
{
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> piece(READ_PIECE);
    std::size_t n;
    // fread returns 0 both at end of file and on error; the ferror check afterwards tells the two
    // apart.
    while ((n = std::fread(piece.data(), 1, piece.size(), f.get())) > 0)
        take(piece.data(), n);
    if (std::ferror(f.get())) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

Digest prehash(std::string_view data)
{
    Digest d{};
    crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    return d;
}

// What the signature itself covers: the file's BLAKE2b-512, or for a
// legacy signature the whole file.
bool signed_message(const std::string& path, SignatureAlgorithm algorithm, std::vector<std::uint8_t>& message,
                    std::string& error)
{
    // A Legacy signature is over the file's own bytes, so the whole file is gathered in memory.
    if (algorithm == SignatureAlgorithm::Legacy)
        return read_pieces(path, [&](const std::uint8_t* p, std::size_t n) { message.insert(message.end(), p, p + n); },
                           error);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!read_pieces(path, [&](const std::uint8_t* p, std::size_t n) { crypto_generichash_update(&state, p, n); },
                     error))
        return false;
    // The 64-byte digest is the message that a Prehashed signature covers.
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
    return true;
}

// Signs the message (prehash or file) and the trusted comment behind it.
Signature sign_message(const SecretKey& key, const std::uint8_t* message, std::size_t n,
                       std::string_view trusted_comment, SignatureAlgorithm algorithm)
{
    Signature s;
    s.untrusted_comment = "signature from KT42R station key " + key_id_text(key.key_id);
    s.algorithm = algorithm;
    s.key_id = key.key_id;
    // The comment is cleaned before it is signed, so the global signature covers exactly the text
    // the signature file will hold.
    s.trusted_comment = one_line_comment(trusted_comment, TRUSTED_COMMENT_MAX);
    crypto_sign_detached(s.signature.data(), nullptr, message, n, key.key.data());
    std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
    global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
    crypto_sign_detached(s.global_signature.data(), nullptr, global.data(), global.size(), key.key.data());
    return s;
}

Verdict verify_message(const PublicKey& key, const Signature& s, const std::uint8_t* message, std::size_t n,
                       std::string& why)
{
    // The key id is checked first, so a signature by another key gets a message naming both ids
    // instead of a bare mismatch.
    if (s.key_id != key.key_id) {
        why = "signed by key " + key_id_text(s.key_id) + ", not by key " + key_id_text(key.key_id);
        return Verdict::Bad;
    }
    if (crypto_sign_verify_detached(s.signature.data(), message, n, key.key.data()) != 0) {
        why = "the file is not the one signed";
        return Verdict::Bad;
    }
    // The global signature is checked only after the data signature, so a changed file is reported
    // as such even when the comment differs too.
    std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
    global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
    if (crypto_sign_verify_detached(s.global_signature.data(), global.data(), global.size(), key.key.data()) != 0) {
        why = "the trusted comment is not the one signed";
        return Verdict::Bad;
    }
    return Verdict::Good;
}

}  // namespace

bool crypto_ready()
{
    // sodium_init returns 0 on first success, 1 when already initialized and -1 on failure.
    return sodium_init() >= 0;
}

KeyPair generate_key_pair()
{
    KeyPair pair;
    crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
    // The key id is 8 random bytes, not derived from the key; both halves carry the same id, so
    // key files and signatures name the key alike.
    randombytes_buf(pair.public_key.key_id.data(), KEY_ID_SIZE);
    pair.secret_key.key_id = pair.public_key.key_id;
    return pair;
}

Signature sign_bytes(const SecretKey& key, std::string_view data, std::string_view trusted_comment,
                     SignatureAlgorithm algorithm)
{
    // Builds the same messages as sign_file, but from memory: the bytes themselves for Legacy,
    // their BLAKE2b-512 otherwise.
    if (algorithm == SignatureAlgorithm::Legacy)
        return sign_message(key, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), trusted_comment,
                            algorithm);
    const Digest d = prehash(data);
    return sign_message(key, d.data(), d.size(), trusted_comment, algorithm);
}

bool sign_file(const SecretKey& key, const std::string& path, std::string_view trusted_comment, Signature& out,
               std::string& error, SignatureAlgorithm algorithm)
{
    std::vector<std::uint8_t> message;
    if (!signed_message(path, algorithm, message, error))
        return false;
    out = sign_message(key, message.data(), message.size(), trusted_comment, algorithm);
    return true;
}

std::array<std::uint8_t, SIGNATURE_SIZE> sign_plain(const SecretKey& key, std::string_view data)
{
    // A plain signature over data, with no prehash, key id or trusted comment.
    std::array<std::uint8_t, SIGNATURE_SIZE> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                         key.key.data());
    return signature;
}

Verdict verify_plain(const PublicKey& key, const std::array<std::uint8_t, SIGNATURE_SIZE>& signature,
                     std::string_view data)
{
    // Returns only a verdict, with no reason, unlike verify_bytes and verify_file.
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const std::uint8_t*>(data.data()),
                                       data.size(), key.key.data()) == 0
               ? Verdict::Good
               : Verdict::Bad;
}

Verdict verify_bytes(const PublicKey& key, const Signature& signature, std::string_view data, std::string& why)
{
    if (signature.algorithm == SignatureAlgorithm::Legacy)
        return verify_message(key, signature, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), why);
    const Digest d = prehash(data);
    return verify_message(key, signature, d.data(), d.size(), why);
}

Verdict verify_file(const PublicKey& key, const Signature& signature, const std::string& path, std::string& why)
{
    std::vector<std::uint8_t> message;
    // When the file cannot be read, why holds the open or read error and the verdict is Bad.
    if (!signed_message(path, signature.algorithm, message, why))
        return Verdict::Bad;
    return verify_message(key, signature, message.data(), message.size(), why);
}

}  // namespace kt42r::signing
