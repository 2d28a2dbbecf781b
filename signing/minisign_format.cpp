/*
 * Reads and writes minisign public key, secret key and signature files. Each parser cuts the text
 * into lines with split_lines. It checks each comment line with comment_line and decodes each
 * base64 line with decode_line to an exact byte count, then copies fields out at fixed offsets;
 * any failure sets error and returns nothing. The writers build the same byte layouts and end each
 * line with line_of, so their output parses again with the parsers here.
 */
#include "signing/minisign_format.h"

#include "util/base64.h"
#include "util/hex.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kt42r::signing {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// 2 algorithm bytes + 8 key id bytes + 32 key bytes = 42.
constexpr std::size_t PUBLIC_KEY_BYTES = 2 + KEY_ID_SIZE + PUBLIC_KEY_SIZE;           // 42
// 2 algorithm + 2 kdf + 2 checksum algorithm = 6, then salt 32, opslimit and memlimit 8 + 8, key
// id 8, secret key 64 and checksum 32: 158 in all.
constexpr std::size_t SECRET_KEY_BYTES = 6 + 32 + 16 + KEY_ID_SIZE + SECRET_KEY_SIZE + CHECKSUM_SIZE;  // 158
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + KEY_ID_SIZE + SIGNATURE_SIZE;        // 74

// Secret key file offsets.
constexpr std::size_t SK_KDF = 2, SK_CHK_ALG = 4, SK_KEY_ID = 54, SK_KEY = 62, SK_CHECKSUM = 126;

// The text cut into lines at LF, a CR before it dropped. A final line
// without LF counts too; an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // At most eight lines are collected, so the vector stays small however many line ends the text
    // holds.
    while (!text.empty() && lines.size() < 8) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Example: "abc\r\ndef" gives "abc" and "def"; a CR anywhere but just before an LF stays
        // in the line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

bool has_control_bytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass, so UTF-8 text in a comment is kept.
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

// The text behind prefix on a comment line of at most max bytes.
std::optional<std::string> comment_line(std::string_view line, std::string_view prefix, std::size_t max,
                                        const char* what, std::string& error)
{
    if (line.substr(0, prefix.size()) != prefix) {
        // The message names the prefix without its trailing ": ", for example: secret key: no
        // "untrusted comment" line.
        error = std::string(what) + ": no \"" + std::string(prefix.substr(0, prefix.size() - 2)) + "\" line";
        return std::nullopt;
    }
    const std::string_view text = line.substr(prefix.size());
    if (text.size() > max || has_control_bytes(text)) {
        error = std::string(what) + ": the comment is too long or holds control characters";
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size,
                                                     const char* what, std::string& error)
{
    std::optional<std::vector<std::uint8_t>> bytes = base64_decode(line);
    // The decoded length must match exactly, so base64 of 41 or 43 bytes is refused for a public
    // key line, the same as text that is not base64 at all.
    if (!bytes || bytes->size() != size) {
        error = std::string(what) + ": malformed (not base64 of " + std::to_string(size) + " bytes)";
        return std::nullopt;
    }
    return bytes;
}

// A two-line file: its untrusted comment and its base64 line.
bool two_lines(std::string_view text, const char* what, std::string& comment, std::string_view& data,
               std::string& error)
{
    // Checked before splitting, so an overlong text is never scanned.
    if (text.size() > KEY_FILE_MAX) {
        error = std::string(what) + ": too long to be one";
        return false;
    }
    const std::vector<std::string_view> lines = split_lines(text);
    // Every line after the second must be empty: "c\nd\n\n" passes, but a third line holding text
    // is refused.
    if (lines.size() < 2 || (lines.size() > 2 && !std::all_of(lines.begin() + 2, lines.end(),
                                                              [](std::string_view l) { return l.empty(); }))) {
        error = std::string(what) + ": not two lines";
        return false;
    }
    std::optional<std::string> c = comment_line(lines[0], UNTRUSTED_PREFIX, COMMENT_MAX, what, error);
    if (!c)
        return false;
    comment = *c;
    data = lines[1];
    return true;
}

// Copies N bytes starting at offset at; every caller has first checked the vector's size through
// decode_line, so at + N stays inside it.
template <std::size_t N>
void copy_out(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from, std::size_t at)
{
    std::memcpy(to.data(), from.data() + at, N);
}

std::string line_of(std::string_view prefix, std::string_view text)
{
    return std::string(prefix) + std::string(text) + "\n";
}

}  // namespace

