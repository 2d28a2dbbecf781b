// kt42r-keys: the station's signing key in the working folder.
//
//   kt42r-keys [--workdir DIR] init   makes station.key and station.pub where
//                                     the station has no key, and makes a
//                                     missing station.pub again from station.key
//   kt42r-keys [--workdir DIR] init --new-key
//                                     replaces a lost station.key with a new
//                                     pair; the old station.pub is kept as
//                                     station-<old key id>.pub
//   kt42r-keys [--workdir DIR] show   prints the key id, the fingerprint and
//                                     the public key line, and checks that
//                                     the two files belong together
//
// Exit codes: 0 done; 1 the key cannot be made or read, or its files do not
// belong together (one line on standard error says why); 2 bad arguments.
#include "signing/station_key.h"
#include "util/file_io.h"
#include "util/program_version.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kt42r;
using namespace kt42r::signing;

namespace {

void print_public_key(const std::string& folder, const PublicKey& key)
{
    std::printf("key id: %s\n", key_id_text(key.key_id).c_str());
    std::printf("fingerprint: %s\n", key_fingerprint(key).c_str());
    std::printf("public key: %s\n", public_key_line(key).c_str());
    std::printf("public key file: %s\n", join_path(folder, STATION_PUBLIC_KEY_FILE).c_str());
}

int fault(const std::string& error)
{
    std::fprintf(stderr, "kt42r-keys: %s\n", error.c_str());
    return 1;
}

// The published key as it stands, then whether the station can sign with it.
int show(const std::string& folder)
{
    std::string error;
    const std::optional<PublicKey> published = load_public_key(join_path(folder, STATION_PUBLIC_KEY_FILE), error);
    if (published)
        print_public_key(folder, *published);
    if (!open_station_key(folder, KeyMaking::Never, error))
        return fault(error);
    return 0;
}

int init(const std::string& folder, bool new_key)
{
    KeyInit done = KeyInit::Existing;
    std::string old_public, error;
    if (!init_station_key(folder, new_key, done, old_public, error))
        return fault(error);
    if (done == KeyInit::Existing)
        std::printf("the station already has a key\n");
    if (done == KeyInit::PublicRebuilt)
        std::printf("%s was missing: rebuilt from %s\n", STATION_PUBLIC_KEY_FILE, STATION_SECRET_KEY_FILE);
    if (!old_public.empty())
        std::printf("made a new key; the old public key, kept as %s, does not verify files signed with the new "
                    "key: give the new %s to everyone who checks this station's files\n",
                    old_public.c_str(), STATION_PUBLIC_KEY_FILE);
    return show(folder);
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
    const bool is_show = argc == i + 1 && std::strcmp(argv[i], "show") == 0;
    const bool is_init = i < argc && std::strcmp(argv[i], "init") == 0;
    const bool new_key = is_init && argc == i + 2 && std::strcmp(argv[i + 1], "--new-key") == 0;
    if (!is_show && !(is_init && (argc == i + 1 || new_key))) {
        std::fprintf(stderr, "usage: kt42r-keys [--workdir DIR] init [--new-key] | show\n");
        return 2;
    }
    return is_show ? show(folder) : init(folder, new_key);
}
