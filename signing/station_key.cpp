/*
 * Loads, checks, makes and repairs the station's key files, and signs with them. open_station_key
 * is the signing path and init_station_key the path of kt42r-keys init: each looks at which of
 * station.key and station.pub exist, then goes through the helpers here, with open_pair the one
 * place a StationKey is built from files read and checked against each other. Each secret key
 * copy, file text or scratch buffer is wiped with sodium_memzero once it is no longer needed.
 */
#include "signing/station_key.h"

#include "platform/files/private_file.h"
#include "signing/signer.h"
#include "util/file_io.h"
#include "util/hex.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

namespace kt42r::signing {

namespace {

// Existence is tested on its own so that a missing file gets its own message. The read is bounded
// by KEY_FILE_MAX, and the raw bytes are wiped once copied into text, which the caller must wipe
// in turn.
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
    sodium_memzero(bytes.data(), bytes.size());
    return true;
}

std::string in_folder(const std::string& folder, const std::string& name)
{
    // An empty folder stands for the current directory.
    return join_path(folder.empty() ? "." : folder, name);
}

// libsodium keeps a secret key as seed | public key; the public half of
// the file is believed only when the seed gives it again.
std::optional<PublicKey> public_half(const SecretKey& secret)
{
    // The seed at the start of the stored key goes through crypto_sign_seed_keypair. The secret
    // key it gives in scratch is not needed and is wiped at once, and derived is compared with the
    // last PUBLIC_KEY_SIZE bytes of the stored key.
    std::array<std::uint8_t, PUBLIC_KEY_SIZE> derived{};
    std::array<std::uint8_t, SECRET_KEY_SIZE> scratch{};
    crypto_sign_seed_keypair(derived.data(), scratch.data(), secret.key.data());
    sodium_memzero(scratch.data(), scratch.size());
    PublicKey key;
    key.key_id = secret.key_id;
    std::memcpy(key.key.data(), secret.key.data() + SECRET_KEY_SIZE - PUBLIC_KEY_SIZE, PUBLIC_KEY_SIZE);
    if (key.key != derived)
        return std::nullopt;
    return key;
}

std::optional<SecretKey> load_secret_key(const std::string& path, std::string& error)
{
    std::string text;
    // owner_only runs first, so a key file that others may read is refused before any of it is
    // read.
    if (!owner_only(path, error) || !read_key_file(path, text, error))
        return std::nullopt;
    std::optional<SecretKey> key = parse_secret_key_file(text, error);
    // The text is wiped whether or not parsing succeeded.
    sodium_memzero(text.data(), text.size());
    if (!key) {
        error = path + ": " + error;
    } else if (!public_half(*key)) {
        error = path + ": damaged (its public half is not the one of its secret key)";
        sodium_memzero(key->key.data(), key->key.size());
        key.reset();
    }
    return key;
}

bool write_public_key(const std::string& folder, const PublicKey& key, std::string& error)
{
    const std::string text = public_key_file_text(key);
    const std::string path = in_folder(folder, STATION_PUBLIC_KEY_FILE);
    if (!write_file_atomic(path, text.data(), text.size())) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// A new pair; the secret key file is made first and never over another one.
bool make_key_pair(const std::string& folder, std::string& error)
{
    if (!crypto_ready()) {
        error = "the cryptography library cannot start";
        return false;
    }
    KeyPair pair = generate_key_pair();
    std::string secret = secret_key_file_text(pair.secret_key);
    // The secret half in pair is wiped as soon as its file text exists; the text is wiped after
    // the write, whether it succeeded or not.
    sodium_memzero(pair.secret_key.key.data(), pair.secret_key.key.size());
    const std::string secret_path = in_folder(folder, STATION_SECRET_KEY_FILE);
    const bool secret_written = create_private_file(secret_path, secret, error);
    sodium_memzero(secret.data(), secret.size());
    if (!secret_written)
        return false;
    // If station.pub cannot be written, the new station.key is removed again, since
    // open_station_key refuses a folder holding station.key alone.
    if (!write_public_key(folder, pair.public_key, error)) {
        std::remove(secret_path.c_str());
        return false;
    }
    return true;
}

std::string old_public_name(const PublicKey& key)
{
    return "station-" + key_id_text(key.key_id) + ".pub";
}

std::string lost_key_text(const std::string& folder, const PublicKey& published)
{
    const std::string id = key_id_text(published.key_id);
    return in_folder(folder, STATION_SECRET_KEY_FILE) + " is missing but " + STATION_PUBLIC_KEY_FILE +
           " (key " + id + ") is there: nothing is signed until a new key is made. A lost key is not replaced on "
           "its own: "
           "\"kt42r-keys init --new-key\" makes a new pair and keeps the old public key as " +
           old_public_name(published) + "; the old public key does not verify files signed with the new key, "
           "so the new station.pub must be given to everyone who checks this station's files.";
}

std::string mismatch_text(const std::string& folder, const PublicKey& published, const PublicKey& own)
{
    return in_folder(folder, STATION_PUBLIC_KEY_FILE) + " (key " + key_id_text(published.key_id) +
           ") does not match " + STATION_SECRET_KEY_FILE + " (key " + key_id_text(own.key_id) +
           "): nothing is signed until they match. If station.key is this station's key, remove station.pub and run "
           "\"kt42r-keys init\" to make it again from station.key.";
}

// Both files there: the secret key, checked against station.pub.
std::unique_ptr<StationKey> open_pair(const std::string& folder, std::string& error)
{
    std::optional<SecretKey> secret = load_secret_key(in_folder(folder, STATION_SECRET_KEY_FILE), error);
    if (!secret)
        return nullptr;
    // own is never empty here, as load_secret_key has already rejected any key that public_half
    // refuses.
    const std::optional<PublicKey> own = public_half(*secret);
    const std::optional<PublicKey> published = load_public_key(in_folder(folder, STATION_PUBLIC_KEY_FILE), error);
    std::unique_ptr<StationKey> key;
    // Key id and key bytes must both agree. When station.pub cannot be loaded, key stays null and
    // error keeps the load message.
    if (published && (published->key_id != own->key_id || published->key != own->key))
        error = mismatch_text(folder, *published, *own);
    else if (published)
        key = std::make_unique<StationKey>(*published, *secret);
    // The StationKey holds its own copy, so this one is wiped in every case.
    sodium_memzero(secret->key.data(), secret->key.size());
    return key;
}

// No station.key: refused while a station.pub says there was one.
bool secret_key_lost(const std::string& folder, std::string& error)
{
    const std::string public_path = in_folder(folder, STATION_PUBLIC_KEY_FILE);
    // Without station.pub a missing secret key is not treated as lost, and false lets the caller
    // make a pair. With it the result is true in both branches, and error tells whether
    // station.pub was readable.
    if (!file_exists(public_path))
        return false;
    const std::optional<PublicKey> published = load_public_key(public_path, error);
    if (published)
        error = lost_key_text(folder, *published);
    else
        error = in_folder(folder, STATION_SECRET_KEY_FILE) + " is missing, and " + error;
    return true;
}

// kt42r-keys init --new-key: the old public key moves aside, a pair is made.
bool replace_lost_key(const std::string& folder, std::string& old_public, std::string& error)
{
    const std::string public_path = in_folder(folder, STATION_PUBLIC_KEY_FILE);
    const std::optional<PublicKey> published = load_public_key(public_path, error);
    // An unreadable station.pub has no key id to name it by, so it moves to station.pub.damaged.
    old_public = published ? in_folder(folder, old_public_name(*published)) : public_path + ".damaged";
    if (file_exists(old_public)) {
        error = old_public + " is already there: move it away first";
        return false;
    }
    // The rename comes before make_key_pair so that writing the new station.pub cannot replace the
    // old one; if making the pair then fails, the old public key stays at old_public.
    if (std::rename(public_path.c_str(), old_public.c_str()) != 0) {
        error = "cannot rename " + public_path + " to " + old_public;
        return false;
    }
    return make_key_pair(folder, error);
}

// station.key without station.pub: the public key comes from the secret one.
bool rebuild_public_key(const std::string& folder, std::string& error)
{
    std::optional<SecretKey> secret = load_secret_key(in_folder(folder, STATION_SECRET_KEY_FILE), error);
    if (!secret)
        return false;
    const std::optional<PublicKey> own = public_half(*secret);
    sodium_memzero(secret->key.data(), secret->key.size());
    return write_public_key(folder, *own, error);
}

}  // namespace

StationKey::StationKey(const PublicKey& public_key, const SecretKey& secret_key)
    : public_(public_key), secret_(secret_key)
{
}

StationKey::~StationKey()
{
    sodium_memzero(secret_.key.data(), secret_.key.size());
}

bool StationKey::sign_file(const std::string& path, std::string_view trusted_comment, Signature& out,
                           std::string& error) const
{
    return signing::sign_file(secret_, path, trusted_comment, out, error);
}

std::array<std::uint8_t, SIGNATURE_SIZE> StationKey::sign_plain(std::string_view data) const
{
    return signing::sign_plain(secret_, data);
}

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

std::unique_ptr<StationKey> open_station_key(const std::string& folder, KeyMaking making, std::string& error)
{
    // A station.pub without station.key is refused before making is considered, so a pair is only
    // made where neither file exists. After a successful make_key_pair the station.pub check below
    // passes; a station.key without station.pub is refused, and only init_station_key rebuilds it.
    if (!crypto_ready()) {
        error = "the cryptography library cannot start";
        return nullptr;
    }
    const bool has_secret = file_exists(in_folder(folder, STATION_SECRET_KEY_FILE));
    if (!has_secret && secret_key_lost(folder, error))
        return nullptr;
    if (!has_secret && making == KeyMaking::Never) {
        error = "this station has no key (\"kt42r-keys init\" makes one)";
        return nullptr;
    }
    if (!has_secret && !make_key_pair(folder, error))
        return nullptr;
    if (!file_exists(in_folder(folder, STATION_PUBLIC_KEY_FILE))) {
        error = in_folder(folder, STATION_PUBLIC_KEY_FILE) +
                " is missing: nothing is signed until \"kt42r-keys init\" makes it again from station.key";
        return nullptr;
    }
    return open_pair(folder, error);
}

bool init_station_key(const std::string& folder, bool new_key, KeyInit& done, std::string& old_public,
                      std::string& error)
{
    const bool has_secret = file_exists(in_folder(folder, STATION_SECRET_KEY_FILE));
    const bool has_public = file_exists(in_folder(folder, STATION_PUBLIC_KEY_FILE));
    // When the secret key is lost and new_key is not set, secret_key_lost fills error and returns
    // true, which becomes false. done is set to Created before either call, even when that call
    // fails.
    if (has_secret && new_key) {
        error = in_folder(folder, STATION_SECRET_KEY_FILE) + " is there: --new-key only replaces a lost key";
        return false;
    }
    if (!has_secret && has_public) {
        done = KeyInit::Created;
        return new_key ? replace_lost_key(folder, old_public, error) : !secret_key_lost(folder, error);
    }
    if (!has_secret) {
        done = KeyInit::Created;
        return make_key_pair(folder, error);
    }
    if (!has_public) {
        done = KeyInit::PublicRebuilt;
        return rebuild_public_key(folder, error);
    }
    done = KeyInit::Existing;
    // The StationKey is built only to check that the pair belongs together, and it is destroyed at
    // once, wiping its secret.
    return open_pair(folder, error) != nullptr;
}

std::string key_fingerprint(const PublicKey& key)
{
    std::uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, key.key.data(), key.key.size());
    std::string text = "SHA256:";
    // Each hash byte adds two hex digits, and a colon goes before bytes 2, 4, 6 and so on, giving
    // groups of four digits after "SHA256:".
    for (std::size_t i = 0; i < sizeof hash; ++i) {
        if (i && i % 2 == 0)
            text += ':';
        append_hex_byte(text, hash[i]);
    }
    return text;
}

bool sign_with_station_key(const std::string& folder, const std::string& path, const std::string& trusted_comment,
                           std::string& error)
{
    // WhenNone makes a pair on the first signing in a folder where neither key file exists.
    const std::unique_ptr<StationKey> key = open_station_key(folder, KeyMaking::WhenNone, error);
    Signature signature;
    if (!key || !key->sign_file(path, trusted_comment, signature, error))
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
