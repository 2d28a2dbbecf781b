// The page settings file of one machine: the layout of its page and the job
// report file chosen for it, kept from one connection to the next.
//
// "<log directory>/<Machine ID>.kt4r-2.par", text, CR LF line ends:
//   line 1        Machine ID, then a blank          "%s \n"
//   line 2        top panel height                  "%d \n"
//   line 3        column count n                    "%d \n"
//   lines 4..3+n  width of column 0..n-1            "%d \n" each
//   line 4+n      job report file, may be empty     "%s\n"
// Read back the way the C library's fgets and fscanf("%d\n") would: line 1
// is read whole (up to 1023 characters) and its first blank-separated word
// must be the Machine ID, else nothing more is read; each number skips the
// white space around it, so blank lines between numbers do not count; the
// widths are taken only when n is at most 20, otherwise the line after the
// count is taken as the file name; the file name line (up to 511
// characters) loses its line end and its outer spaces.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kt42r {

inline constexpr int PAGE_WIDTH_TABLE_SIZE = 20;
inline constexpr int PAGE_GRID_COLUMNS = 8;
inline constexpr std::size_t PAGE_OUTPUT_FILE_MAX = 511;

struct PageSettings {
    int top_panel_height = 300;
    std::array<int, PAGE_WIDTH_TABLE_SIZE> column_widths{50, 120, 180, 120, 125, 290, 100, 375};
    std::string output_file;  // empty: no job report file
};

// "<dir>/<Machine ID>.kt4r-2.par", the ID made safe to stand in a file name.
std::string page_settings_path(const std::string& log_dir, const std::string& machine_id);

// Applies the file's content to settings; whatever is not read keeps its
// value. Returns false (settings unchanged) when the file cannot be read or
// names another machine.
bool parse_page_settings(std::string_view content, const std::string& machine_id,
                         PageSettings& settings);
bool read_page_settings(const std::string& path, const std::string& machine_id,
                        PageSettings& settings);

// The file's text (LF line ends) for the grid's column_count columns.
std::string format_page_settings(const std::string& machine_id, const PageSettings& settings,
                                 int column_count = PAGE_GRID_COLUMNS);
// Writes it with CR LF line ends, replacing the old file. False when it
// cannot be written.
bool write_page_settings(const std::string& path, const std::string& machine_id,
                         const PageSettings& settings, int column_count = PAGE_GRID_COLUMNS);

}  // namespace kt42r
