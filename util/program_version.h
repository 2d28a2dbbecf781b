// This build's version, and the one answer every program gives to
// "--version".
#pragma once

#include <string>

namespace kt42r {

// This build's version text ("1.05.2"): the project's version in CMake.
const char* program_version();

// "NAME VERSION", the line a program prints for --version.
std::string program_version_line(const char* name);

// True when the first argument is "--version": the version line has then
// been printed to standard output and the program ends with exit code 0.
bool print_version_if_asked(int argc, char** argv, const char* name);

}  // namespace kt42r
