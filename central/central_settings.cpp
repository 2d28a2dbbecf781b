/*
 * Reads the central settings file into url and station, one problem message for each line it
 * rejects, and builds the default station name from the host name and the working folder.
 */
#include "central/central_settings.h"

#include "util/file_io.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kt42r::central {

namespace {

// Strips the given characters from both ends; a string of nothing else gives the empty string, and
// "  url = x\r" gives "url = x".
std::string trimmed(const std::string& s, const char* blanks = " \t\r")
{
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string host_name()
{
    std::vector<std::uint8_t> bytes;
    // At most 256 bytes; where the file is absent or cannot be read the environment is tried, then
    // the fixed name.
    if (read_whole_file("/proc/sys/kernel/hostname", bytes, 256)) {
        // The system writes it with a line end.
        std::string name = trimmed(std::string(bytes.begin(), bytes.end()), " \t\r\n");
        // A name that still holds a line break inside is not taken.
        if (!name.empty() && name.find('\n') == std::string::npos)
            return name;
    }
    // COMPUTERNAME is tried before HOSTNAME; an empty value counts as unset.
    for (const char* var : {"COMPUTERNAME", "HOSTNAME"})
        if (const char* v = std::getenv(var); v && *v)
            return v;
    return "station";
}

}  // namespace

bool read_central_settings(const std::string& path, CentralSettings& out,
                           std::vector<std::string>& problems)
{
    std::vector<std::uint8_t> bytes;
    // No file is not an error: out is left untouched and true returned.
    if (!file_exists(path))
        return true;
    if (!read_whole_file(path, bytes, 65536)) {
        problems.push_back(path + ": cannot be read, or larger than 64 KiB");
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    std::size_t at = 0;
    // number counts every line, blank and comment lines included, so reported numbers match the
    // file; a last line without a line end is still read, and a final line end adds no empty line.
    for (int number = 1; at < text.size(); ++number) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : trimmed(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trimmed(line.substr(eq + 1));
        const bool printable = std::none_of(value.begin(), value.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
        });
        // Rejected lines: no '=', an empty value, control characters other than tab, or more than
        // 1024 bytes. A later line with the same key overwrites the earlier one.
        if (eq == std::string::npos || value.empty() || !printable || value.size() > 1024) {
            problems.push_back(path + ":" + std::to_string(number) + ": expected key = value");
        } else if (key == "url") {
            out.url = value;
        } else if (key == "station") {
            out.station = value;
        } else {
            problems.push_back(path + ":" + std::to_string(number) + ": unknown key \"" + key + "\"");
        }
    }
    // problems.empty() also counts entries the caller put in before this call.
    return problems.empty();
}

std::string default_station_name(const std::string& work_dir)
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(work_dir, ec);
    // If the absolute path cannot be made, the folder is used as given; otherwise "." and ".." are
    // folded away, so host bench2 run in ./work from /home/u gives "bench2:/home/u/work".
    return host_name() + ":" + (ec ? work_dir : dir.lexically_normal().string());
}

}  // namespace kt42r::central
