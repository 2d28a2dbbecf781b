// The monitor on Windows: real HID through SetupDi and hid.dll, its
// arrivals and removals from WM_DEVICECHANGE (to the main window, or to a
// message-only window of their own without one); one monitor per desktop
// session, and a refused second start brings the first one's window to
// the front through the application window.
#include "apps/platform_session.h"

#include "platform/desktop_win32/desktop_win32.h"
#include "platform/desktop_win32/single_instance_win32.h"
#include "platform/hid_win32/device_notification.h"
#include "platform/hid_win32/hid_win32.h"

#include <cstdio>

namespace kt42r {

namespace {

// The application title: the single-instance mutex and the window a second
// start looks for carry it.
constexpr const char* APPLICATION_TITLE = "KT42R";

class Win32Session final : public PlatformSession {
public:
    std::string unsupported(const MonitorOptions& options) const override
    {
        if (!options.virtual_dir.empty())
            return "--virtual-dir needs UNIX sockets, which this build has not";
        return {};
    }

    bool display_present() const override { return true; }

    std::string program_file() const override { return program_file_path(); }

    std::filesystem::path documents_folder() const override { return kt42r::documents_folder(); }

    bool claim_instance() override
    {
        claim_ = std::make_unique<InstanceClaim>(APPLICATION_TITLE);
        if (!claim_->second_start())
            return true;
        std::fprintf(stderr, "kt42r: another monitor already runs in this session\n");
        return false;
    }

    // Without a window the arrivals and removals come to a message-only
    // window of their own; the window takes them from its main window's
    // messages.
    std::unique_ptr<DeviceSource> make_device_source(const MonitorOptions& options) override
    {
        auto backend = std::make_unique<HidWin32Backend>();
        if (options.headless) {
            return std::make_unique<BackendSource<HidWin32Backend, DeviceChangeWindow>>(
                std::move(backend), std::make_unique<DeviceChangeWindow>());
        }
        auto source = std::make_unique<BackendSource<HidWin32Backend, WindowDeviceChanges>>(
            std::move(backend), std::make_unique<WindowDeviceChanges>());
        window_changes_ = &source->changes();
        return source;
    }

    // A later start brings the application window forward and waits until
    // this thread has handled that: look at the thread's messages with the
    // device sources.
    void prepare_headless(HeadlessHost& host) override
    {
        host.add_source([] { dispatch_thread_messages(); });
        claim_->set_on_raise([] { std::fprintf(stderr, "kt42r: a second start was refused\n"); });
    }

    // Device changes come as WM_DEVICECHANGE to the main window, registered
    // for them once it has its handle; a refused second start brings it to
    // the front through the application window.
    WindowHooks prepare_window() override
    {
        WindowHooks hooks;
        WindowDeviceChanges* changes = window_changes_;
        if (changes)
            hooks.native_message = [changes](const void* msg) { changes->on_native_message(msg); };
        hooks.window_created = [this, changes](void* handle, std::function<void()> raise) {
            claim_->set_on_raise(std::move(raise));
            // Without the registration only the machines present at start
            // are found, as on a system that sends no notifications.
            if (changes)
                changes->register_window(handle);
        };
        hooks.window_closed = [this] { claim_->set_on_raise(nullptr); };
        return hooks;
    }

private:
    std::unique_ptr<InstanceClaim> claim_;
    WindowDeviceChanges* window_changes_ = nullptr;  // owned by the device source
};

}  // namespace

std::unique_ptr<PlatformSession> make_platform_session()
{
    return std::make_unique<Win32Session>();
}

}  // namespace kt42r
