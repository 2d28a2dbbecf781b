// The station's key pair: made once in the working folder (on first use or
// by kt42r-keys init), without a password so that signing runs unattended.
//
//   <folder>/station.key  the secret key, readable by its owner only
//   <folder>/station.pub  the public key, for anyone who checks a report
//
// Both in minisign's formats: "minisign -V -p station.pub -m REPORT" checks
// a report signed here. A secret key file that others may read is refused.
#pragma once

#include "signing/minisign_format.h"

#include <optional>
#include <string>

namespace kt42r::signing {

inline constexpr const char* STATION_SECRET_KEY_FILE = "station.key";
inline constexpr const char* STATION_PUBLIC_KEY_FILE = "station.pub";

// Makes the key pair in folder unless a secret key is already there;
// created says which. False, with error, when the files cannot be written.
bool init_station_key(const std::string& folder, bool& created, std::string& error);

// The keys of the station in folder; nothing, with a one-line error, when
// a file is missing, malformed or (the secret key) readable by others.
std::optional<PublicKey> load_public_key(const std::string& path, std::string& error);
std::optional<SecretKey> load_secret_key(const std::string& path, std::string& error);
std::optional<PublicKey> station_public_key(const std::string& folder, std::string& error);

// "F43D75973F867BCB", the id minisign shows for the station's key.
std::optional<std::string> station_key_id(const std::string& folder, std::string& error);

// "SHA256:..." of the 32 public key bytes, hex in groups of four.
std::string key_fingerprint(const PublicKey& key);

// Signs the file with the station key of folder, making the key pair
// first when there is none, and writes "<path>.minisig" beside it (whole
// or not at all). The trusted comment is stored and signed with it.
bool sign_with_station_key(const std::string& folder, const std::string& path,
                           const std::string& trusted_comment, std::string& error);

}  // namespace kt42r::signing