std::string key_id_text(const KeyId& id)
{
    // As minisign prints it: the little-endian number in upper-case hex
    // without leading zeros, so that the id we show is the one minisign
    // shows for the same key.
    std::string text;
    // Bytes are taken from last to first, which gives the hex of the little-endian number: CB 7B
    // 86 3F 97 75 3D F4 becomes "F43D75973F867BCB".
    for (std::size_t i = KEY_ID_SIZE; i-- > 0;)
        append_hex_byte(text, id[i], true);
    // Example: bytes 01 00 00 00 00 00 00 00 give "0000000000000001", cut to "1". When every digit
    // is 0, find_first_not_of returns npos and the min keeps the last "0".
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    return text.substr(first);
}

std::string one_line_comment(std::string_view text, std::size_t max)
{
    // The text is cut first and cleaned afterwards, so the result never exceeds max bytes; the cut
    // can fall inside a multi-byte UTF-8 character.
    std::string out(text.substr(0, max));
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            c = ' ';
    }
    return out;
}

std::optional<PublicKey> parse_public_key_line(std::string_view line, std::string& error)
{
    const auto bytes = decode_line(line, PUBLIC_KEY_BYTES, "public key", error);
    if (!bytes)
        return std::nullopt;
    // Only the algorithm id "Ed" is taken as an Ed25519 public key; "ED" is refused here.
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        error = "public key: not an Ed25519 key";
        return std::nullopt;
    }
    PublicKey key;
    copy_out(key.key_id, *bytes, 2);
    // The key id comes from bytes 2..9 and the public key from bytes 10..41.
    copy_out(key.key, *bytes, 2 + KEY_ID_SIZE);
    return key;
}

std::optional<PublicKey> parse_public_key_file(std::string_view text, std::string& error)
{
    std::string comment;
    std::string_view data;
    if (!two_lines(text, "public key", comment, data, error))
        return std::nullopt;
    return parse_public_key_line(data, error);
}

std::optional<SecretKey> parse_secret_key_file(std::string_view text, std::string& error)
{
    std::string comment;
    std::string_view data;
    if (!two_lines(text, "secret key", comment, data, error))
        return std::nullopt;
    const auto bytes = decode_line(data, SECRET_KEY_BYTES, "secret key", error);
    if (!bytes)
        return std::nullopt;
    const std::uint8_t* b = bytes->data();
    if (b[0] != 'E' || b[1] != 'd' || b[SK_CHK_ALG] != 'B' || b[SK_CHK_ALG + 1] != '2') {
        error = "secret key: not an Ed25519 key with a BLAKE2b checksum";
        return std::nullopt;
    }
    // Two zero bytes at SK_KDF mark a key stored without a password; any other value is refused
    // with the password message.
    if (b[SK_KDF] != 0 || b[SK_KDF + 1] != 0) {
        error = "secret key: protected by a password (the station signs unattended: make it with kt42r-keys init)";
        return std::nullopt;
    }
    SecretKey key;
    copy_out(key.key_id, *bytes, SK_KEY_ID);
    copy_out(key.key, *bytes, SK_KEY);
    // The checksum is recomputed from the parsed id and key, then compared with the stored one; a
    // stored checksum of all zeros skips the comparison.
    const auto sum = secret_key_checksum(key);
    const bool zero = std::all_of(b + SK_CHECKSUM, b + SK_CHECKSUM + CHECKSUM_SIZE, [](std::uint8_t v) { return v == 0; });
    if (!zero && std::memcmp(sum.data(), b + SK_CHECKSUM, CHECKSUM_SIZE) != 0) {
        error = "secret key: damaged (its checksum does not match)";
        return std::nullopt;
    }
    return key;
}

std::optional<Signature> parse_signature_file(std::string_view text, std::string& error)
{
    if (text.size() > SIGNATURE_FILE_MAX) {
        error = "signature: too long to be one";
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = split_lines(text);
    // As in two_lines, lines after the fourth must be empty.
    if (lines.size() < 4 || (lines.size() > 4 && !std::all_of(lines.begin() + 4, lines.end(),
                                                              [](std::string_view l) { return l.empty(); }))) {
        error = "signature: not four lines";
        return std::nullopt;
    }
    Signature s;
    std::optional<std::string> untrusted = comment_line(lines[0], UNTRUSTED_PREFIX, COMMENT_MAX, "signature", error);
    if (!untrusted)
        return std::nullopt;
    s.untrusted_comment = *untrusted;
    const auto sig = decode_line(lines[1], SIGNATURE_LINE_BYTES, "signature", error);
    if (!sig)
        return std::nullopt;
    // "ED" marks a Prehashed signature and "Ed" a Legacy one; any other pair of bytes is refused.
    if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
        s.algorithm = SignatureAlgorithm::Prehashed;
    } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
        s.algorithm = SignatureAlgorithm::Legacy;
    } else {
        error = "signature: unknown algorithm";
        return std::nullopt;
    }
    copy_out(s.key_id, *sig, 2);
    copy_out(s.signature, *sig, 2 + KEY_ID_SIZE);
    std::optional<std::string> trusted =
        comment_line(lines[2], TRUSTED_PREFIX, TRUSTED_COMMENT_MAX, "signature", error);
    if (!trusted)
        return std::nullopt;
    s.trusted_comment = *trusted;
    // The fourth line must decode to exactly one 64-byte global signature, with no algorithm bytes
    // or key id in front of it.
    const auto global = decode_line(lines[3], SIGNATURE_SIZE, "signature's trusted comment", error);
    if (!global)
        return std::nullopt;
    copy_out(s.global_signature, *global, 0);
    return s;
}

