// The main window on Windows (qwindows platform): a HID arrival and removal
// that the system sends to the window as WM_DEVICECHANGE reach its device
// table through Qt's native event filter and the window's registration, as
// the monitor program wires them. The machine is virtual; only its
// notifications come the system's way.
#include "sim/device_source.h"
#include "platform/hid_sim/sim_bus.h"
#include "platform/hid_win32/device_notification.h"
#include "sim/sim_plug.h"
#include "tests/fixtures/fakes.h"
#include "tests/win32/win32_test_support.h"
#include "ui/native_message_filter.h"
#include "ui/tform_kt42r.h"

#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kt42r;

namespace {

class Win32DeviceChangeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arrivalAndRemovalReachTheDeviceTable();
};

void Win32DeviceChangeTest::arrivalAndRemovalReachTheDeviceTable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BackendSource<SimBus, WindowDeviceChanges> source(std::make_unique<SimBus>(system_clock()),
                                                      std::make_unique<WindowDeviceChanges>());
    ui::NativeMessageFilter filter([&](const void* msg) { source.changes().on_native_message(msg); });
    QCoreApplication::instance()->installNativeEventFilter(&filter);

    test::RecordingPrompt prompt;
    ui::DesktopOptions options;
    options.work_dir = dir.path().toStdString();
    options.prompt = &prompt;
    ui::TForm_KT42R window(source.backend(), system_clock(), options);
    void* handle = reinterpret_cast<void*>(window.winId());
    QVERIFY(source.changes().register_window(handle));
    window.add_source(connect_source(source, window.core()));
    window.FormCreate();
    window.show();
    QTest::qWait(1500);  // the start-up scan finds an empty bus
    QCOMPARE(window.PageControl1->count(), 0);

    // Plugged in without a word to the window: only the system's message
    // can tell it.
    std::string error;
    auto machine = plug_described_machine(dynamic_cast<SimBus&>(source.backend()), system_clock(),
                                          "eraser,id=WDC1,ports=4,log=2", error);
    QVERIFY2(machine, error.c_str());
    const std::string path = sim_device_path("WDC1");
    QTest::qWait(1500);
    QCOMPARE(window.PageControl1->count(), 0);

    const auto block = win32_test::hid_interface_block(path);
    win32_test::send_device_change(handle, win32_test::arrival_code(), block.data());
    QTRY_COMPARE_WITH_TIMEOUT(window.PageControl1->count(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(window.PageControl1->tabText(0), QStringLiteral("KT42R-SIM-ERASER"), 15000);

    dynamic_cast<SimBus&>(source.backend()).unplug(path);
    win32_test::send_device_change(handle, win32_test::removal_code(), block.data());
    QTRY_COMPARE_WITH_TIMEOUT(window.PageControl1->count(), 0, 15000);
    window.close();
}

}  // namespace

QTEST_MAIN(Win32DeviceChangeTest)
#include "win32_device_change_test.moc"
