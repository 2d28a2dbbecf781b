// The main window over virtual machines on a SimBus, driven the way an
// operator drives it: pages appear per machine, buttons start and end runs,
// the Setting dialog renames the machine and picks the job report file,
// copy aborts raise their message, Generate Log Report opens the log window.
// Runs take real time (a virtual copy lasts about six seconds).
#include "ui_test_util.h"

#include "logstore/log_database.h"
#include "page/page_settings.h"
#include "shell/customer.h"
#include "ui/fetch_progress_bar.h"
#include "ui/log_list.h"
#include "ui/logdata_form.h"
#include "ui/port_grid.h"
#include "ui/setting_dialogs.h"
#include "util/file_io.h"

#include <QDateEdit>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace kt42r;
using namespace kt42r::test;
using kt42r::ui::MachinePage;
using kt42r::ui::TForm_HDD_LogData;
using kt42r::ui::TForm_nickname;
using kt42r::ui::TFormSetting;

namespace {

constexpr int START_MS = 8000;   // start-up sequence, probe, identification
constexpr int RUN_MS = 20000;    // one virtual copy run and its polls
constexpr int BUTTON_SETTLE_MS = 600;  // a button that came up takes clicks again
constexpr int STOP_DEAF_MS = 500;      // how long a button that came up takes no clicks

// The page of a slot once its machine is identified and the page built.
MachinePage* built_page(SimDesk& desk, int slot)
{
    MachinePage* page = desk.window().page(slot);
    return page && page->job_box() ? page : nullptr;
}

// Both machines plugged, the desk started, and both pages built (within
// START_MS); false if they were not.
bool two_built_pages(SimDesk& desk, const char* first, const char* second, MachinePage*& one,
                     MachinePage*& two)
{
    desk.plug(first);
    desk.plug(second);
    desk.start();
    return QTest::qWaitFor([&] { return (one = built_page(desk, 0)) && (two = built_page(desk, 1)); },
                           START_MS);
}

QString tab_text(SimDesk& desk, MachinePage* page)
{
    QTabWidget* tabs = desk.window().PageControl1;
    return tabs->tabText(tabs->indexOf(page));
}

bool shown(MachinePage* page, PanelButton b)
{
    return page->button(b) && !page->button(b)->isHidden();
}

QString cell(MachinePage* page, int row, int column)
{
    return page->grid_model()->cell_text(row, column);
}

int log_lines(MachinePage* page)
{
    return page->log_list()->list_model()->rowCount();
}

void click(MachinePage* page, PanelButton b)
{
    QTest::mouseClick(page->button(b), Qt::LeftButton);
}

// Closes the window and starts it again with a fresh virtual machine of
// that description at path. A virtual machine left plugged over a restart
// sometimes stays unattached (it takes the probe, but no page comes), as
// if it kept something of the last session; the restart itself is what is
// tested.
void restart_with(SimDesk& desk, const std::string& path, const std::string& description)
{
    desk.close();
    desk.unplug(path);
    desk.plug(description);
    desk.start();
}

// Remote actions ('R' commands) the machine received with this action byte.
int remote_actions(const SimMachine& machine, char action)
{
    int n = 0;
    for (const auto& r : machine.received())
        n += r.command == 'R' && !r.payload.empty() && r.payload[0] == action;
    return n;
}

// Height in pixels of the dark ink (text) inside area of image.
int ink_height(const QImage& image, QRect area)
{
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// The Setting dialog script: renames the machine through the nickname
// dialog and picks output as the job report file.
std::function<int(QDialog&)> rename_and_choose(SimDesk& desk, QString name, std::string output)
{
    return [&desk, name, output](QDialog& d) {
        if (auto* n = dynamic_cast<TForm_nickname*>(&d)) {
            n->Edit_nickname->setText(name);
            QTest::mouseClick(n->Button1, Qt::LeftButton);
            return n->result();
        }
        auto* s = dynamic_cast<TFormSetting*>(&d);
        if (!s)
            return -1;
        QTest::mouseClick(s->Button_changeMachineName, Qt::LeftButton);
        desk.save_dialog.answer = output;
        QTest::mouseClick(s->Button_selectOutputDirectory, Qt::LeftButton);
        QTest::mouseClick(s->Button_exit, Qt::LeftButton);
        return s->result();
    };
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { unlimit_file_writes(); }
    void placementFileAndCaption();
    void customerVariants_data();
    void customerVariants();
    void pagesOfADuplicatorAndAnEraser();
    void settingDialogRenamesTheMachineAndPicksTheJobReport();
    void copyRunFromStartToFinish();
    void copyAbortRaisesItsMessageOncePerBlock();
    void logReportWindowFromThePage();
    void unplugWhileADialogOfThePageIsOpen();
    void storageTroubleShowsOnThePageWithoutABox();
    void topPanelHeightComesBackAndTheShownOneIsSaved();
    void logWindowComesBackWhereItWasPut();
    void gridTitleRowIsDrawnInTheGridFont();
    void doubleClickDoesNotStopTheJobItStarted();
    void machineIdTellsAlikeMachinesApart();
    void deviceThatCannotBeIdentifiedIsToldInTheStatusBar();
    void longLogFetchShowsItsProgressBesideThePage();
    void windowWithoutMachinesSleepsBetweenItsTicks();
    void sourceIsLookedAtWhenItsDescriptorHasInput();
    void pageBehindTellsItsCellsWhenItComesToTheFront();
};

void MainWindowTest::placementFileAndCaption()
{
    SimDesk desk;
    ui::TForm_KT42R& w = desk.start();
    QCOMPARE(w.windowTitle(), QStringLiteral("KT42R v1.05.2 2021-10-18"));
    // No placement file: 600 x 350 in the middle of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(w.size(), QSize(600, 350));
    QCOMPARE(w.pos(), QPoint((screen.width() - 600) / 2, (screen.height() - 350) / 2));
    // The tab control comes up with the start-up sequence.
    QVERIFY(w.PageControl1->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!w.PageControl1->isHidden(), START_MS);

    w.move(30, 40);
    w.resize(700, 420);
    desk.close();
    const std::string placement = read_text(desk.path("tarnwick_linker.KT4R"));
    QVERIFY2(placement.find("\r\n40 30 700 420 \r\n") != std::string::npos, placement.c_str());

    ui::TForm_KT42R& again = desk.start();
    QCOMPARE(again.pos(), QPoint(30, 40));
    QCOMPARE(again.size(), QSize(700, 420));
}

void MainWindowTest::customerVariants_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("logo");
    QTest::newRow("00700") << "00700" << "KT42R v1.05.2 2021-10-18" << true;
    QTest::newRow("00800") << "00800" << "KT42R(SOHO) v1.05.2 2021-10-18" << false;
}

void MainWindowTest::customerVariants()
{
    QFETCH(QString, code);
    QFETCH(QString, caption);
    QFETCH(bool, logo);
    SimDesk desk;
    // A program file with the trailer that selects the customer code.
    desk.program_path = desk.path("kt42r-program");
    {
        std::ofstream program(desk.program_path, std::ios::binary);
        program << std::string(1024, '\x7f')
                << make_customer_trailer("Company", "www.example.com", code.toStdString(), "KT42R");
    }
    ui::TForm_KT42R& w = desk.start();
    QCOMPARE(w.windowTitle(), caption);
    QLabel* image = w.Image_QuillmarLogo;
    if (!logo) {
        QTRY_VERIFY_WITH_TIMEOUT(!w.PageControl1->isHidden(), START_MS);
        QVERIFY(image->isHidden());
        return;
    }
    // 00700: the logo across the window a quarter down, a quarter as high
    // as wide, for the 23 ticks of the start-up sequence; the tab control
    // waits for the first machine.
    QTRY_VERIFY_WITH_TIMEOUT(!image->isHidden(), START_MS);
    QCOMPARE(image->geometry(), QRect(0, w.height() / 4, w.width(), w.width() / 4));
    QVERIFY(!image->pixmap().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(image->isHidden(), 2 * START_MS);
    QVERIFY(w.PageControl1->isHidden());
    desk.plug("duplicator,id=DUP7,ports=2");
    QTRY_VERIFY_WITH_TIMEOUT(!w.PageControl1->isHidden() && w.PageControl1->count() == 1, START_MS);
}

void MainWindowTest::pagesOfADuplicatorAndAnEraser()
{
    SimDesk desk;
    MachinePage* dup = nullptr;
    MachinePage* era = nullptr;
    QVERIFY(two_built_pages(desk, "duplicator,id=DUP1,ports=4,log=3", "eraser,id=ERA1,ports=2,log=2",
                            dup, era));
    if (desk.window().core().slot(0).machine_info().deviceType() != '3')
        std::swap(dup, era);

    QTRY_COMPARE_WITH_TIMEOUT(tab_text(desk, dup), QStringLiteral("KT42R-SIM-DUP"), START_MS);
    QCOMPARE(tab_text(desk, era), QStringLiteral("KT42R-SIM-ERASER"));

    // Duplicator: job bar, grid of 4 ports, log area with its 3 records.
    for (PanelButton b : {PanelButton::Copy, PanelButton::Compare, PanelButton::CopyCompare,
                          PanelButton::GetId, PanelButton::Setting})
        QVERIFY(shown(dup, b));
    for (PanelButton b : {PanelButton::NextRun, PanelButton::Finish, PanelButton::Stop})
        QVERIFY(!shown(dup, b));
    QVERIFY(!dup->button(PanelButton::ChangeMachineName));
    QCOMPARE(dup->button(PanelButton::Copy)->geometry(), QRect(470, 6, 150, 30));
    QCOMPARE(dup->button(PanelButton::Setting)->geometry(), QRect(1180, 6, 100, 30));
    QAbstractItemModel* grid = dup->port_grid()->model();
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Speed(MB/S)"));
    QCOMPARE(grid->data(grid->index(3, 0)).toString(), QStringLiteral(" 04"));
    const int widths[8] = {50, 120, 180, 120, 125, 290, 100, 375};
    for (int c = 0; c < 8; ++c)
        QCOMPARE(dup->port_grid()->horizontalHeader()->sectionSize(c), widths[c]);
    QVERIFY(!dup->top_panel()->isHidden());
    // The records come over the link after identification, one list line each.
    QTRY_COMPARE_WITH_TIMEOUT(log_lines(dup), 3, START_MS);
    QVERIFY(dup->button(PanelButton::GenerateLogReport)->isEnabled());

    // Eraser: the log area alone.
    QVERIFY(era->top_panel()->isHidden());
    QVERIFY(!era->log_panel()->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(log_lines(era), 2, START_MS);
}

void MainWindowTest::settingDialogRenamesTheMachineAndPicksTheJobReport()
{
    SimDesk desk;
    auto machine = desk.plug("duplicator,id=DUP2,ports=2");
    desk.start();
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)), START_MS);
    QTRY_VERIFY_WITH_TIMEOUT(shown(page, PanelButton::Setting), START_MS);

