#include "apps/kt42r_window.h"

#include <cstdio>

namespace kt42r {

std::string window_unavailable(bool)
{
    return "this build has no window; run with --headless";
}

// The program asks window_unavailable first; a window asked for all the
// same is a usage error, as it is there.
int run_window(int&, char**, const WindowRun&)
{
    std::fprintf(stderr, "kt42r: %s\n", window_unavailable(false).c_str());
    return 2;
}

}  // namespace kt42r
