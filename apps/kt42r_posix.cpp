// The monitor on Linux: real HID through hidapi with udev's arrivals and
// removals, or machines behind a folder of sockets; one monitor per
// working folder, and a refused second start knocks on the first one's
// socket so that its window comes to the front.
#include "apps/platform_session.h"

#include "platform/desktop_posix/single_instance_posix.h"
#include "platform/hid_linux/hid_linux.h"
#include "platform/hid_linux/udev_hotplug.h"
#include "platform/hid_socket/socket_bus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kt42r {

namespace {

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

class PosixSession final : public PlatformSession {
public:
    std::string unsupported(const MonitorOptions&) const override { return {}; }

    bool display_present() const override
    {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            if (value && *value)
                return true;
        }
        return false;
    }

    // The kernel knows which file this is.
    std::string program_file() const override
    {
        std::error_code link_error;
        std::string path = std::filesystem::read_symlink("/proc/self/exe", link_error).string();
        return link_error ? std::string() : path;
    }

    // $XDG_DOCUMENTS_DIR when set, else Documents in the home folder.
    std::filesystem::path documents_folder() const override
    {
        if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg == '/')
            return xdg;
        if (const char* home = std::getenv("HOME"); home && *home == '/')
            return std::filesystem::path(home) / "Documents";
        return {};
    }

    bool claim_instance() override
    {
        instance_ = std::make_unique<SingleInstance>(".");
        if (instance_->claimed())
            return true;
        SingleInstance::knock(".");
        std::fprintf(stderr, "kt42r: another monitor already runs in this folder\n");
        return false;
    }

    std::unique_ptr<DeviceSource> make_device_source(const MonitorOptions& options) override
    {
        if (!options.virtual_dir.empty()) {
            auto bus = std::make_unique<SocketBus>(options.virtual_dir);
            auto watcher = std::make_unique<SocketDirWatcher>(*bus);
            watcher->prime();
            return std::make_unique<BackendSource<SocketBus, SocketDirWatcher>>(std::move(bus),
                                                                               std::move(watcher));
        }
        return std::make_unique<BackendSource<HidLinuxBackend, UdevHotplug>>(
            std::make_unique<HidLinuxBackend>(), std::make_unique<UdevHotplug>());
    }

    void prepare_headless(HeadlessHost&) override
    {
        // A closed standard output (a pager quit early) must not kill the
        // monitor before it has stored its machines.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // A second start in the same folder brings the window to the front.
    WindowHooks prepare_window() override
    {
        WindowHooks hooks;
        hooks.knock_fd = instance_->fd();
        hooks.take_knock = [fd = instance_->fd()] {
            int knock = ::accept(fd, nullptr, nullptr);
            if (knock >= 0)
                ::close(knock);
        };
        if (::pipe2(g_quit_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            hooks.quit_fd = g_quit_pipe[0];
            std::signal(SIGINT, on_window_signal);
            std::signal(SIGTERM, on_window_signal);
        }
        return hooks;
    }

private:
    std::unique_ptr<SingleInstance> instance_;
};

}  // namespace

std::unique_ptr<PlatformSession> make_platform_session()
{
    return std::make_unique<PosixSession>();
}

}  // namespace kt42r
