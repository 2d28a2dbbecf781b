#include "shell/placement.h"

#include "shell/customer.h"
#include "util/file_io.h"
#include "util/text.h"

#include <cstdio>

namespace kt42r {

bool read_window_placement(const std::string& path, WindowPlacement& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char line1[1025] = {};
    char line2[1025] = {};
    // Both lines must be read; a file that holds only one line fails the read.
    bool ok = std::fgets(line1, sizeof line1, f) && std::fgets(line2, sizeof line2, f);
    std::fclose(f);
    if (!ok)
        return false;
    WindowPlacement p;
    // out is assigned only when all four numbers parse, so a failed read leaves the caller's value
    // as it was.
    if (std::sscanf(line2, "%d %d %d %d", &p.top, &p.left, &p.width, &p.height) != 4)
        return false;
    out = p;
    return true;
}

bool write_window_placement(const std::string& path, const WindowPlacement& placement,
                            const std::string& model_word, bool soho)
{
    std::string text = strprintf(soho ? "%s(SOHO) Ver:%s %s %s\n" : "%s Ver:%s %s %s\n",
                                 model_word.c_str(), PROGRAM_VERSION, PROGRAM_VERSION_DATE,
                                 NOTICE_TEXT) +
                       strprintf("%d %d %d %d \n", placement.top, placement.left,
                                 placement.width, placement.height);
    text = to_crlf(text);
    // Through a temporary file: a full disk keeps the old placement.
    return write_file_atomic(path, text.data(), text.size());
}

WindowPlacement default_window_placement(int screen_width, int screen_height)
{
    WindowPlacement p;
    p.width = 600;
    p.height = 350;
    if (screen_width < p.width)
        p.width = screen_width;
    if (screen_height < p.height)
        p.height = screen_height;
    // Example: a 1920x1080 screen keeps 600x350 and gets left (1920-600)/2 = 660 and top
    // (1080-350)/2 = 365; a 500-wide screen clamps width to 500 and left to 0.
    p.left = (screen_width - p.width) / 2;
    p.top = (screen_height - p.height) / 2;
    return p;
}

std::string main_window_caption(const std::string& model_word, bool soho)
{
    if (soho)
        return strprintf("%s(SOHO) v%s %s", model_word.c_str(), PROGRAM_VERSION,
                         PROGRAM_VERSION_DATE);
    return strprintf("%s v%s %s", model_word.c_str(), PROGRAM_VERSION, PROGRAM_VERSION_DATE);
}

}  // namespace kt42r