    const std::string report = desk.path("job.xml");
    desk.modal.script = rename_and_choose(desk, QStringLiteral("Bench A"), report);
    click(page, PanelButton::Setting);
    QCOMPARE(desk.modal.runs.size(), std::size_t{2});  // Setting, then Nickname
    QCOMPARE(tab_text(desk, page), QStringLiteral("Bench A"));
    QTRY_COMPARE_WITH_TIMEOUT(machine->nickname(), std::string("Bench A"), START_MS);
    QCOMPARE(desk.window().core().slot(0).panel()->settings().output_file, report);

    // A dialog closed without changes sends nothing more.
    desk.modal.script = nullptr;
    click(page, PanelButton::Setting);
    QCOMPARE(tab_text(desk, page), QStringLiteral("Bench A"));
    QCOMPARE(desk.window().core().slot(0).panel()->settings().output_file, report);
}

void MainWindowTest::copyRunFromStartToFinish()
{
    SimDesk desk;
    desk.plug("duplicator,id=DUP3,ports=4");
    desk.start();
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && shown(page, PanelButton::Copy),
                             START_MS);
    const std::string report = desk.path("job.xml");
    desk.modal.script = rename_and_choose(desk, QStringLiteral("Line 3"), report);
    click(page, PanelButton::Setting);

    // Every cell the grid announces as changed during the run differs from
    // what the view showed before: unchanged cells are never repainted.
    auto* grid = static_cast<ui::PortGridModel*>(page->port_grid()->model());
    std::map<std::pair<int, int>, std::pair<QString, CellColour>> shown_cells;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            shown_cells[{r, c}] = {grid->cell_text(r + 1, c), grid->cell_colour(r + 1, c)};
    int changed = 0;
    int unchanged = 0;
    QObject::connect(grid, &QAbstractItemModel::dataChanged, page,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int r = from.row(); r <= to.row(); ++r)
                             for (int c = from.column(); c <= to.column(); ++c) {
                                 std::pair now{grid->cell_text(r + 1, c), grid->cell_colour(r + 1, c)};
                                 auto& before = shown_cells[{r, c}];
                                 ++(now == before ? unchanged : changed);
                                 before = now;
                             }
                     });

    click(page, PanelButton::Copy);
    // Running: job buttons away, STOP up; rows show states and progress.
    QTRY_VERIFY_WITH_TIMEOUT(shown(page, PanelButton::Stop), RUN_MS);
    QVERIFY(!shown(page, PanelButton::Copy));
    QCOMPARE(page->job_box()->text(), QStringLiteral("COPY"));
    bool progress_seen = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            double percent = 0;
            for (int row = 1; row <= 4; ++row)
                if (ui::PortCellDelegate::progress_percent(cell(page, row, 2), percent) &&
                    !cell(page, row, 1).isEmpty())
                    progress_seen = true;
            return progress_seen || shown(page, PanelButton::Finish);
        }(),
        RUN_MS);
    QVERIFY(progress_seen);
    QVERIFY(changed > 0);
    QCOMPARE(unchanged, 0);

    // Run state 4: Finish and Next RUN over Copy and Compare, STOP gone.
    QTRY_VERIFY_WITH_TIMEOUT(shown(page, PanelButton::Finish), RUN_MS);
    QCOMPARE(desk.window().core().slot(0).run_state(), 4);
    QVERIFY(shown(page, PanelButton::NextRun));
    QVERIFY(!shown(page, PanelButton::Stop));
    QCOMPARE(page->button(PanelButton::Finish)->geometry(),
             page->button(PanelButton::Compare)->geometry());
    QStringList models;
    for (int row = 1; row <= 4; ++row)
        models << cell(page, row, 5);

    // A button that has just come up takes no click for half a second.
    QTest::qWait(BUTTON_SETTLE_MS);
    click(page, PanelButton::Finish);
    QVERIFY(!shown(page, PanelButton::Finish));
    QTRY_VERIFY_WITH_TIMEOUT(shown(page, PanelButton::Copy), RUN_MS);
    QVERIFY(!shown(page, PanelButton::Stop));
    QCOMPARE(cell(page, 1, 1), QString());

    // The job report holds the four ports with the drives the grid showed.
    const std::string xml = read_text(report);
    QVERIFY2(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TEST_REPORT>\r\n", 0) == 0,
             xml.c_str());
    for (int port = 1; port <= 4; ++port) {
        QVERIFY(!models[port - 1].isEmpty());
        const std::string record = "  <Record>\r\n    <PortNo>" + std::to_string(port) +
                                   "</PortNo>\r\n    <Model>" +
                                   models[port - 1].toStdString() + "</Model>\r\n";
        QVERIFY2(xml.find(record) != std::string::npos, xml.c_str());
    }
    QVERIFY(xml.find("<PortNo>5</PortNo>") == std::string::npos);
    QVERIFY(xml.size() > 16 && xml.substr(xml.size() - 16) == "</TEST_REPORT>\r\n");
}

