// The desktop program's entry: the application object, the main window
// with its two dialogs, and the event loop.
#pragma once

#include "platform/hid_backend.h"
#include "util/clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kt42r {
class Station;
}

namespace kt42r::ui {

class TForm_KT42R;

struct DesktopRun {
    HidBackend* backend = nullptr;
    Clock* clock = nullptr;
    std::string program_path;
    // Hands the device sources to the window before it starts.
    std::function<void(TForm_KT42R&)> connect_sources;
    // A descriptor that becomes readable when a second start was refused,
    // and what drains it; the window then comes to the front. -1: none.
    int knock_fd = -1;
    std::function<void()> take_knock;
    // A descriptor that becomes readable when the process is asked to end
    // (Ctrl+C, SIGTERM): the window then closes as the operator's close
    // does, so every machine is stored. -1: none.
    int quit_fd = -1;
    // Windows: every native message of the application's windows (a MSG*),
    // before Qt handles it; the device changes come this way. Null: none.
    std::function<void(const void* msg)> native_message;
    // Once the main window exists, before FormCreate: the window and its
    // native handle (Windows: the HWND), to register it for device
    // notifications and to bring it forward for a refused second start.
    std::function<void(TForm_KT42R&, void* native_handle)> native_window;
    std::uint64_t run_for_ms = 0;  // 0: until the window is closed
    bool step_answered_links = true;  // DesktopOptions::step_answered_links
    Station* station = nullptr;       // DesktopOptions::station
};

// Runs the window until it is closed; returns the process's exit code. An
// exception that escapes is shown in a message box, and the exit code is
// then 0.
int run_desktop(int& argc, char** argv, const DesktopRun& run);

}  // namespace kt42r::ui
