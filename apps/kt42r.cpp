// kt42r: the monitor. It opens its main window; with --headless it runs
// without one: message boxes go to standard error, each machine page
// reports on standard output.
//
//   kt42r [--headless] [--workdir DIR] [--simulate SPEC]... [--virtual-dir DIR]
//         [--run-for SECONDS]
#include "apps/headless_host.h"
#include "apps/kt42r_options.h"
#include "apps/single_instance.h"
#include "apps/sim_schedule.h"
#include "platform/hid_linux/hid_linux.h"
#include "platform/hid_linux/udev_hotplug.h"
#include "platform/hid_socket/socket_bus.h"
#include "util/file_io.h"
#if KT42R_WITH_UI
#include "ui/desktop.h"
#include "ui/tform_kt42r.h"
#endif

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>

using namespace kt42r;

namespace {

HeadlessHost* g_host = nullptr;

void on_signal(int)
{
    if (g_host)
        g_host->quit();
}

// Where devices come from: real HID (hidapi + udev), a folder of sockets,
// or virtual machines in this process.
struct DeviceSource {
    std::unique_ptr<HidBackend> backend;
    std::unique_ptr<UdevHotplug> udev;
    std::unique_ptr<SocketDirWatcher> watcher;
    std::unique_ptr<SimSchedule> schedule;
};

DeviceSource make_source(const MonitorOptions& options, Clock& clock)
{
    DeviceSource s;
    if (!options.simulate.empty()) {
        auto bus = std::make_unique<SimBus>(clock);
        s.schedule = std::make_unique<SimSchedule>(clock, *bus, options.simulate);
        s.backend = std::move(bus);
    } else if (!options.virtual_dir.empty()) {
        s.backend = std::make_unique<SocketBus>(options.virtual_dir);
        s.watcher = std::make_unique<SocketDirWatcher>(options.virtual_dir);
        s.watcher->prime();
    } else {
        s.backend = std::make_unique<HidLinuxBackend>();
        s.udev = std::make_unique<UdevHotplug>();
    }
    return s;
}

// Host: the headless runner or the main window; both poll their sources.
template <typename Host>
void connect_source(DeviceSource& s, Host& host, Kt42rMain& core)
{
    if (s.schedule) {
        s.schedule->plug_initial();
        host.add_source([&s, &core] {
            for (const HotplugEvent& e : s.schedule->take_events())
                core.on_device_change(e.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                      e.path);
        });
    }
    if (s.watcher) {
        host.add_source([&s, &core] {
            for (const HotplugEvent& e : s.watcher->take_events())
                core.on_device_change(e.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                      e.path);
        });
    }
    if (s.udev) {
        host.add_source([&s, &core] {
            for (const HotplugEvent& e : s.udev->take_events())
                core.on_device_change(e.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                      e.path);
        });
    }
}

#if KT42R_WITH_UI
// Ctrl+C and SIGTERM reach the window through this pipe, so that it closes
// as the operator's close does.
int g_quit_pipe[2] = {-1, -1};

void on_window_signal(int)
{
    if (g_quit_pipe[1] >= 0) {
        ssize_t n = ::write(g_quit_pipe[1], "q", 1);
        (void)n;
    }
}

// The monitor with its window; a second start in the same folder brings
// this window to the front.
int run_window(int& argc, char** argv, const MonitorOptions& options, DeviceSource& source,
               Clock& clock, const std::string& program_path, const SingleInstance& instance)
{
    ui::DesktopRun run;
    run.backend = source.backend.get();
    run.clock = &clock;
    run.program_path = program_path;
    run.connect_sources = [&source](ui::TForm_KT42R& window) {
        connect_source(source, window, window.core());
    };
    run.knock_fd = instance.fd();
    run.take_knock = [fd = instance.fd()] {
        int knock = ::accept(fd, nullptr, nullptr);
        if (knock >= 0)
            ::close(knock);
    };
    if (::pipe2(g_quit_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        run.quit_fd = g_quit_pipe[0];
        std::signal(SIGINT, on_window_signal);
        std::signal(SIGTERM, on_window_signal);
    }
    run.run_for_seconds = options.run_for_seconds;
    run.step_answered_links = !options.ticks_only;
    return ui::run_desktop(argc, argv, run);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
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
#if KT42R_WITH_UI
    if (!options.headless && !ui::desktop_available()) {
        std::fprintf(stderr, "kt42r: no display for the window; run it under Xvfb "
                             "(xvfb-run -a kt42r ...) or with --headless\n");
        return 2;
    }
#else
    if (!options.headless) {
        std::fprintf(stderr, "kt42r: this build has no window; run with --headless\n");
        return 2;
    }
#endif
    // The customer trailer sits in the program's own file: ask the kernel
    // which file that is, since argv[0] may be a bare name found on PATH.
    std::error_code link_error;
    std::string program_path = std::filesystem::read_symlink("/proc/self/exe", link_error).string();
    if (link_error)
        program_path = std::filesystem::absolute(argv[0]).string();
    if (!options.work_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.work_dir, ec);
        if (::chdir(options.work_dir.c_str()) != 0) {
            std::fprintf(stderr, "kt42r: cannot change into %s\n", options.work_dir.c_str());
            return 2;
        }
    }
    SingleInstance instance(".");
    if (!instance.claimed()) {
        SingleInstance::knock(".");
        std::fprintf(stderr, "kt42r: another monitor already runs in this folder\n");
        return 1;
    }

    Clock& clock = system_clock();
    DeviceSource source = make_source(options, clock);
#if KT42R_WITH_UI
    if (!options.headless)
        return run_window(argc, argv, options, source, clock, program_path, instance);
#endif
    HeadlessHost host(clock);
    Kt42rMain core(host, *source.backend, clock, ".", program_path);
    host.set_core(&core);
    host.set_step_answered_links(!options.ticks_only);
    connect_source(source, host, core);

    g_host = &host;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // A closed standard output (a pager quit early) must not kill the
    // monitor before it has stored its machines.
    std::signal(SIGPIPE, SIG_IGN);

    core.FormCreate();
    std::printf("%s\n", core.caption().c_str());
    std::fflush(stdout);
    host.run(static_cast<std::uint32_t>(options.run_for_seconds * 1000.0));
    core.FormClose();
    core.FormDestroy();
    g_host = nullptr;
    return 0;
}