void MainWindowTest::copyAbortRaisesItsMessageOncePerBlock()
{
    SimDesk desk;
    auto machine = desk.plug("duplicator,id=DUP4,ports=4,abort=16");
    desk.start();
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && shown(page, PanelButton::Copy),
                             START_MS);
    click(page, PanelButton::Copy);
    QTRY_VERIFY_WITH_TIMEOUT(!desk.prompt.boxes.empty(), RUN_MS);
    // The acknowledgement ends the run and the page goes back to idle.
    QTRY_VERIFY_WITH_TIMEOUT(shown(page, PanelButton::Copy) && !shown(page, PanelButton::Stop),
                             RUN_MS);

    std::size_t full_blocks = 0;
    bool acknowledged = false;
    for (const auto& r : machine->received()) {
        full_blocks += r.command == 'D';
        acknowledged |= r.command == 'W' && !r.payload.empty() && r.payload[0] == 13;
    }
    QVERIFY(acknowledged);
    for (const Box& box : desk.prompt.boxes)
        QCOMPARE(box, (Box{"Bad master device !", "Abort"}));
    // One box per block at most, never one per port.
    QVERIFY2(desk.prompt.boxes.size() <= full_blocks,
             qPrintable(QString("%1 boxes, %2 blocks").arg(desk.prompt.boxes.size()).arg(full_blocks)));
}