std::string public_key_line(const PublicKey& key)
{
    // The rest of the initializer is zero, and both memcpy calls overwrite it.
    std::uint8_t bytes[PUBLIC_KEY_BYTES] = {'E', 'd'};
    std::memcpy(bytes + 2, key.key_id.data(), KEY_ID_SIZE);
    std::memcpy(bytes + 2 + KEY_ID_SIZE, key.key.data(), PUBLIC_KEY_SIZE);
    return base64_encode(bytes, sizeof bytes);
}

std::string public_key_file_text(const PublicKey& key)
{
    return line_of(UNTRUSTED_PREFIX, "minisign public key " + key_id_text(key.key_id)) +
           public_key_line(key) + "\n";
}

std::array<std::uint8_t, CHECKSUM_SIZE> secret_key_checksum(const SecretKey& key)
{
    std::array<std::uint8_t, CHECKSUM_SIZE> sum{};
    if (sodium_init() < 0)
        return sum;  // all zero: never a match for a real checksum
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, CHECKSUM_SIZE);
    const std::uint8_t alg[2] = {'E', 'd'};
    crypto_generichash_update(&state, alg, sizeof alg);
    crypto_generichash_update(&state, key.key_id.data(), KEY_ID_SIZE);
    crypto_generichash_update(&state, key.key.data(), SECRET_KEY_SIZE);
    crypto_generichash_final(&state, sum.data(), CHECKSUM_SIZE);
    return sum;
}

std::string secret_key_file_text(const SecretKey& key)
{
    // The array starts zeroed, so the kdf bytes, salt, opslimit and memlimit stay zero;
    // parse_secret_key_file reads those zero kdf bytes as a key without a password.
    std::array<std::uint8_t, SECRET_KEY_BYTES> bytes{};
    bytes[0] = 'E';
    bytes[1] = 'd';
    bytes[SK_CHK_ALG] = 'B';
    bytes[SK_CHK_ALG + 1] = '2';
    std::memcpy(bytes.data() + SK_KEY_ID, key.key_id.data(), KEY_ID_SIZE);
    std::memcpy(bytes.data() + SK_KEY, key.key.data(), SECRET_KEY_SIZE);
    const auto sum = secret_key_checksum(key);
    std::memcpy(bytes.data() + SK_CHECKSUM, sum.data(), CHECKSUM_SIZE);
    std::string text = line_of(UNTRUSTED_PREFIX, "minisign secret key without password (KT42R station)") +
                       base64_encode(bytes.data(), bytes.size()) + "\n";
    // Only the local raw copy is cleared; the returned text still holds the secret key in base64.
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

std::string signature_file_text(const Signature& s)
{
    std::uint8_t bytes[SIGNATURE_LINE_BYTES] = {'E', s.algorithm == SignatureAlgorithm::Prehashed ? std::uint8_t{'D'}
                                                                                              : std::uint8_t{'d'}};
    std::memcpy(bytes + 2, s.key_id.data(), KEY_ID_SIZE);
    std::memcpy(bytes + 2 + KEY_ID_SIZE, s.signature.data(), SIGNATURE_SIZE);
    // one_line_comment keeps each comment on its own line, so the file stays four lines.
    // sign_message cleans trusted comments the same way, and parsed comments already have no
    // control bytes but tabs, so the text the global signature covers is written unchanged.
    return line_of(UNTRUSTED_PREFIX, one_line_comment(s.untrusted_comment, COMMENT_MAX)) +
           base64_encode(bytes, sizeof bytes) + "\n" +
           line_of(TRUSTED_PREFIX, one_line_comment(s.trusted_comment, TRUSTED_COMMENT_MAX)) +
           base64_encode(s.global_signature.data(), SIGNATURE_SIZE) + "\n";
}

}  // namespace kt42r::signing
