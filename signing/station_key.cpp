#include "signing/station_key.h"

#include "platform/files/private_file.h"
#include "signing/signer.h"
#include "util/file_io.h"

#include <sodium.h>

namespace kt42r::signing {

namespace {

bool read_key_file(const std::string& path, std::string& text, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!file_exists(path)) {
        error = path + ": no such key file";
        return false;
    }
    if (!read_whole_file(path, bytes, KEY_FILE_MAX)) {
        error = path + ": cannot be read, or too long to be a key file";
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

std::string in_folder(const std::string& folder, const char* name)
{
    return join_path(folder.empty() ? "." : folder, name);
}

}  // namespace

std::optional<PublicKey> load_public_key(const std::string& path, std::string& error)
{
    std::string text;
    if (!read_key_file(path, text, error))
        return std::nullopt;
    std::optional<PublicKey> key = parse_public_key_file(text, error);
    if (!key)
        error = path + ": " + error;
    return key;
}

std::optional<SecretKey> load_secret_key(const std::string& path, std::string& error)
{
    std::string text;
    if (!owner_only(path, error) || !read_key_file(path, text, error))
        return std::nullopt;
    std::optional<SecretKey> key = parse_secret_key_file(text, error);
    sodium_memzero(text.data(), text.size());
    if (!key)
        error = path + ": " + error;
    return key;
}

std::optional<PublicKey> station_public_key(const std::string& folder, std::string& error)
{
    return load_public_key(in_folder(folder, STATION_PUBLIC_KEY_FILE), error);
}

bool init_station_key(const std::string& folder, bool& created, std::string& error)
{
    created = false;
    const std::string secret_path = in_folder(folder, STATION_SECRET_KEY_FILE);
    if (file_exists(secret_path))
        return true;
    if (!crypto_ready()) {
        error = "the cryptography library cannot start";
        return false;
    }
    KeyPair pair = generate_key_pair();
    std::string secret = secret_key_file_text(pair.secret_key);
    sodium_memzero(pair.secret_key.key.data(), pair.secret_key.key.size());
    const bool secret_written = create_private_file(secret_path, secret, error);
    sodium_memzero(secret.data(), secret.size());
    if (!secret_written)
        return false;
    const std::string pub = public_key_file_text(pair.public_key);
    const std::string public_path = in_folder(folder, STATION_PUBLIC_KEY_FILE);
    if (!write_file_atomic(public_path, pub.data(), pub.size())) {
        std::remove(secret_path.c_str());
        error = "cannot write " + public_path;
        return false;
    }
    created = true;
    return true;
}

std::optional<std::string> station_key_id(const std::string& folder, std::string& error)
{
    std::optional<PublicKey> key = station_public_key(folder, error);
    if (!key)
        return std::nullopt;
    return key_id_text(key->key_id);
}

std::string key_fingerprint(const PublicKey& key)
{
    std::uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, key.key.data(), key.key.size());
    static const char digits[] = "0123456789abcdef";
    std::string text = "SHA256:";
    for (std::size_t i = 0; i < sizeof hash; ++i) {
        if (i && i % 2 == 0)
            text += ':';
        text += digits[hash[i] >> 4];
        text += digits[hash[i] & 15];
    }
    return text;
}

bool sign_with_station_key(const std::string& folder, const std::string& path, const std::string& trusted_comment,
                           std::string& error)
{
    bool created = false;
    if (!init_station_key(folder, created, error) || !crypto_ready())
        return false;
    std::optional<SecretKey> key = load_secret_key(in_folder(folder, STATION_SECRET_KEY_FILE), error);
    if (!key)
        return false;
    Signature signature;
    const bool signed_ok = sign_file(*key, path, trusted_comment, signature, error);
    sodium_memzero(key->key.data(), key->key.size());
    if (!signed_ok)
        return false;
    const std::string text = signature_file_text(signature);
    const std::string sig_path = path + ".minisig";
    if (!write_file_atomic(sig_path, text.data(), text.size())) {
        error = "cannot write " + sig_path;
        return false;
    }
    return true;
}

}  // namespace kt42r::signing
