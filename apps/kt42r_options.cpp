/*
 * Turns the monitor's arguments into a MonitorOptions, one field or switch per flag, and stops at
 * the first problem with a message in error. Flags with a value take the next argument through a
 * shared lambda. A --simulate description is parsed only to check it, and its text is what gets
 * kept. A --virtual-dir is made absolute while parsing. Rules that involve two flags are checked
 * after the whole line has been read, so they hold whatever order the flags come in.
 */
#include "apps/kt42r_options.h"

#include "sim/sim_settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kt42r {

namespace {

// The socket folder as an absolute path; false with a message when it is
// not a folder that is there.
bool virtual_dir_of(const std::string& given, std::string& out, std::string& error)
{
    // The error_code overloads report a failed lookup in ec instead of throwing, and the same ec
    // is reused for the folder test.
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(given, ec);
    // An empty argument is refused outright; a missing path or a file that is not a folder makes
    // is_directory false.
    if (given.empty() || ec || !std::filesystem::is_directory(dir, ec)) {
        error = "--virtual-dir " + given + ": no such folder";
        return false;
    }
    // Normalised as text only, without following links: "/w/./socks/../s" becomes "/w/s".
    out = dir.lexically_normal().string();
    return true;
}

}  // namespace

const char* monitor_usage()
{
    return "usage: kt42r [--headless] [--workdir DIR | --documents] [--simulate MACHINE]...\n"
           "             [--virtual-dir DIR] [--run-for SECONDS] [--central URL [--station NAME]]\n"
           "  --headless          run without a window; message boxes go to standard error\n"
           "  --workdir DIR       keep every file below DIR (created if missing)\n"
           "  --documents         keep every file below KT42R in the user's documents folder\n"
           "  --simulate MACHINE  attach a virtual machine described as KIND[,key=value]...\n"
           "                      KIND duplicator|eraser|type6; keys id, ports, firmware,\n"
           "                      log, nickname, runs, job, copytime, faults, losses, late,\n"
           "                      plug, unplug, seed, delay, wire, abort, probe, infoblock\n"
           "  --virtual-dir DIR   machines are UNIX sockets VVVV_PPPP_NAME.sock in DIR\n"
           "                      (a relative DIR from the folder started in)\n"
           "  --run-for SECONDS   close as the window's close does after that time\n"
           "  --ticks-only        step the links on their 10 ms ticks only (while a log is\n"
           "                      fetched they also go on as soon as a reply has come)\n"
           "  --central URL       send every stored log record to this PostgreSQL database\n"
           "                      (libpq URL; the password from ~/.pgpass, PGPASSFILE or a\n"
           "                      service file); default: kt42r-central.conf in the working folder\n"
           "  --station NAME      this station's name in the central database\n"
           "                      (default: host name and working folder)\n"
           "  --version           print the program's name and version\n";
}

bool parse_monitor_options(int argc, char** argv, MonitorOptions& out, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes i by reference and steps it past the value, so the loop's own ++i lands on the
        // next flag: in "--workdir /x --headless", --workdir sits at 1, the value at 2, and the
        // loop goes on at 3.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) {
                error = "missing value after " + arg;
                return false;
            }
            v = argv[++i];
            return true;
        };
        std::string v;
        // A repeated flag with a single value keeps the last one given; --simulate instead adds
        // one description per use.
        if (arg == "--headless") {
            out.headless = true;
        } else if (arg == "--ticks-only") {
            out.ticks_only = true;
        } else if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--workdir") {
            if (!value(out.work_dir))
                return false;
        } else if (arg == "--documents") {
            out.documents = true;
        } else if (arg == "--central") {
            if (!value(out.central_url))
                return false;
        } else if (arg == "--station") {
            if (!value(out.station))
                return false;
        } else if (arg == "--virtual-dir") {
            if (!value(v) || !virtual_dir_of(v, out.virtual_dir, error))
                return false;
        } else if (arg == "--simulate") {
            if (!value(v))
                return false;
            // These settings are thrown away; only a description that parses is stored.
            SimSettings settings;
            std::string why;
            if (!parse_machine_description(v, settings, why)) {
                error = "--simulate " + v + ": " + why;
                return false;
            }
            out.simulate.push_back(v);
        } else if (arg == "--run-for") {
            if (!value(v))
                return false;
            char* end = nullptr;
            double s = std::strtod(v.c_str(), &end);
            // A trailing character ("5s") stops end short of the terminator. !(s > 0) refuses 0,
            // negatives and NaN, and the 1e7 cap refuses "inf" and keeps the milliseconds well
            // inside 64 bits.
            if (v.empty() || *end != '\0' || !(s > 0) || s > 1e7) {
                error = "--run-for takes a number of seconds above 0";
                return false;
            }
            // Rounded up: a run that was given a length ends.
            out.run_for_ms = static_cast<std::uint64_t>(std::ceil(s * 1000.0));
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // Checked after the loop, so either order of the two flags is refused.
    if (out.documents && !out.work_dir.empty()) {
        error = "--workdir and --documents exclude each other";
        return false;
    }
    if (!out.simulate.empty() && !out.virtual_dir.empty()) {
        error = "--simulate and --virtual-dir exclude each other";
        return false;
    }
    return true;
}

}  // namespace kt42r
