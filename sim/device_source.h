// Where the monitor's devices come from: a backend, and what reports the
// arrivals and removals of its devices (the system, a folder of sockets,
// or the virtual machines' timeline). The platform's own sources are made
// by its session (apps/platform_session.h); virtual machines in this
// process are the same on every platform.
#pragma once

#include "platform/hid_backend.h"
#include "platform/hotplug.h"
#include "shell/kt42r_main.h"
#include "util/clock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {

class DeviceSource {
public:
    virtual ~DeviceSource() = default;

    virtual HidBackend& backend() = 0;
    // Once, when the host connects the source, before the core's start-up
    // scan: virtual machines due at start are plugged in.
    virtual void start() {}
    // The arrivals and removals since the last call, in order; never waits.
    virtual std::vector<HotplugEvent> take_events() = 0;
    // A descriptor that becomes readable when take_events may have
    // something new, or -1 when the source must be looked at on every
    // pass (every 10 ms).
    virtual int change_fd() { return -1; }
};

// A backend and the reporter of its changes (anything with take_events),
// owned together. The reporter may refer to the backend: it goes first.
template <typename Backend, typename Changes>
class BackendSource : public DeviceSource {
public:
    BackendSource(std::unique_ptr<Backend> backend, std::unique_ptr<Changes> changes)
        : backend_(std::move(backend)), changes_(std::move(changes))
    {
    }

    HidBackend& backend() override { return *backend_; }
    std::vector<HotplugEvent> take_events() override { return changes_->take_events(); }
    int change_fd() override
    {
        if constexpr (requires(Changes& c) { c.change_fd(); })
            return changes_->change_fd();
        else
            return -1;
    }
    Changes& changes() { return *changes_; }

private:
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Changes> changes_;
};

// The virtual machines of --simulate (their descriptions already checked)
// on a bus in this process.
std::unique_ptr<DeviceSource> make_simulated_source(const std::vector<std::string>& descriptions,
                                                    Clock& clock);

// Starts source and returns what the host (the headless runner or the main
// window) calls each time it polls its sources: it hands the arrivals and
// removals gathered since to core.
std::function<void()> connect_source(DeviceSource& source, Kt42rMain& core);

}  // namespace kt42r
