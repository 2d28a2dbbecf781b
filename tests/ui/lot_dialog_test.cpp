// The Lot dialog worked as an operator works it, with the keyboard alone:
// a lot opened for a customer, then drives scanned serial, Enter, asset
// tag, Enter, each row in the intake file as soon as it is entered; rows
// the store refuses or cannot write stay on screen with the reason, and a
// drive bound elsewhere moves only when the operator agrees.
#include "ui_test_util.h"

#include "intake/intake_store.h"
#include "intake/station_intake.h"
#include "ui/lot_dialog.h"
#include "ui/qt_text.h"
#include "util/file_io.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <cerrno>

using namespace kt42r;
using namespace kt42r::test;
using kt42r::ui::TForm_Lot;

namespace {

constexpr int WAIT_MS = 20000;

// Where a key of the keyboard goes: the open list of a completer, else the
// widget with the focus.
QWidget* key_target()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::focusWidget();
}

// Types text as a barcode scanner does, into whatever has the focus, and
// ends it with Enter.
void scan(const QString& text)
{
    QTest::keyClicks(QApplication::focusWidget(), text);
    QTest::keyClick(key_target(), Qt::Key_Return);
}

IntakeStore stored(const std::string& dir)
{
    IntakeStore store;
    std::string error;
    if (!load_intake(dir, store, error))
        qWarning("%s", error.c_str());
    return store;
}

std::string file_bytes(const std::string& dir)
{
    return file_exists(join_path(dir, INTAKE_FILE)) ? read_text(join_path(dir, INTAKE_FILE)) : std::string();
}

// A dialog over a folder whose intake binds JR-1 to lot LOT-6 of Beta,
// shown and active.
struct LotFixture {
    QTemporaryDir folder;
    ScriptedQuestion question;
    std::unique_ptr<TForm_Lot> dialog;

    LotFixture()
    {
        IntakeStore store;
        store.drives.push_back({"JR-1", "Beta", "LOT-6", "B-1", MediaType::Hdd, ""});
        std::string error;
        if (!save_intake(dir(), store, error))
            qWarning("%s", error.c_str());
        dialog = std::make_unique<TForm_Lot>(ui::LotServices{question, dir()});
        dialog->prepare();
        dialog->show();
        dialog->activateWindow();
    }
    std::string dir() const { return folder.path().toStdString(); }
    bool open(const QString& customer, const QString& lot)
    {
        dialog->ComboBox_customer->setEditText(customer);
        dialog->ComboBox_lot->setEditText(lot);
        return dialog->open_lot();
    }
};

}  // namespace

class LotDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scansRowsWithTheKeyboardAlone();
    void refusedRowsStayWithTheReason_data();
    void refusedRowsStayWithTheReason();
    void movesADriveFromAnotherLotOnlyWhenTold();
};

