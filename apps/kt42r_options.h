// Command line of the monitor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r {

struct MonitorOptions {
    bool headless = false;
    bool help = false;
    std::string work_dir;
    // Work in the user's documents folder, KT42R below it (the Start-menu
    // entry of the Windows installation starts the monitor so).
    bool documents = false;
    std::vector<std::string> simulate;  // machine descriptions, checked when parsed
    std::string virtual_dir;            // absolute (taken from the folder started in)
    std::uint64_t run_for_ms = 0;       // 0: until closed; a part of a millisecond counts as one
    // Links are stepped on the 10 ms ticks only, not also as soon as a
    // reply has come while a machine's log is fetched.
    bool ticks_only = false;
    // Central collection: the database's URL (libpq) and this station's
    // name; empty: the working folder's kt42r-central.conf decides.
    std::string central_url;
    std::string station;
};

// False with a message for an unknown option, a missing value, a machine
// description that does not parse, or a --virtual-dir folder that is not
// there. A relative --virtual-dir is made absolute against the current
// folder, before --workdir is entered.
bool parse_monitor_options(int argc, char** argv, MonitorOptions& out, std::string& error);
const char* monitor_usage();

}  // namespace kt42r
