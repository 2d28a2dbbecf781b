// Files only their owner may read, for the secret key. One file per
// platform (private_file_posix.cpp, private_file_win32.cpp), chosen in CMake.
#pragma once

#include <string>

namespace kt42r {

// Creates path, which must not exist yet, readable and writable by its
// owner alone, with the bytes in it. False, with error, otherwise.
bool create_private_file(const std::string& path, const std::string& bytes, std::string& error);

// True when no one but the owner may read the file (error says otherwise).
bool owner_only(const std::string& path, std::string& error);

}  // namespace kt42r
