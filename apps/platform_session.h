// What the monitor program needs of the system it runs on, in one place:
// kt42r_posix.cpp or kt42r_win32.cpp, chosen in CMake. The program asks
// in this order: unsupported and display_present (options), program_file,
// claim_instance (after entering the working folder), make_device_source,
// then prepare_headless or prepare_window.
#pragma once

#include "sim/device_source.h"
#include "shell/headless_host.h"
#include "apps/kt42r_options.h"
#include "apps/kt42r_window.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kt42r {

class PlatformSession {
public:
    virtual ~PlatformSession() = default;

    // Why these options cannot run on this platform; empty when they can.
    virtual std::string unsupported(const MonitorOptions& options) const = 0;
    // True when a window can be opened (a display, or a platform chosen
    // for Qt with QT_QPA_PLATFORM).
    virtual bool display_present() const = 0;
    // The full path of the running program's file; empty when the system
    // cannot tell.
    virtual std::string program_file() const = 0;
    // The user's documents folder; empty when the system cannot tell.
    virtual std::filesystem::path documents_folder() const = 0;
    // Claims the one monitor of the working folder (the current folder) or
    // of the desktop session, held until the session ends. False when
    // another monitor has it: that one has been asked to come to the
    // front and the refusal is on standard error.
    virtual bool claim_instance() = 0;
    // The platform's own devices (real HID, or --virtual-dir where there
    // are UNIX sockets).
    virtual std::unique_ptr<DeviceSource> make_device_source(const MonitorOptions& options) = 0;
    // What the headless loop needs besides the device source, before it
    // runs (sources of its own, signals to ignore).
    virtual void prepare_headless(HeadlessHost& host) = 0;
    // What the window needs besides the device source, before it opens.
    virtual WindowHooks prepare_window() = 0;
};

std::unique_ptr<PlatformSession> make_platform_session();

}  // namespace kt42r
