// The station's key pair: made once in the working folder (on first use or
// by kt42r-keys init), without a password so that signing runs unattended.
//
//   <folder>/station.key  the secret key, readable by its owner only
//   <folder>/station.pub  the public key, for anyone who checks a report
//
// Both in minisign's formats: "minisign -V -p station.pub -m REPORT" checks
// a report signed here. Nothing is signed unless the two files belong
// together: a secret key file that others may read, a damaged one, or a
// station.pub of another pair is refused. A pair is made only where
// neither file is: a lost station.key is never replaced behind the back
// of those who hold the published station.pub (kt42r-keys init --new-key
// does it when asked, keeping the old public key beside the new one).
#pragma once

#include "signing/minisign_format.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kt42r::signing {

inline constexpr const char* STATION_SECRET_KEY_FILE = "station.key";
inline constexpr const char* STATION_PUBLIC_KEY_FILE = "station.pub";

// The station's checked key pair, held in memory; the secret key is wiped
// when it goes.
class StationKey {
public:
    StationKey(const PublicKey& public_key, const SecretKey& secret_key);
    ~StationKey();
    StationKey(const StationKey&) = delete;
    StationKey& operator=(const StationKey&) = delete;

    const PublicKey& public_key() const { return public_; }
    std::string id() const { return key_id_text(public_.key_id); }

    // minisign's signature of the file at path (false, with error, when it
    // cannot be read).
    bool sign_file(const std::string& path, std::string_view trusted_comment, Signature& out,
                   std::string& error) const;
    // The plain Ed25519 signature of the bytes themselves.
    std::array<std::uint8_t, SIGNATURE_SIZE> sign_plain(std::string_view data) const;

private:
    PublicKey public_;
    SecretKey secret_;
};

enum class KeyMaking { Never, WhenNone };

// The station's key pair of folder, checked; with WhenNone a new pair is
// made first where neither file exists. Null, with a message that says
// what to do, for anything else.
std::unique_ptr<StationKey> open_station_key(const std::string& folder, KeyMaking making, std::string& error);

enum class KeyInit {
    Existing,       // the pair was there and belongs together
    Created,        // a new pair was made
    PublicRebuilt,  // station.pub was missing and is made again from station.key
};

// kt42r-keys init: makes the pair where there is none and rebuilds a
// missing station.pub. With new_key a lost station.key is replaced: the old
// station.pub is kept as station-<old key id>.pub (old_public says where)
// and a new pair is made. False, with error, when the files do not belong
// together or cannot be written, or when the secret key is lost and
// new_key was not asked for.
bool init_station_key(const std::string& folder, bool new_key, KeyInit& done, std::string& old_public,
                      std::string& error);

// A public key file (a station.pub, or one that minisign made).
std::optional<PublicKey> load_public_key(const std::string& path, std::string& error);

// "SHA256:..." of the 32 public key bytes, hex in groups of four.
std::string key_fingerprint(const PublicKey& key);

// Signs the file with the station key of folder (made on first use), and
// writes "<path>.minisig" beside it (whole or not at all). The trusted
// comment is stored and signed with it.
bool sign_with_station_key(const std::string& folder, const std::string& path,
                           const std::string& trusted_comment, std::string& error);

}  // namespace kt42r::signing
