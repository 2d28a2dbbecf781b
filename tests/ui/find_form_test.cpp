// The Find window over a running monitor's logs: Ctrl+F opens it, a part
// of a serial finds the drive across machines, and a double click or Enter
// opens that machine's log data window on the record's day with the report
// made, on the record's line.
#include "ui_test_util.h"

#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "ui/find_form.h"
#include "ui/logdata_form.h"
#include "util/file_io.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QTest>

using namespace kt42r;
using namespace kt42r::test;
using kt42r::ui::TForm_FindDrive;

namespace {

constexpr int WAIT_MS = 20000;

std::uint32_t last_stored(ui::TForm_KT42R& w, const std::string& id)
{
    for (int i = 0; i < LINK_SLOT_COUNT; ++i)
        if (w.core().slot(i).is_active() && w.core().slot(i).machine_info().machine_id() == id)
            return w.core().slot(i).machine_info().LOG_lastStoredNo();
    return 0xFFFFFFFFu;
}

QString cell(TForm_FindDrive& f, int row, int column)
{
    const QTableWidgetItem* item = f.Grid_results->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

class FindFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsASerialAndOpensItsMachinesLog();
    void logWindowFromFindSignsAndOffersCertificates();
};

void FindFormTest::findsASerialAndOpensItsMachinesLog()
{
    SimDesk desk;
    desk.plug("duplicator,id=FD01,ports=6,log=15,nickname=bench-left");
    desk.plug("eraser,id=FE01,ports=4,log=8");
    ui::TForm_KT42R& w = desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(last_stored(w, "FD01") == 14 && last_stored(w, "FE01") == 7, WAIT_MS);

    QCOMPARE(w.FindDrive1->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    QTest::keySequence(&w, QKeySequence(QStringLiteral("Ctrl+F")));
    TForm_FindDrive* find = w.find_window();
    QVERIFY(find);
    QVERIFY(find->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!find->busy(), WAIT_MS);
    QCOMPARE(find->Grid_results->rowCount(), 15 + 8);

    // A drive of the duplicator: its serial's tail finds it, and only
    // drives whose serial or model holds that text.
    int row = -1;
    for (int r = 0; r < find->Grid_results->rowCount() && row < 0; ++r)
        if (cell(*find, r, TForm_FindDrive::MachineId) == QStringLiteral("FD01"))
            row = r;
    QVERIFY(row >= 0);
    const QString serial = cell(*find, row, TForm_FindDrive::Serial);
    const QString date = cell(*find, row, TForm_FindDrive::Date);
    QVERIFY(serial.size() >= 6);
    QTest::keyClicks(find->Edit_search, serial.right(6).toLower());
    QTRY_VERIFY_WITH_TIMEOUT(!find->busy() && find->Edit_search->text().size() == 6, WAIT_MS);
    QVERIFY(find->Grid_results->rowCount() >= 1);
    int match = -1;
    for (int r = 0; r < find->Grid_results->rowCount(); ++r) {
        QVERIFY(cell(*find, r, TForm_FindDrive::Serial).contains(serial.right(6), Qt::CaseInsensitive) ||
                cell(*find, r, TForm_FindDrive::Model).contains(serial.right(6), Qt::CaseInsensitive));
        if (cell(*find, r, TForm_FindDrive::Serial) == serial)
            match = r;
    }
    QVERIFY(match >= 0);
    QCOMPARE(cell(*find, match, TForm_FindDrive::MachineName), QStringLiteral("bench-left"));

    // Sorting by a column keeps each row whole.
    find->Grid_results->sortItems(TForm_FindDrive::Serial, Qt::DescendingOrder);
    for (int r = 0; r < find->Grid_results->rowCount(); ++r)
        if (cell(*find, r, TForm_FindDrive::Serial) == serial)
            match = r;
    QCOMPARE(cell(*find, match, TForm_FindDrive::Date), date);

    const QRect rect = find->Grid_results->visualItemRect(find->Grid_results->item(match, TForm_FindDrive::Serial));
    // A double click is a press, a release and a second press.
    QTest::mouseClick(find->Grid_results->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(find->Grid_results->viewport(), Qt::LeftButton, {}, rect.center());
    ui::TForm_HDD_LogData* log = find->log_window();
    QVERIFY(log);
    QVERIFY(log->isVisible());
    const DayDate day{date.left(4).toInt(), date.mid(5, 2).toInt(), date.mid(8, 2).toInt()};
    QCOMPARE(log->model().start_date().year, day.year);
    QCOMPARE(log->model().start_date().month, day.month);
    QCOMPARE(log->model().start_date().day, day.day);
    QCOMPARE(log->model().end_date().day, day.day);
    // The duplicator's report of that day, with the drive in it.
    QVERIFY(log->model().memo().find(serial.toStdString()) != std::string::npos);
    QVERIFY(log->Memo1->toPlainText().contains(serial));
    // It opens on the record's line, in view.
    const auto on_record = [&](ui::TForm_HDD_LogData* w) {
        return w && w->Memo1->textCursor().block().text().contains(serial) &&
               w->Memo1->textCursor().block().text().contains(date) &&
               w->Memo1->viewport()->rect().contains(w->Memo1->cursorRect().center());
    };
    // The window lays itself out after it is shown (a real desktop may take a moment).
    QTRY_VERIFY_WITH_TIMEOUT(on_record(log), WAIT_MS);

    // Enter on a selected row opens it too.
    log->close();
    QVERIFY(!log->isVisible());
    find->Grid_results->setFocus();
    find->Grid_results->setCurrentCell(match, TForm_FindDrive::Date);
    QTest::keyClick(find->Grid_results, Qt::Key_Return);
    QVERIFY(find->log_window());
    QVERIFY(find->log_window()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(on_record(find->log_window()), WAIT_MS);
    QVERIFY(desk.prompt.boxes.empty());
    desk.close();
}

// The log data window opened from Find is the station's, as one opened
// from a machine's page: certificates for an eraser, and saves signed when
// the folder's signing.conf asks for it.
void FindFormTest::logWindowFromFindSignsAndOffersCertificates()
{
    SimDesk desk;
    desk.use_station();
    write_text(desk.path("signing.conf"), "sign_window_saves = yes\n");
    desk.plug("eraser,id=FE02,ports=4,log=6");
    ui::TForm_KT42R& w = desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(last_stored(w, "FE02") == 5, WAIT_MS);
    QTest::keySequence(&w, QKeySequence(QStringLiteral("Ctrl+F")));
    TForm_FindDrive* find = w.find_window();
    QVERIFY(find);
    QTRY_VERIFY_WITH_TIMEOUT(!find->busy() && find->Grid_results->rowCount() == 6, WAIT_MS);

    ui::TForm_HDD_LogData* log = find->open_log_window(0);
    QVERIFY(log);
#ifdef KT42R_WITH_CERTIFICATES
    QVERIFY(log->save_action("certificate")->isVisible());
#endif
    desk.save_dialog.answer = desk.path("found.csv");
    log->save_action("csv")->trigger();
    QVERIFY(file_exists(desk.path("found.csv")));
    QVERIFY(file_exists(desk.path("found.csv.minisig")));
    QVERIFY(desk.prompt.boxes.empty());
    desk.close();
}

QTEST_MAIN(FindFormTest)
#include "find_form_test.moc"
