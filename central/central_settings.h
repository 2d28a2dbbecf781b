// Where the monitor sends its records: --central URL and --station NAME on
// the command line, or the settings file "kt42r-central.conf" in the
// working folder, lines of "key = value" ('#' starts a comment):
//   url = postgresql://station@db.example/kt42r?sslmode=verify-full
//   station = Bench 2
// The command line wins. No URL anywhere: no central collection. The file
// comes from outside: it is read with a size limit, and a line that does
// not parse is reported, never guessed at.
#pragma once

#include <string>
#include <vector>

namespace kt42r::central {

inline constexpr const char* CENTRAL_SETTINGS_FILE = "kt42r-central.conf";

struct CentralSettings {
    std::string url;
    std::string station;
};

// Reads the file if there is one. False (with the problems) when it exists
// but holds lines that do not parse; the settings read are kept.
bool read_central_settings(const std::string& path, CentralSettings& out,
                           std::vector<std::string>& problems);

// The station's name when none is given: "<host name>:<working folder>",
// which tells two monitors apart on one computer too.
std::string default_station_name(const std::string& work_dir);

}  // namespace kt42r::central
