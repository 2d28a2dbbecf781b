// kt42r: the monitor. It opens its main window; with --headless it runs
// without one: message boxes go to standard error, each machine page
// reports on standard output.
//
//   kt42r [--headless] [--workdir DIR] [--simulate MACHINE]...
//         [--virtual-dir DIR] [--run-for SECONDS]
//
// On Linux one monitor runs per working folder; on Windows one per desktop
// session (a named mutex), and a refused second start brings the first
// one's window to the front on both.
#include "apps/headless_host.h"
#include "apps/kt42r_options.h"
#include "apps/sim_schedule.h"
#include "shell/trace_files.h"
#include "util/file_io.h"
#ifdef _WIN32
#include "platform/hid_win32/desktop_win32.h"
#include "platform/hid_win32/hid_win32.h"
#else
#include "apps/single_instance.h"
#include "platform/hid_linux/hid_linux.h"
#include "platform/hid_linux/udev_hotplug.h"
#include "platform/hid_socket/socket_bus.h"
#endif
#if KT42R_WITH_UI
#include "ui/desktop.h"
#include "ui/tform_kt42r.h"
#ifdef _WIN32
#include <QPointer>
#endif
#endif

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace kt42r;

namespace {

HeadlessHost* g_host = nullptr;

void on_signal(int)
{
    if (g_host)
        g_host->quit();
}

std::uint32_t event_code(const HotplugEvent& e)
{
    return e.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
}

// Where devices come from: virtual machines in this process, or the
// platform's own. On Windows real HID (SetupDi, WM_DEVICECHANGE): without a
// window the arrivals and removals come to a message-only window of their
// own, the desktop program takes them from its main window's messages. On
// Linux real HID (hidapi + udev) or a folder of sockets.
struct DeviceSource {
    std::unique_ptr<HidBackend> backend;
    std::unique_ptr<SimSchedule> schedule;
#ifdef _WIN32
    std::unique_ptr<DeviceChangeWindow> change_window;
    std::unique_ptr<WindowDeviceChanges> window_changes;
#else
    std::unique_ptr<UdevHotplug> udev;
    std::unique_ptr<SocketDirWatcher> watcher;
#endif
};

DeviceSource make_source(const MonitorOptions& options, Clock& clock)
{
    DeviceSource s;
    if (!options.simulate.empty()) {
        auto bus = std::make_unique<SimBus>(clock);
        s.schedule = std::make_unique<SimSchedule>(clock, *bus, options.simulate);
        s.backend = std::move(bus);
        return s;
    }
#ifdef _WIN32
    s.backend = std::make_unique<HidWin32Backend>();
    if (options.headless)
        s.change_window = std::make_unique<DeviceChangeWindow>();
    else
        s.window_changes = std::make_unique<WindowDeviceChanges>();
#else
    if (!options.virtual_dir.empty()) {
        auto bus = std::make_unique<SocketBus>(options.virtual_dir);
        s.watcher = std::make_unique<SocketDirWatcher>(*bus);
        s.watcher->prime();
        s.backend = std::move(bus);
    } else {
        s.backend = std::make_unique<HidLinuxBackend>();
        s.udev = std::make_unique<UdevHotplug>();
    }
#endif
    return s;
}

// Hands the arrivals and removals a source has gathered to the core, each
// time the host polls its sources.
template <typename Host, typename Events>
void forward_events(Host& host, Kt42rMain& core, Events* events)
{
    if (!events)
        return;
    host.add_source([events, &core] {
        for (const HotplugEvent& e : events->take_events())
            core.on_device_change(event_code(e), e.path);
    });
}

// Host: the headless runner or the main window; both poll their sources.
template <typename Host>
void connect_source(DeviceSource& s, Host& host, Kt42rMain& core)
{
    if (s.schedule)
        s.schedule->plug_initial();
    forward_events(host, core, s.schedule.get());
#ifdef _WIN32
    forward_events(host, core, s.change_window.get());
    forward_events(host, core, s.window_changes.get());
#else
    forward_events(host, core, s.watcher.get());
    forward_events(host, core, s.udev.get());
#endif
}

#ifdef _WIN32
// The application title: the single-instance mutex and the window a second
// start looks for carry it.
constexpr const char* APPLICATION_TITLE = "KT42R";

using InstanceGuard = InstanceClaim;

bool claim_instance(std::unique_ptr<InstanceGuard>& claim)
{
    claim = std::make_unique<InstanceClaim>(APPLICATION_TITLE);
    if (!claim->second_start())
        return true;
    std::fprintf(stderr, "kt42r: another monitor already runs in this session\n");
    return false;
}
#else
using InstanceGuard = SingleInstance;

bool claim_instance(std::unique_ptr<InstanceGuard>& claim)
{
    claim = std::make_unique<SingleInstance>(".");
    if (claim->claimed())
        return true;
    SingleInstance::knock(".");
    std::fprintf(stderr, "kt42r: another monitor already runs in this folder\n");
    return false;
}
#endif

std::string program_file(const char* argv0)
{
#ifdef _WIN32
    std::string path = program_file_path();
    if (!path.empty())
        return path;
#else
    // Ask the kernel which file this is, since argv[0] may be a bare name
    // found on PATH.
    std::error_code link_error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", link_error).string();
    if (!link_error)
        return path;
#endif
    return std::filesystem::absolute(argv0).string();
}

#if KT42R_WITH_UI
// What the window needs on every platform: the devices, the clock, the
// program's path for its trailer, and the options of the run.
ui::DesktopRun desktop_run(const MonitorOptions& options, DeviceSource& source, Clock& clock,
                           const std::string& program_path)
{
    ui::DesktopRun run;
    run.backend = source.backend.get();
    run.clock = &clock;
    run.program_path = program_path;
    run.connect_sources = [&source](ui::TForm_KT42R& window) {
        connect_source(source, window, window.core());
    };
    run.run_for_seconds = options.run_for_seconds;
    run.step_answered_links = !options.ticks_only;
    return run;
}

#ifdef _WIN32
// The monitor with its window. Device changes come as WM_DEVICECHANGE to
// the main window, registered for them once it has its handle; a refused
// second start brings it to the front through the application window.
int run_window(int& argc, char** argv, const MonitorOptions& options, DeviceSource& source,
               Clock& clock, const std::string& program_path, InstanceClaim& claim)
{
    ui::DesktopRun run = desktop_run(options, source, clock, program_path);
    if (WindowDeviceChanges* changes = source.window_changes.get())
        run.native_message = [changes](const void* msg) { changes->on_native_message(msg); };
    run.native_window = [&source, &claim](ui::TForm_KT42R& window, void* handle) {
        claim.set_on_raise([w = QPointer<ui::TForm_KT42R>(&window)] {
            if (w)
                w->raise_to_front();
        });
        // Without the registration only the machines present at start are
        // found, as on a system that sends no notifications.
        if (source.window_changes)
            source.window_changes->register_window(handle);
    };
    int code = ui::run_desktop(argc, argv, run);
    claim.set_on_raise(nullptr);
    return code;
}
#else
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
    ui::DesktopRun run = desktop_run(options, source, clock, program_path);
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
    return ui::run_desktop(argc, argv, run);
}
#endif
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
#ifdef _WIN32
    if (!options.virtual_dir.empty()) {
        std::fprintf(stderr, "kt42r: --virtual-dir needs UNIX sockets, which this build has not\n");
        return 2;
    }
