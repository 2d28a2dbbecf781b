/*
 * Reports the KT42R_VERSION_TEXT build text and prints it as NAME VERSION when asked.
 */
#include "util/program_version.h"

#include <cstdio>
#include <cstring>

namespace kt42r {

const char* program_version()
{
    return KT42R_VERSION_TEXT;
}

std::string program_version_line(const char* name)
{
    return std::string(name) + " " + program_version();
}

bool print_version_if_asked(int argc, char** argv, const char* name)
{
    // Only argv[1] is checked.
    if (argc < 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    std::printf("%s\n", program_version_line(name).c_str());
    return true;
}

}  // namespace kt42r