void MainWindowTest::logReportWindowFromThePage()
{
    SimDesk desk;
    desk.plug("duplicator,id=DUP5,ports=2,log=4");
    desk.start();
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && log_lines(page) == 4, START_MS);

    QString first_text;
    std::vector<bool> opened_empty;
    desk.modal.script = [&](QDialog& d) {
        auto* w = dynamic_cast<TForm_HDD_LogData*>(&d);
        if (!w)
            return -1;
        opened_empty.push_back(w->windowTitle() == QStringLiteral("Log Report") &&
                               w->Memo1->toPlainText().isEmpty());
        w->DateTimePicker_start->setDate(QDate(2000, 1, 1));
        w->DateTimePicker_end->setDate(QDate::currentDate().addYears(1));
        QTest::mouseClick(w->Button_generateReport, Qt::LeftButton);
        first_text = w->Memo1->toPlainText();
        desk.save_dialog.answer = desk.path("report.txt");
        w->save_action("text")->trigger();
        w->close();
        return 0;
    };
    click(page, PanelButton::GenerateLogReport);
    QCOMPARE(desk.modal.runs.size(), std::size_t{1});
    QVERIFY2(desk.prompt.boxes.empty(),
             desk.prompt.boxes.empty() ? "" : desk.prompt.boxes[0].first.c_str());
    // The header and the job texts of the log's runs.
    QVERIFY(first_text.count(QLatin1Char('\n')) > 4);
    const std::string saved = read_text(desk.path("report.txt"));
    QVERIFY(saved.size() > static_cast<std::size_t>(first_text.size()));

    // The same window again, emptied before it shows.
    click(page, PanelButton::GenerateLogReport);
    QCOMPARE(desk.modal.runs.size(), std::size_t{2});
    QCOMPARE(desk.modal.runs[1], desk.modal.runs[0]);
    QCOMPARE(opened_empty, (std::vector<bool>{true, true}));
}

