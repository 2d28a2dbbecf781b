// Ed25519 signatures in minisign's form (signing/minisign_format.h) over
// bytes and files, through libsodium. Files are read a piece at a time, so
// a report of some gigabytes is signed and checked without holding it.
#pragma once

#include "signing/minisign_format.h"

#include <string>
#include <string_view>

namespace kt42r::signing {

struct KeyPair {
    PublicKey public_key;
    SecretKey secret_key;
};

// False when libsodium cannot start (no usable random source).
bool crypto_ready();

// A new key pair with a random key id.
KeyPair generate_key_pair();

// The signature of data (or of the file at path) with the trusted comment
// (made one line first, as it is written). False for a file that cannot be
// read, with error saying so.
Signature sign_bytes(const SecretKey& key, std::string_view data, std::string_view trusted_comment,
                     SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed);
bool sign_file(const SecretKey& key, const std::string& path, std::string_view trusted_comment,
               Signature& out, std::string& error, SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed);

enum class Verdict { Good, Bad };

// Plain Ed25519 over the bytes themselves, with no comment or prehash: for
// short texts that any Ed25519 tool checks from the public key alone.
std::array<std::uint8_t, SIGNATURE_SIZE> sign_plain(const SecretKey& key, std::string_view data);
Verdict verify_plain(const PublicKey& key, const std::array<std::uint8_t, SIGNATURE_SIZE>& signature,
                     std::string_view data);

// Good only when the signature is by key over exactly these bytes and the
// trusted comment is the one signed; why says what failed otherwise.
Verdict verify_bytes(const PublicKey& key, const Signature& signature, std::string_view data, std::string& why);
Verdict verify_file(const PublicKey& key, const Signature& signature, const std::string& path, std::string& why);

}  // namespace kt42r::signing
