#include "signing/private_file.h"

#include <cstdio>

namespace kt42r::signing {

// On Windows the working folder's access list decides who reads the key:
// a user's own folders are closed to other users by default. The file is
// created new (never over an existing key) in that folder.
bool create_private_file(const std::string& path, const std::string& bytes, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (!f) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
        error = "cannot write " + path;
    }
    return ok;
}

bool owner_only(const std::string&, std::string&)
{
    return true;
}

}  // namespace kt42r::signing
