// The window placement file "tarnwick_linker.KT4R" in the current folder:
//   line 1  "%s Ver:%s %s %s"  (or "%s(SOHO) Ver:%s %s %s"): model word,
//           version, version date, notice; written, never read back
//   line 2  "%d %d %d %d "  Top, Left, Width, Height
// Text mode: CR LF line ends. Written through a temporary file, so a failed
// write keeps the old file.
#pragma once

#include <string>

namespace kt42r {

inline constexpr const char* PLACEMENT_FILE_NAME = "tarnwick_linker.KT4R";

struct WindowPlacement {
    int top = 0;
    int left = 0;
    int width = 600;
    int height = 350;
};

// True when line 2 holds all four numbers.
bool read_window_placement(const std::string& path, WindowPlacement& out);
bool write_window_placement(const std::string& path, const WindowPlacement& placement,
                            const std::string& model_word, bool soho);

// The default size, centred on a screen of the given size.
WindowPlacement default_window_placement(int screen_width, int screen_height);

// "%s v%s %s", in the SOHO edition "%s(SOHO) v%s %s".
std::string main_window_caption(const std::string& model_word, bool soho);

}  // namespace kt42r