void MainWindowTest::unplugWhileADialogOfThePageIsOpen()
{
    SimDesk desk;
    desk.plug("duplicator,id=DUP6,ports=2");
    desk.start();
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && shown(page, PanelButton::Setting),
                             START_MS);
    QPointer<MachinePage> watched(page);
    bool tab_gone = false;
    bool alive_while_open = false;
    desk.modal.script = [&](QDialog&) {
        desk.unplug("sim:DUP6");
        tab_gone = QTest::qWaitFor([&] { return desk.window().PageControl1->count() == 0; },
                                   START_MS);
        QTest::qWait(50);
        // The page stays until the click that opened the dialog returns.
        alive_while_open = !watched.isNull();
        return 0;
    };
    click(page, PanelButton::Setting);
    QVERIFY(tab_gone);
    QVERIFY(alive_while_open);
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 2000);
    QVERIFY(!desk.window().core().slot(0).is_active());
}

// The disk refuses the records while the log is fetched: the page says so
// in its notice line, with no box and no dialog, and says so again when
// the records go in; none is lost.
void MainWindowTest::storageTroubleShowsOnThePageWithoutABox()
{
    SimDesk desk;
    desk.plug("duplicator,id=DUP7,ports=2,log=100");
    desk.start();
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && log_lines(page) > 0, START_MS);
    QVERIFY(page->notice()->isHidden());

    limit_file_writes(0, ENOSPC);
    QLabel* notice = page->notice();
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isHidden(), START_MS);
    const int lines_held = log_lines(page);
    QTest::qWait(300);
    unlimit_file_writes();
    QCOMPARE(log_lines(page), lines_held);
    QVERIFY2(notice->text().contains(QStringLiteral("DUP7")), qPrintable(notice->text()));
    QVERIFY2(notice->text().contains(QStringLiteral("disk full")), qPrintable(notice->text()));
    QCOMPARE(notice->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    QTRY_VERIFY_WITH_TIMEOUT(log_lines(page) == 100, RUN_MS);
    QVERIFY2(notice->text().contains(QStringLiteral("stored again")), qPrintable(notice->text()));
    QVERIFY(!notice->isHidden());
    QVERIFY(desk.prompt.boxes.empty());
    QVERIFY(desk.modal.runs.empty());
}

// A device whose probe fails is named in the status bar, and the machine
// next to it is attached as before.
void MainWindowTest::deviceThatCannotBeIdentifiedIsToldInTheStatusBar()
{
    SimDesk desk;
    desk.plug("duplicator,id=GOOD,log=3");
    ui::TForm_KT42R& w = desk.start();
    QTRY_VERIFY_WITH_TIMEOUT(built_page(desk, 0) != nullptr, START_MS);
    QVERIFY(w.device_label() == nullptr);
    desk.plug("duplicator,id=BAD,probe=bad");
    QVERIFY(w.device_label() != nullptr);
    QVERIFY2(w.device_label()->text().contains(QStringLiteral("Device sim:BAD did not answer")),
             qPrintable(w.device_label()->text()));
    QVERIFY(w.device_label()->isVisible());
    QVERIFY(desk.prompt.boxes.empty());
}

// The top panel height of the page settings file is the height on screen as
// soon as the page is built, again after a replug and after a restart; the
// height written at close is the one on screen then, however it came about
// (here the window got too low for the stored one).
void MainWindowTest::topPanelHeightComesBackAndTheShownOneIsSaved()
{
    SimDesk desk;
    ui::TForm_KT42R& w = desk.start();
    w.resize(1300, 900);
    const std::string file = page_settings_path(desk.path(LOG_DATABASE_DIR), "TOP1");
    PageSettings stored;
    stored.top_panel_height = 432;
    QVERIFY(write_page_settings(file, "TOP1", stored));
    const std::string machine = "duplicator,id=TOP1,ports=4,log=2";
    desk.plug(machine);
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)), START_MS);
    QTRY_COMPARE(page->top_panel()->height(), 432);

    desk.unplug("sim:TOP1");
    QTRY_VERIFY_WITH_TIMEOUT(!built_page(desk, 0), START_MS);
    desk.plug(machine);
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)), START_MS);
    QTRY_COMPARE(page->top_panel()->height(), 432);

    w.resize(1300, 400);
    QTRY_VERIFY(page->top_panel()->height() < 432);
    const int shown_height = page->top_panel()->height();
    desk.close();
    PageSettings saved;
    QVERIFY(read_page_settings(file, "TOP1", saved));
    QCOMPARE(saved.top_panel_height, shown_height);

    // The window comes back at its size, the panel at the height it showed.
    restart_with(desk, "sim:TOP1", machine);
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)), START_MS);
    QTRY_COMPARE(page->top_panel()->height(), shown_height);
}

