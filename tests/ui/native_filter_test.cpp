// The native message path of the desktop program: which native events the
// filter hands on, and that run_desktop installs it for the application's
// life and gives the main window's native handle before FormCreate.
// Offscreen there are no Windows messages; the filter is called directly.
// On Windows (the windows platform) the real ones come as well.
#include "platform/hid_sim/sim_bus.h"
#include "ui/desktop.h"
#include "ui/native_message_filter.h"
#include "ui/tform_kt42r.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace kt42r;

namespace {

class NativeFilterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handsOnWindowsMessagesOnly_data();
    void handsOnWindowsMessagesOnly();
    void runDesktopWiresTheWindow();
};

void NativeFilterTest::handsOnWindowsMessagesOnly_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("with_message");
    QTest::addColumn<bool>("handed_on");
    QTest::newRow("window message") << QByteArray("windows_generic_MSG") << true << true;
    QTest::newRow("no message") << QByteArray("windows_generic_MSG") << false << false;
    QTest::newRow("event dispatcher") << QByteArray("windows_dispatcher_MSG") << true << false;
    QTest::newRow("X11") << QByteArray("xcb_generic_event_t") << true << false;
    QTest::newRow("macOS") << QByteArray("NSEvent") << true << false;
}

void NativeFilterTest::handsOnWindowsMessagesOnly()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, with_message);
    QFETCH(bool, handed_on);
    std::vector<const void*> seen;
    ui::NativeMessageFilter filter([&](const void* msg) { seen.push_back(msg); });
    int message = 0;
    qintptr result = 7;
    // Never consumed: Qt's own handling of the message goes on.
    QVERIFY(!filter.nativeEventFilter(type, with_message ? &message : nullptr, &result));
    QCOMPARE(result, qintptr(7));
    if (handed_on) {
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0], static_cast<const void*>(&message));
    } else {
        QVERIFY(seen.empty());
    }
}

// The desktop program as the Windows entry wires it: the hook sees the
// main window with its native handle before FormCreate has set the
// caption, and the filter is in place while the application runs.
void NativeFilterTest::runDesktopWiresTheWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    SimBus bus(system_clock());
    ui::DesktopRun run;
    run.backend = &bus;
    run.clock = &system_clock();
    run.run_for_ms = 300;
    int hooked = 0;
    void* handle = nullptr;
    std::string caption_at_hook = "unset";
    int message = 0;
    std::vector<const void*> handed;
    run.native_message = [&](const void* msg) { handed.push_back(msg); };
    run.native_window = [&](ui::TForm_KT42R& window, void* native) {
        ++hooked;
        handle = native;
        caption_at_hook = window.core().caption();
        QVERIFY(reinterpret_cast<void*>(window.winId()) == native);
        // What the application's event dispatcher filters reaches the hook.
        qintptr result = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &message, &result);
    };
    int argc = 1;
    char name[] = "kt42r";
    char* argv[] = {name, nullptr};
    int code = ui::run_desktop(argc, argv, run);
    QDir::setCurrent(before);

    QCOMPARE(code, 0);
    QCOMPARE(hooked, 1);
    QVERIFY(handle != nullptr);
    QCOMPARE(caption_at_hook, std::string());
    // On Windows the window's own messages are handed on too.
    QCOMPARE(std::count(handed.begin(), handed.end(), static_cast<const void*>(&message)), 1);
}

}  // namespace

QTEST_APPLESS_MAIN(NativeFilterTest)
#include "native_filter_test.moc"