void LotDialogTest::scansRowsWithTheKeyboardAlone()
{
    SimDesk desk;
    desk.plug("eraser,id=FE01,ports=4,log=8");
    ui::TForm_KT42R& w = desk.start();
    // The eraser's records, as the station reads them.
    DriveOutcomes seen;
    std::string error;
    QTRY_VERIFY_WITH_TIMEOUT(station_outcomes(desk.dir(), seen, error) && seen.size() >= 2, WAIT_MS);
    const QString known = ui::qs(seen.begin()->second.serial);

    QCOMPARE(w.LotDialog1->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    QTest::keySequence(&w, QKeySequence(QStringLiteral("Ctrl+L")));
    TForm_Lot* lot = w.lot_dialog();
    QVERIFY(lot && lot->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(lot));
    QTRY_VERIFY(lot->ComboBox_customer->hasFocus());
    QCOMPARE(lot->Edit_serial->completer()->model()->rowCount(), static_cast<int>(seen.size()));

    scan(QStringLiteral("Acme Recycling"));
    scan(QStringLiteral("LOT-7"));
    QCOMPARE(lot->open_lot_name(), std::string("LOT-7"));
    QCOMPARE(QApplication::focusWidget(), lot->Edit_serial);

    // A serial of the records: the list of serials opens as it is typed,
    // and one Enter still moves on with the serial as scanned.
    QTest::keyClicks(lot->Edit_serial, known);
    QVERIFY(lot->Edit_serial->completer()->popup()->isVisible());
    QTest::keyClick(key_target(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), lot->Edit_asset);
    scan(QStringLiteral("A-0001"));
    QCOMPARE(QApplication::focusWidget(), lot->Edit_serial);
    // One the station has never seen.
    scan(QStringLiteral("NEW-SERIAL-9"));
    scan(QStringLiteral("A-0002"));
    QCOMPARE(lot->Grid_drives->rowCount(), 2);

    IntakeStore store = stored(desk.dir());
    QCOMPARE(store.drives.size(), std::size_t(2));
    const std::pair<QString, QString> rows[] = {{known, "A-0001"}, {"NEW-SERIAL-9", "A-0002"}};
    for (std::size_t i = 0; i < 2; ++i) {
        QCOMPARE(ui::qs(store.drives[i].serial), rows[i].first);
        QCOMPARE(ui::qs(store.drives[i].asset_tag), rows[i].second);
        QCOMPARE(store.drives[i].customer, std::string("Acme Recycling"));
        QCOMPARE(store.drives[i].lot, std::string("LOT-7"));
    }
    QVERIFY(!store.salt.empty());

    // Closed with Escape: what was entered stays, and the lot is offered
    // on the next opening.
    QTest::keyClick(lot, Qt::Key_Escape);
    QVERIFY(!lot->isVisible());
    QCOMPARE(stored(desk.dir()).drives.size(), std::size_t(2));
    w.LotDialog1Click();
    QVERIFY(lot->ComboBox_lot->findText(QStringLiteral("LOT-7")) >= 0);
    QCOMPARE(lot->Grid_drives->rowCount(), 2);
    desk.close();
}

void LotDialogTest::refusedRowsStayWithTheReason_data()
{
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("lot");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QString>("damage");  // "file": a damaged intake; "disk": a full disk
    QTest::addColumn<QString>("reason");

    const QString ok = QStringLiteral("A-1");
    const QString none;
    QTest::newRow("no customer") << none << "LOT-9" << "S-1" << ok << none << "customer: give the customer's name";
    QTest::newRow("no lot") << "Beta" << none << "S-1" << ok << none << "lot: give the lot's name";
    QTest::newRow("lot of another customer") << "Acme" << "lot-6" << "S-1" << ok << none
                                             << "LOT-6 is a lot of Beta";
    QTest::newRow("asset tag too long") << "Beta" << "LOT-6" << "S-1" << QString(201, 'x') << none
                                        << "asset_tag: at most 200 bytes";
    QTest::newRow("control character in a serial") << "Beta" << "LOT-6" << "S\t1" << ok << none
                                                    << "serial: UTF-8 text without control characters";
    QTest::newRow("damaged intake") << "Beta" << "LOT-6" << "S-1" << ok << "file"
                                    << "kt42r-intake.csv: line 3: a quote is opened and never closed";
    QTest::newRow("disk full") << "Beta" << "LOT-6" << "S-1" << ok << "disk" << "the row is not saved";
}

void LotDialogTest::refusedRowsStayWithTheReason()
{
    QFETCH(QString, customer);
    QFETCH(QString, lot);
    QFETCH(QString, serial);
    QFETCH(QString, asset);
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    LotFixture f;
    const bool opened = f.open(customer, lot);
    QCOMPARE(opened, damage != "" || reason.startsWith("asset_tag") || reason.startsWith("serial"));
    if (opened) {
        if (damage == "file")
            write_text(join_path(f.dir(), INTAKE_FILE), file_bytes(f.dir()) + "\"S-2,Beta\r\n");
        // Pasted, as a scanner cannot type a control character.
        f.dialog->Edit_serial->setText(serial);
        QTest::keyClick(f.dialog->Edit_serial, Qt::Key_Return);
        QTest::keyClicks(f.dialog->Edit_asset, asset);
        if (damage == "disk")
            limit_file_writes(16, ENOSPC);
        const std::string before = file_bytes(f.dir());
        QTest::keyClick(f.dialog->Edit_asset, Qt::Key_Return);
        unlimit_file_writes();
        QCOMPARE(file_bytes(f.dir()), before);
        QCOMPARE(f.dialog->Edit_serial->text(), serial);
        QCOMPARE(f.dialog->Edit_asset->text(), asset);
        QCOMPARE(f.dialog->Grid_drives->rowCount(), 1);
    }
    QVERIFY2(f.dialog->Label_status->text().contains(reason), qPrintable(f.dialog->Label_status->text()));
    QVERIFY(!stored(f.dir()).find("S-1"));
}

void LotDialogTest::movesADriveFromAnotherLotOnlyWhenTold()
{
    LotFixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    QVERIFY(f.open(QStringLiteral("Acme"), QStringLiteral("LOT-7")));
    const std::string before = file_bytes(f.dir());
    f.dialog->Edit_serial->setFocus();
    scan(QStringLiteral("jr-1"));
    scan(QStringLiteral("A-9"));
    QCOMPARE(f.question.asked, std::vector<std::string>{"JR-1 is bound to lot LOT-6 of Beta.\n"
                                                        "Move it to lot LOT-7 of Acme?"});
    QCOMPARE(file_bytes(f.dir()), before);
    QVERIFY(f.dialog->Label_status->text().contains(QStringLiteral("JR-1 is left in lot LOT-6 of Beta")));
    QCOMPARE(f.dialog->Grid_drives->rowCount(), 0);

    // Told yes: it moves, with the tag just scanned and its media kept.
    QCOMPARE(f.dialog->Edit_asset->text(), QStringLiteral("A-9"));
    f.question.answer = true;
    QCOMPARE(QApplication::focusWidget(), f.dialog->Edit_serial);
    QTest::keyClick(key_target(), Qt::Key_Return);
    QTest::keyClick(f.dialog->Edit_asset, Qt::Key_Return);
    QCOMPARE(f.question.asked.size(), std::size_t(2));
    const IntakeStore after = stored(f.dir());
    const IntakeDrive* moved = after.find("JR-1");
    QVERIFY(moved);
    QCOMPARE(moved->lot, std::string("LOT-7"));
    QCOMPARE(moved->customer, std::string("Acme"));
    QCOMPARE(moved->asset_tag, std::string("A-9"));
    QCOMPARE(moved->media, MediaType::Hdd);
    QCOMPARE(f.dialog->Grid_drives->rowCount(), 1);

    // Scanned again in its own lot: no question, its tag offered to change.
    f.question.answer = false;
    scan(QStringLiteral("JR-1"));
    QCOMPARE(f.dialog->Edit_asset->text(), QStringLiteral("A-9"));
    scan(QStringLiteral("A-10"));
    QCOMPARE(f.question.asked.size(), std::size_t(2));
    QCOMPARE(stored(f.dir()).find("JR-1")->asset_tag, std::string("A-10"));

    // Enter on a row of the list puts it back in the fields.
    f.dialog->Grid_drives->setFocus();
    f.dialog->Grid_drives->setCurrentCell(0, TForm_Lot::AssetTag);
    QTest::keyClick(f.dialog->Grid_drives, Qt::Key_Return);
    QCOMPARE(f.dialog->Edit_serial->text(), QStringLiteral("JR-1"));
    QCOMPARE(f.dialog->Edit_asset->text(), QStringLiteral("A-10"));
    QCOMPARE(QApplication::focusWidget(), f.dialog->Edit_asset);
}

QTEST_MAIN(LotDialogTest)
#include "lot_dialog_test.moc"