// The log data window opens where the operator last put it: within a
// session where it was closed, in the next session from its position file.
void MainWindowTest::logWindowComesBackWhereItWasPut()
{
    SimDesk desk;
    desk.plug("duplicator,id=POS1,ports=2,log=2");
    desk.start();
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && log_lines(page) == 2, START_MS);
    const QPoint put(59, 480);
    std::vector<QPoint> opened_at;
    bool dragged = false;
    desk.modal.script = [&](QDialog& d) {
        d.show();  // as the modal run shows it
        QCoreApplication::processEvents();
        opened_at.push_back(d.pos());
        if (opened_at.size() == 1) {
            // Dragged by its frame: the window system moves it, not the program.
            d.windowHandle()->setFramePosition(put);
            dragged = QTest::qWaitFor([&] { return d.pos() == put; }, 2000);
        }
        d.close();
        return 0;
    };
    click(page, PanelButton::GenerateLogReport);
    click(page, PanelButton::GenerateLogReport);
    QVERIFY(dragged);
    QCOMPARE(opened_at.size(), std::size_t{2});
    QCOMPARE(opened_at[1], put);
    const std::string par = read_text(join_path(desk.path(LOG_DATABASE_DIR), "POS1.kt4R.log.par"));
    QVERIFY2(par.rfind("POS1 \r\n480 59 ", 0) == 0, par.c_str());

    restart_with(desk, "sim:POS1", "duplicator,id=POS1,ports=2,log=2");
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && log_lines(page) == 2, START_MS);
    click(page, PanelButton::GenerateLogReport);
    QCOMPARE(opened_at.size(), std::size_t{3});
    QCOMPARE(opened_at[2], put);
}

// The title row is drawn in the grid's font: "Port" stands as high as the
// port numbers below it (capitals and digits are equally high in a face).
void MainWindowTest::gridTitleRowIsDrawnInTheGridFont()
{
    SimDesk desk;
    desk.plug("duplicator,id=FNT1,ports=2");
    desk.start().resize(1300, 700);
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = built_page(desk, 0)) && page->port_grid()->isVisible(),
                             START_MS);
    QTableView* grid = page->port_grid();
    QHeaderView* header = grid->horizontalHeader();
    QTRY_COMPARE(cell(page, 1, 0), QStringLiteral(" 01"));
    const QRect title_area(header->sectionViewportPosition(0), 0, header->sectionSize(0),
                           header->height());
    const int title = ink_height(header->grab().toImage(), title_area.adjusted(3, 3, -3, -3));
    const QRect number_area = grid->visualRect(grid->model()->index(0, 0));
    const int number = ink_height(grid->viewport()->grab().toImage(),
                                  number_area.adjusted(3, 3, -3, -3));
    const QString sizes = QString("title %1 px, port number %2 px").arg(title).arg(number);
    QVERIFY2(number >= QFontMetrics(grid->font()).capHeight() - 1, qPrintable(sizes));
    QVERIFY2(std::abs(title - number) <= 1, qPrintable(sizes));
}

// A double click on Copy: STOP comes up where Copy was because of the
// first click, and the second click lands on it. The copy goes on; STOP
// takes clicks again once it has been up a moment.
void MainWindowTest::doubleClickDoesNotStopTheJobItStarted()
{
    SimDesk desk;
    // A copy long enough that it is still running when the test clicks
    // STOP, however slowly a loaded machine runs the test.
    auto machine = desk.plug("duplicator,id=DBL1,ports=2,copytime=120");
    ui::TForm_KT42R& w = desk.start();
    w.resize(1300, 700);
    MachinePage* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (page = built_page(desk, 0)) && shown(page, PanelButton::Copy) && page->isVisible(),
        START_MS);
    QPushButton* copy = page->button(PanelButton::Copy);
    QCOMPARE(page->button(PanelButton::Stop)->geometry(), copy->geometry());
    const QPoint at = copy->mapTo(&w, copy->rect().center());
    // Copy too takes no clicks just after it came up (when the machine's
    // state came after the page was built).
    QTest::qWait(BUTTON_SETTLE_MS);

    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, at);
    // The second click follows STOP's coming up at once: the events are
    // handed out a millisecond at a time, and the clock starts before the
    // ones in which STOP came up.
    QElapsedTimer since_up;
    QDeadlineTimer deadline(RUN_MS);
    do {
        since_up.start();
        QTest::qWait(1);
    } while (!shown(page, PanelButton::Stop) && !deadline.hasExpired());
    QVERIFY(shown(page, PanelButton::Stop));
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, at);
    // A machine so loaded that the second click came after STOP had been up
    // for half a second (when it takes clicks again) cannot show a double
    // click.
    if (since_up.elapsed() >= STOP_DEAF_MS)
        QSKIP("the second click came too late to be a double click on this loaded machine");
    QTest::qWait(BUTTON_SETTLE_MS);
    QCOMPARE(remote_actions(*machine, '1'), 1);
    QCOMPARE(remote_actions(*machine, 'C'), 0);
    QVERIFY(shown(page, PanelButton::Stop));

    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, at);
    QTRY_COMPARE_WITH_TIMEOUT(remote_actions(*machine, 'C'), 1, RUN_MS);
}

