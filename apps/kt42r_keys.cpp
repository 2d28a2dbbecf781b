// kt42r-keys: the station's signing key in the working folder.
//
//   kt42r-keys [--workdir DIR] init   makes station.key and station.pub
//                                     unless the station has a key
//   kt42r-keys [--workdir DIR] show   prints the key id, the fingerprint and
//                                     the public key line
//
// Exit codes: 0 done; 1 the key cannot be made or read (one line on
// standard error says why); 2 bad arguments.
#include "signing/station_key.h"
#include "util/file_io.h"
#include "util/program_version.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kt42r;
using namespace kt42r::signing;

namespace {

int show(const std::string& folder)
{
    std::string error;
    const std::optional<PublicKey> key = station_public_key(folder, error);
    if (!key) {
        std::fprintf(stderr, "kt42r-keys: %s\n", error.c_str());
        return 1;
    }
    // The secret key is checked too: a key that cannot sign is worth knowing about now.
    if (!load_secret_key(join_path(folder, STATION_SECRET_KEY_FILE), error))
        std::fprintf(stderr, "kt42r-keys: warning: %s\n", error.c_str());
    std::printf("key id: %s\n", key_id_text(key->key_id).c_str());
    std::printf("fingerprint: %s\n", key_fingerprint(*key).c_str());
    std::printf("public key: %s\n", public_key_line(*key).c_str());
    std::printf("public key file: %s\n", join_path(folder, STATION_PUBLIC_KEY_FILE).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-keys"))
        return 0;
    std::string folder = ".";
    int i = 1;
    if (argc > 2 && std::strcmp(argv[1], "--workdir") == 0) {
        folder = argv[2];
        i = 3;
    }
    if (argc != i + 1 || (std::strcmp(argv[i], "init") != 0 && std::strcmp(argv[i], "show") != 0)) {
        std::fprintf(stderr, "usage: kt42r-keys [--workdir DIR] init|show\n");
        return 2;
    }
    if (std::strcmp(argv[i], "show") == 0)
        return show(folder);
    bool created = false;
    std::string error;
    if (!init_station_key(folder, created, error)) {
        std::fprintf(stderr, "kt42r-keys: %s\n", error.c_str());
        return 1;
    }
    if (!created)
        std::printf("the station already has a key\n");
    return show(folder);
}
