/*
 * Maps the toolkit-free WindowRun and WindowHooks onto a ui::DesktopRun and runs the Qt desktop
 * with it. desktop_run copies the shared fields and builds connect_sources, which wires the device
 * source to the window's core and, when the station has a central, adds a polled source that
 * refreshes the status line. run_window then copies the hooks, wraps window_created so its raise
 * callback checks that the window still exists, and calls window_closed once run_desktop has
 * returned.
 */
#include "apps/kt42r_window.h"

#include "ui/desktop.h"
#include "ui/tform_kt42r.h"

#include <QPointer>

#include <utility>

namespace kt42r {

std::string window_unavailable(bool display_present)
{
    if (display_present)
        return {};
    return "no display for the window; run it under Xvfb (xvfb-run -a kt42r ...) or with --headless";
}

namespace {

ui::DesktopRun desktop_run(const WindowRun& run)
{
    ui::DesktopRun desktop;
    desktop.backend = &run.source->backend();
    desktop.clock = run.clock;
    desktop.program_path = run.program_path;
    desktop.station = run.station;
    // run.station must be set, since its central is read here; the source, the central and a copy
    // of the reporter are captured by value, so nothing here refers back to run.
    desktop.connect_sources = [source = run.source, central = run.station->central(),
                               reporter = run.central_reporter](ui::TForm_KT42R& window) {
        window.add_source(connect_source(*source, window.core()),
                          [source] { return source->change_fd(); });
        if (!central)
            return;
        // shown keeps the last text and tip, so show_status_text is called only when either
        // changes; it starts as two empty strings, so an empty first status is never shown.
        window.add_source([&window, central, reporter, shown = std::pair<std::string, std::string>()]() mutable {
            if (reporter)
                reporter();
            auto now = std::make_pair(central->status_text(), central->status_tip());
            if (now != shown)
                window.show_status_text(now.first, now.second);
            shown = std::move(now);
        });
    };
    desktop.run_for_ms = run.run_for_ms;
    desktop.step_answered_links = run.step_answered_links;
    return desktop;
}

}  // namespace

int run_window(int& argc, char** argv, const WindowRun& run)
{
    ui::DesktopRun desktop = desktop_run(run);
    const WindowHooks& hooks = run.hooks;
    desktop.knock_fd = hooks.knock_fd;
    desktop.take_knock = hooks.take_knock;
    desktop.quit_fd = hooks.quit_fd;
    desktop.native_message = hooks.native_message;
    if (hooks.window_created) {
        desktop.native_window = [&hooks](ui::TForm_KT42R& window, void* handle) {
            // A QPointer turns null when the window is destroyed, so a raise that comes after that
            // does nothing.
            hooks.window_created(handle, [w = QPointer<ui::TForm_KT42R>(&window)] {
                if (w)
                    w->raise_to_front();
            });
        };
    }
    const int code = ui::run_desktop(argc, argv, desktop);
    if (hooks.window_closed)
        hooks.window_closed();
    return code;
}

}  // namespace kt42r
