// Key and signature files in minisign's formats, so that minisign itself
// checks what the station signs. Every file is outside bytes: the parsers
// check each length and character and never read past the text they get.
//
// Public key file (two lines):
//   "untrusted comment: <text>"
//   base64 of 42 bytes: "Ed" | key id (8) | Ed25519 public key (32)
// Secret key file (two lines), stored without a password (kdf "\0\0"):
//   "untrusted comment: <text>"
//   base64 of 158 bytes: "Ed" | kdf "\0\0" | "B2" | salt (32) |
//   opslimit (8, LE) | memlimit (8, LE) | key id (8) | Ed25519 secret key (64) |
//   checksum (32): BLAKE2b-256 of "Ed" | key id | secret key (all zero is
//   accepted too: minisign writes it so for keys without a password)
// Signature file "<FILE>.minisig" (four lines):
//   "untrusted comment: <text>"
//   base64 of 74 bytes: algorithm (2) | key id (8) | signature (64)
//       "ED": Ed25519 over the BLAKE2b-512 of the file (minisign's default)
//       "Ed": Ed25519 over the file itself (legacy)
//   "trusted comment: <text>"
//   base64 of 64 bytes: Ed25519 over signature (64) | trusted comment text
// Lines end with LF (CR LF is read too). Comments are one line of at most
// COMMENT_MAX bytes (trusted: TRUSTED_COMMENT_MAX) without control bytes
// (tabs allowed: minisign separates its own fields with them).
// The key id is shown as minisign shows it: the 8 bytes read as a
// little-endian number, 16 upper-case hex digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kt42r::signing {

inline constexpr std::size_t KEY_ID_SIZE = 8;
inline constexpr std::size_t PUBLIC_KEY_SIZE = 32;
inline constexpr std::size_t SECRET_KEY_SIZE = 64;
inline constexpr std::size_t SIGNATURE_SIZE = 64;
inline constexpr std::size_t CHECKSUM_SIZE = 32;
inline constexpr std::size_t COMMENT_MAX = 1024;
inline constexpr std::size_t TRUSTED_COMMENT_MAX = 8192;
// No key or signature file is longer; a longer one is refused unread.
inline constexpr std::size_t KEY_FILE_MAX = 4096;
inline constexpr std::size_t SIGNATURE_FILE_MAX = 2 * COMMENT_MAX + TRUSTED_COMMENT_MAX + 512;

using KeyId = std::array<std::uint8_t, KEY_ID_SIZE>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, PUBLIC_KEY_SIZE> key{};
};

struct SecretKey {
    KeyId key_id{};
    std::array<std::uint8_t, SECRET_KEY_SIZE> key{};  // seed | public key, as libsodium keeps it
};

enum class SignatureAlgorithm { Prehashed /* "ED" */, Legacy /* "Ed" */ };

struct Signature {
    std::string untrusted_comment;
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, SIGNATURE_SIZE> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, SIGNATURE_SIZE> global_signature{};
};

// "F43D75973F867BCB" for the key id bytes CB 7B 86 3F 97 75 3D F4.
std::string key_id_text(const KeyId& id);

// A comment made safe for one line: control bytes but tabs become spaces, and it is
// cut at max bytes.
std::string one_line_comment(std::string_view text, std::size_t max);

// The parsers return nothing and set error to one line saying what is wrong.
std::optional<PublicKey> parse_public_key_file(std::string_view text, std::string& error);
// The base64 line alone, as "minisign -P" takes it.
std::optional<PublicKey> parse_public_key_line(std::string_view line, std::string& error);
std::optional<SecretKey> parse_secret_key_file(std::string_view text, std::string& error);
std::optional<Signature> parse_signature_file(std::string_view text, std::string& error);

std::string public_key_line(const PublicKey& key);  // the base64 line, no LF
std::string public_key_file_text(const PublicKey& key);
std::string secret_key_file_text(const SecretKey& key);
std::string signature_file_text(const Signature& signature);

// BLAKE2b-256 of "Ed" | key id | secret key: the secret key file's checksum.
std::array<std::uint8_t, CHECKSUM_SIZE> secret_key_checksum(const SecretKey& key);

}  // namespace kt42r::signing