// Two machines of one model without nicknames have the same tab caption;
// the Machine ID on the tab's tooltip and on the page tells them apart. On
// the page it stands clear of every control the page places: beside
// "Log Data:" and the report button, or right of the job bar's buttons on a
// page without a log area.
void MainWindowTest::machineIdTellsAlikeMachinesApart()
{
    SimDesk desk;
    for (const char* machine : {"duplicator,id=LINE-A,ports=2,log=1",
                                "duplicator,id=LINE-B,ports=2,log=1", "type6,id=T6-C,ports=2"})
        desk.plug(machine);
    ui::TForm_KT42R& w = desk.start();
    w.resize(1500, 700);
    QTRY_VERIFY_WITH_TIMEOUT(built_page(desk, 0) && built_page(desk, 1) && built_page(desk, 2),
                             START_MS);
    std::map<QString, MachinePage*> pages;
    for (int slot = 0; slot < 3; ++slot)
        pages[QString::fromStdString(desk.window().core().slot(slot).machine_info().machine_id())] =
            built_page(desk, slot);
    QCOMPARE(pages.count(QStringLiteral("LINE-A")) + pages.count(QStringLiteral("LINE-B")),
             std::size_t{2});
    QCOMPARE(tab_text(desk, pages[QStringLiteral("LINE-A")]),
             tab_text(desk, pages[QStringLiteral("LINE-B")]));

    for (const auto& [id, page] : pages) {
        QTabWidget* tabs = w.PageControl1;
        QVERIFY2(tabs->tabToolTip(tabs->indexOf(page)).contains(id), qPrintable(id));
        QLabel* label = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l != page->notice() && l->text().contains(id))
                label = l;
        QVERIFY2(label, qPrintable(id));
        tabs->setCurrentWidget(page);
        QTRY_VERIFY(label->isVisible());
        QVERIFY(label->width() >= label->sizeHint().width());
        QWidget* bar = label->parentWidget();
        for (QWidget* other : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(other == label || !other->geometry().intersects(label->geometry()),
                     qPrintable(id + " over " + other->metaObject()->className()));
        QVERIFY(label->geometry().right() < w.width());
        if (page->log_label()) {
            QCOMPARE(page->log_label()->pos(), QPoint(0, 5));
            QCOMPARE(page->button(PanelButton::GenerateLogReport)->geometry(),
                     QRect(200, 0, 250, 34));
        }
    }
}

// Two machines with long logs: each page shows its fetch below its controls
// ("Fetching log: N of 400", a bar, the time left), the status bar sums
// both, the page's own controls stay where they are, and all of it goes
// when the logs are in. A machine with a screenful or less shows nothing.
void MainWindowTest::longLogFetchShowsItsProgressBesideThePage()
{
    SimDesk desk;
    desk.plug("duplicator,id=FETCH1,ports=4,log=400,delay=5");
    desk.plug("duplicator,id=FETCH2,ports=4,log=300,delay=5");
    desk.plug("duplicator,id=FEW3,ports=4,log=30,delay=5");
    ui::TForm_KT42R& w = desk.start();
    MachinePage* pages[3] = {};
    const auto page_of = [&](const char* id) -> MachinePage* {
        for (int slot = 0; slot < 3; ++slot)
            if (built_page(desk, slot) && w.core().slot(slot).machine_info().machine_id() == id)
                return built_page(desk, slot);
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT((pages[0] = page_of("FETCH1")) && (pages[1] = page_of("FETCH2")) &&
                                 (pages[2] = page_of("FEW3")),
                             START_MS);
    MachinePage* page = pages[0];
    // Room for the stored top panel height (300) and a log area below it;
    // in a window too low for both the splitter squeezes the top panel.
    w.resize(1000, 800);
    w.PageControl1->setCurrentWidget(page);
    ui::FetchProgressBar* bar = page->fetch_progress();
    const QRegularExpression page_text(QStringLiteral("^Fetching log: (\\d+) of 400$"));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isHidden() && !bar->time_left()->text().isEmpty(), START_MS);
    const QRect top = page->top_panel()->geometry();
    const QRect header = page->log_label()->geometry();
    const auto match = page_text.match(bar->text()->text());
    QVERIFY2(match.hasMatch(), qPrintable(bar->text()->text()));
    const int done = match.captured(1).toInt();
    QVERIFY(done > 0 && done < 400);
    QCOMPARE(bar->bar()->value(), done * bar->bar()->maximum() / 400);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ s left$"))
                 .match(bar->time_left()->text())
                 .hasMatch(),
             qPrintable(bar->time_left()->text()));
    QTRY_VERIFY2(bar->geometry().top() > page->splitter()->geometry().bottom(),
                 qPrintable(QStringLiteral("bar at %1, splitter ends at %2")
                                .arg(bar->geometry().top())
                                .arg(page->splitter()->geometry().bottom())));

    // The status bar: both machines at once, while both are fetching.
    ui::FetchProgressBar* all = w.fetch_status();
    QVERIFY(all && !all->isHidden());
    QVERIFY2(all->text()->text().endsWith(QStringLiteral(" of 700")),
             qPrintable(all->text()->text()));

    QTRY_VERIFY_WITH_TIMEOUT(log_lines(page) == 400 && log_lines(pages[1]) == 300, RUN_MS);
    QTRY_VERIFY(bar->isHidden());
    QVERIFY(pages[1]->fetch_progress()->isHidden());
    QVERIFY(all->isHidden());
    QCOMPARE(page->top_panel()->geometry(), top);
    QCOMPARE(page->log_label()->geometry(), header);
    // A screenful or less: just the records.
    QTRY_COMPARE(log_lines(pages[2]), 30);
    QVERIFY(pages[2]->fetch_progress()->isHidden());
}

