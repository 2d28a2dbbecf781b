// The monitor's window, where this build has one: kt42r_window_qt.cpp with
// the Qt widgets, kt42r_window_none.cpp without; chosen in CMake.
#pragma once

#include "sim/device_source.h"
#include "station/station.h"
#include "util/clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kt42r {

// What the window takes from the platform's session, in terms free of the
// toolkit. Every member may be left empty.
struct WindowHooks {
    // Becomes readable when a second start was refused, and what drains it;
    // the window then comes to the front. -1: none.
    int knock_fd = -1;
    std::function<void()> take_knock;
    // Becomes readable when the process is asked to end (Ctrl+C, SIGTERM):
    // the window then closes as the operator's close does. -1: none.
    int quit_fd = -1;
    // Every native message of the application's windows, before the
    // toolkit handles it (Windows: a MSG*).
    std::function<void(const void* msg)> native_message;
    // Once the main window exists, before FormCreate: its native handle and
    // what brings it to the front (harmless once the window is gone).
    std::function<void(void* native_handle, std::function<void()> raise)> window_created;
    // After the window has closed and the event loop has ended.
    std::function<void()> window_closed;
};

struct WindowRun {
    DeviceSource* source = nullptr;
    Clock* clock = nullptr;
    std::string program_path;  // the customer trailer sits in it
    std::uint64_t run_for_ms = 0;  // 0: until the window is closed
    bool step_answered_links = true;
    WindowHooks hooks;
    Station* station = nullptr;  // what runs beside the core
    std::function<void()> central_reporter;  // polled with the device sources
};

// Why no window can be opened here (the build has none, or there is no
// display); empty when one can.
std::string window_unavailable(bool display_present);

// Runs the window until it is closed; returns the process's exit code.
int run_window(int& argc, char** argv, const WindowRun& run);

}  // namespace kt42r
