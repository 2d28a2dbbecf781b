/*
 * Runs the desktop program: makes the application, builds the main window, shows it and runs the
 * event loop until the window closes. The steps go in a fixed order: filter, window, native
 * handle, sources, FormCreate, notifiers and close timer, then show. The exit code is 1 when the
 * window's core reports a failed start, else the event loop's.
 */
#include "ui/desktop.h"

#include "ui/native_message_filter.h"
#include "ui/tform_kt42r.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>

namespace kt42r::ui {

namespace {

// Closes the window once the run's time is over. A timer's interval is an
// int of milliseconds (24.8 days): a longer run re-arms it against one
// deadline.
void close_after(QWidget& window, std::uint64_t ms)
{
    const QDeadlineTimer deadline(static_cast<qint64>(ms), Qt::PreciseTimer);
    auto* timer = new QTimer(&window);
    timer->setSingleShot(true);
    auto arm = [timer, deadline] {
        constexpr qint64 STEP_MS = 3600 * 1000;
        // Each shot waits at most an hour: a 30-day run fires hourly, finds the deadline unexpired
        // and re-arms, and the last shot waits only what remains.
        timer->start(static_cast<int>(std::min(deadline.remainingTime(), STEP_MS)));
    };
    QObject::connect(timer, &QTimer::timeout, &window, [&window, deadline, arm] {
        if (deadline.hasExpired())
            window.close();
        else
            arm();
    });
    arm();
}

int run_window(const DesktopRun& run)
{
    DesktopOptions options{".", run.program_path};
    options.step_answered_links = run.step_answered_links;
    options.station = run.station;
    // The filter goes in before the window has a native handle, so that no
    // message to it is missed; it uninstalls itself when destroyed.
    std::unique_ptr<NativeMessageFilter> filter;
    if (run.native_message) {
        filter = std::make_unique<NativeMessageFilter>(run.native_message);
        QCoreApplication::instance()->installNativeEventFilter(filter.get());
    }
    // The window dereferences run.backend and run.clock, so both must be set.
    TForm_KT42R window(*run.backend, *run.clock, options);
    if (run.native_window)
        run.native_window(window, reinterpret_cast<void*>(window.winId()));
    if (run.connect_sources)
        run.connect_sources(window);
    window.FormCreate();

    std::unique_ptr<QSocketNotifier> knock;
    if (run.knock_fd >= 0) {
        knock = std::make_unique<QSocketNotifier>(run.knock_fd, QSocketNotifier::Read);
        QObject::connect(knock.get(), &QSocketNotifier::activated, &window, [&window, &run] {
            // Draining first keeps the notifier from firing again for the same knock.
            if (run.take_knock)
                run.take_knock();
            window.raise_to_front();
        });
    }
    std::unique_ptr<QSocketNotifier> quit;
    if (run.quit_fd >= 0) {
        quit = std::make_unique<QSocketNotifier>(run.quit_fd, QSocketNotifier::Read);
        QObject::connect(quit.get(), &QSocketNotifier::activated, &window, [&window, &quit] {
            // Disabled at once: the descriptor can stay readable while the close runs, and would
            // fire again otherwise.
            quit->setEnabled(false);
            window.close();
        });
    }
    if (run.run_for_ms > 0)
        close_after(window, run.run_for_ms);
    window.show();
    const int code = QApplication::exec();
    return window.core().startup_failed() ? 1 : code;
}

}  // namespace

int run_desktop(int& argc, char** argv, const DesktopRun& run)
{
    // The application must exist before any widget, and argc is passed by reference because
    // QApplication needs it to stay valid.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KT42R"));
    try {
        return run_window(run);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("KT42R"), QString::fromLocal8Bit(e.what()));
        return 0;
    }
}

}  // namespace kt42r::ui
