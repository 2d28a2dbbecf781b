// kt42r: the monitor. It opens its main window; with --headless it runs
// without one: message boxes go to standard error, each machine page
// reports on standard output.
//
//   kt42r [--headless] [--workdir DIR] [--simulate MACHINE]...
//         [--virtual-dir DIR] [--run-for SECONDS] [--central URL [--station NAME]]
//
// What differs between systems (where devices come from, how one monitor
// per working folder or desktop session is kept, how a refused second
// start brings the first window forward) is the platform session's
// (apps/platform_session.h); whether there is a window at all is the
// build's (apps/kt42r_window.h).
#include "sim/device_source.h"
#include "shell/headless_host.h"
#include "apps/kt42r_options.h"
#include "apps/kt42r_window.h"
#include "apps/platform_session.h"
#include "shell/trace_files.h"
#include "util/program_version.h"

#include <functional>

#include <csignal>
#include <cstdio>
#include <filesystem>

using namespace kt42r;

namespace {

HeadlessHost* g_host = nullptr;

void on_signal(int)
{
    if (g_host)
        g_host->quit();
}

// Why the options cannot run here, or empty.
std::string refusal(const MonitorOptions& options, const PlatformSession& platform)
{
    if (!options.headless) {
        std::string why = window_unavailable(platform.display_present());
        if (!why.empty())
            return why;
    }
    return platform.unsupported(options);
}

// The customer trailer sits in the program's own file. Asked before the
// working folder changes, since argv[0] may be relative to the folder the
// program was started in.
std::string program_path(const PlatformSession& platform, const char* argv0)
{
    std::string path = platform.program_file();
    if (path.empty())
        path = std::filesystem::absolute(argv0).string();
    return path;
}

// The working folder of --workdir or --documents; empty: the current one.
std::filesystem::path work_dir(const MonitorOptions& options, const PlatformSession& platform)
{
    if (!options.documents)
        return options.work_dir;
    const std::filesystem::path documents = platform.documents_folder();
    return documents.empty() ? documents : documents / "KT42R";
}

bool enter_work_dir(const MonitorOptions& options, const PlatformSession& platform)
{
    const std::filesystem::path dir = work_dir(options, platform);
    if (dir.empty() && !options.documents)
        return true;
    if (dir.empty()) {
        std::fprintf(stderr, "kt42r: the user's documents folder is not known here\n");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::current_path(dir, ec);
    if (!ec)
        return true;
    std::fprintf(stderr, "kt42r: cannot change into %s\n", dir.string().c_str());
    return false;
}

WindowRun window_run(const MonitorOptions& options, PlatformSession& platform, DeviceSource& source,
                     Clock& clock, const std::string& program, Station& station)
{
    WindowRun run;
    run.station = &station;
    run.central_reporter = station.central_reporter(clock, false);
    run.source = &source;
    run.clock = &clock;
    run.program_path = program;
    run.run_for_ms = options.run_for_ms;
    run.step_answered_links = !options.ticks_only;
    run.hooks = platform.prepare_window();
    return run;
}

// The main window's core without a window, until --run-for has passed,
// the core closes, or Ctrl+C or SIGTERM comes.
int run_headless(const MonitorOptions& options, PlatformSession& platform, DeviceSource& source,
                 Clock& clock, const std::string& program, Station& station)
{
    HeadlessHost host(clock);
    Kt42rMain core(host, source.backend(), clock, ".", program);
    station.attach(core);
    host.set_core(&core);
    host.set_step_answered_links(!options.ticks_only);
    host.add_source(connect_source(source, core), [&source] { return source.change_fd(); });
    if (station.central())
        host.add_source(station.central_reporter(clock, true));
    platform.prepare_headless(host);

    g_host = &host;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    core.FormCreate();
    std::printf("%s\n", core.caption().c_str());
    std::fflush(stdout);
    host.run(options.run_for_ms);
    core.FormClose();
    core.FormDestroy();
    station.detach(core);
    station.stop();
    g_host = nullptr;
    return core.startup_failed() ? 1 : 0;
}

// The station: the search index, and the central sender when --central or
// the working folder's settings ask for one. A bad --central is the
// caller's to refuse; a bad settings file only leaves central collection off.
std::unique_ptr<Station> open_station(const MonitorOptions& options)
{
    StationSettings settings;
    settings.central = {options.central_url, options.station};
    settings.message = [](const std::string& text) { std::fprintf(stderr, "kt42r: %s\n", text.c_str()); };
    std::string error;
    auto station = std::make_unique<Station>(settings, error);
    if (!error.empty())
        std::fprintf(stderr, "kt42r: %s%s\n", error.c_str(),
                     options.central_url.empty() ? "; central collection is off" : "");
    return station;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r"))
        return 0;
    MonitorOptions options;
    std::string error;
    if (!parse_monitor_options(argc, argv, options, error)) {
        std::fprintf(stderr, "kt42r: %s\n%s", error.c_str(), monitor_usage());
        return 2;
    }
    if (options.help) {
        std::fputs(monitor_usage(), stdout);
        return 0;
    }
    std::unique_ptr<PlatformSession> platform = make_platform_session();
    const std::string why = refusal(options, *platform);
    if (!why.empty()) {
        std::fprintf(stderr, "kt42r: %s\n", why.c_str());
        return 2;
    }
    const std::string program = program_path(*platform, argv[0]);
    if (!enter_work_dir(options, *platform))
        return 2;

    Clock& clock = system_clock();
    if (!platform->claim_instance()) {
        // A refused start leaves its banner in the day's program log, as the
        // window it would have built writes it, and touches nothing else.
        write_program_log_banner(".", clock);
        return 1;
    }
    std::unique_ptr<Station> station = open_station(options);
    if (!options.central_url.empty() && !station->central())
        return 2;
    std::unique_ptr<DeviceSource> source = options.simulate.empty()
                                               ? platform->make_device_source(options)
                                               : make_simulated_source(options.simulate, clock);
    const int code =
        options.headless
            ? run_headless(options, *platform, *source, clock, program, *station)
            : run_window(argc, argv, window_run(options, *platform, *source, clock, program, *station));
    station->stop();
    if (CentralLink* central = station->central()) {
        if (options.headless)
            std::fprintf(stderr, "%s\n", central->status_line().c_str());
    }
    return code;
}