#endif
    // The customer trailer sits in the program's own file.
    const std::string program_path = program_file(argv[0]);
    if (!options.work_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.work_dir, ec);
        std::filesystem::current_path(options.work_dir, ec);
        if (ec) {
            std::fprintf(stderr, "kt42r: cannot change into %s\n", options.work_dir.c_str());
            return 2;
        }
    }
    Clock& clock = system_clock();
    std::unique_ptr<InstanceGuard> instance;
    if (!claim_instance(instance)) {
        // A refused start leaves its banner in the day's program log, as the
        // window it would have built writes it, and touches nothing else.
        write_program_log_banner(".", clock);
        return 1;
    }

    DeviceSource source = make_source(options, clock);
#if KT42R_WITH_UI
    if (!options.headless)
        return run_window(argc, argv, options, source, clock, program_path, *instance);
#endif
    HeadlessHost host(clock);
    Kt42rMain core(host, *source.backend, clock, ".", program_path);
    host.set_core(&core);
    host.set_step_answered_links(!options.ticks_only);
    connect_source(source, host, core);
#ifdef _WIN32
    // A later start brings the application window forward and waits until
    // this thread has handled that: look at the thread's messages with the
    // device sources.
    host.add_source([] { dispatch_thread_messages(); });
    instance->set_on_raise([] {
        std::fprintf(stderr, "kt42r: a second start was refused\n");
    });
#endif

    g_host = &host;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#ifdef SIGPIPE
    // A closed standard output (a pager quit early) must not kill the
    // monitor before it has stored its machines.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    core.FormCreate();
    std::printf("%s\n", core.caption().c_str());
    std::fflush(stdout);
    host.run(static_cast<std::uint64_t>(std::llround(options.run_for_seconds * 1000.0)));
    core.FormClose();
    core.FormDestroy();
    g_host = nullptr;
    return core.startup_failed() ? 1 : 0;
}