// With no machine the window wakes for its start-up sequence and then
// seldom, not on every 10 ms tick (which would wake it 50 times in the
// half second counted).
void MainWindowTest::windowWithoutMachinesSleepsBetweenItsTicks()
{
    SimDesk desk;
    ui::TForm_KT42R& w = desk.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.core().startup_counter(), 24, START_MS);
    const std::uint64_t before = w.wake_count();
    QTest::qWait(500);
    const std::uint64_t wakes = w.wake_count() - before;
    QVERIFY2(wakes < 10, qPrintable(QStringLiteral("%1 wakes").arg(wakes)));
}

// A source that has a descriptor is looked at on the event loop's next turn
// once the descriptor has input, though the window sleeps up to a second
// and no timer is due; and not before.
void MainWindowTest::sourceIsLookedAtWhenItsDescriptorHasInput()
{
#ifdef _WIN32
    QSKIP("no source gives a descriptor here");
#else
    // Closed after the window, which watches it to the end.
    struct Pipe {
        int fds[2] = {-1, -1};
        ~Pipe()
        {
            for (const int fd : fds)
                if (fd >= 0)
                    ::close(fd);
        }
    } pipe;
    QVERIFY(::pipe(pipe.fds) == 0);
    SimDesk desk;
    ui::TForm_KT42R& w = desk.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.core().startup_counter(), 24, START_MS);
    int looks = 0;
    w.add_source(
        [&] {
            ++looks;
            char c;
            QCOMPARE(::read(pipe.fds[0], &c, 1), 1);
        },
        [&] { return pipe.fds[0]; });
    QTest::qWait(50);
    QCOMPARE(looks, 0);
    for (int round = 1; round <= 3; ++round) {
        QCOMPARE(::write(pipe.fds[1], "x", 1), 1);
        QCoreApplication::processEvents();
        QCOMPARE(looks, round);
    }
#endif
}

void MainWindowTest::pageBehindTellsItsCellsWhenItComesToTheFront()
{
    SimDesk desk;
    MachinePage* front = nullptr;
    MachinePage* behind = nullptr;
    QVERIFY(two_built_pages(desk, "duplicator,id=FRT1,ports=2,job=copy,runs=1,copytime=60",
                            "duplicator,id=BCK1,ports=2,job=copy,runs=1,copytime=60", front, behind));
    desk.window().PageControl1->setCurrentWidget(front);
    QTRY_VERIFY(front->isVisible() && !behind->isVisible());

    auto* grid = behind->grid_model();
    std::vector<std::pair<QModelIndex, QModelIndex>> told;
    QObject::connect(grid, &QAbstractItemModel::dataChanged, behind,
                     [&](const QModelIndex& from, const QModelIndex& to) { told.push_back({from, to}); });
    // The page behind keeps its cells current without telling its view.
    const QString progress = cell(behind, 1, 2);
    QTRY_VERIFY_WITH_TIMEOUT(cell(behind, 1, 2) != progress && !cell(behind, 1, 2).isEmpty(), RUN_MS);
    QVERIFY(told.empty());

    // In front, it tells every cell at once, and its view reads what the
    // page holds.
    desk.window().PageControl1->setCurrentWidget(behind);
    QVERIFY(behind->isVisible());
    QCOMPARE(told.size(), std::size_t{1});
    QCOMPARE(told[0].first, grid->index(0, 0));
    QCOMPARE(told[0].second, grid->index(1, PAGE_GRID_COLUMNS - 1));
    for (int row = 1; row <= 2; ++row)
        for (int column = 0; column < PAGE_GRID_COLUMNS; ++column)
            QCOMPARE(grid->data(grid->index(row - 1, column), Qt::DisplayRole).toString(),
                     cell(behind, row, column));

    // From then on each change is told as it comes, and the page now
    // behind goes quiet.
    told.clear();
    const QString now = cell(behind, 1, 2);
    QTRY_VERIFY_WITH_TIMEOUT(cell(behind, 1, 2) != now, RUN_MS);
    QVERIFY(!told.empty());
    QCOMPARE(told.back().first, told.back().second);
    QVERIFY(!front->isVisible());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
