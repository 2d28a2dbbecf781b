// kt42r-screenshots DIR: the pictures of the README. It runs the real main
// window over three virtual machines (a duplicator in a copy run, an eraser
// erasing, a 16-port duplicator copying, taken early and late in its run),
// opens the log data window, both dialogs, the Find window and the Lot
// dialog the way an operator would (the Setting dialog after a job report
// file deep in folders was chosen), plugs in two machines with long logs
// to fetch,
// and saves each as DIR/<name>.png. Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" kt42r-screenshots docs
#include "platform/prompt.h"
#include "ui/fetch_progress_bar.h"
#include "sim/sim_plug.h"
#include "ui/find_form.h"
#include "intake/station_intake.h"
#include "ui/logdata_form.h"
#include "ui/lot_dialog.h"
#include "ui/machine_page.h"
#include "ui/port_grid.h"
#include "ui/qt_prompt.h"
#include "ui/setting_dialogs.h"
#include "ui/tform_kt42r.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace kt42r;

namespace {

QString g_out;

void wait_ms(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool wait_for(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        wait_ms(20);
    }
    return true;
}

bool save(QWidget& widget, const char* name)
{
    widget.repaint();
    const QString path = QDir(g_out).filePath(QString::fromLatin1(name) + ".png");
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// Picks a job report file a few folders down the working folder, as an
// operator who files reports by line, quarter and shift would.
struct JobReportDialog final : SaveFileDialog {
    bool execute(const SaveDialogRequest& request, std::string& path) override
    {
        path = QDir::current()
                   .filePath(QStringLiteral("Production line 1/Duplicator job reports/"
                                            "2024 first quarter/Night shift/line1-job.") +
                             QString::fromStdString(request.default_extension))
                   .toStdString();
        return true;
    }
};

// Shows each dialog as the operator would see it, takes its picture, and
// closes it again.
struct PictureModal final : ui::ModalRunner {
    int run_modal(QDialog& dialog) override
    {
        dialog.show();
        wait_ms(300);
        if (auto* log = dynamic_cast<ui::TForm_HDD_LogData*>(&dialog)) {
            log->resize(1202, 560);
            log->DateTimePicker_start->setDate(QDate::currentDate().addYears(-3));
            log->DateTimePicker_end->setDate(QDate::currentDate());
            log->Button_generateReport->click();
            wait_ms(300);
            save(dialog, "log-data-window");
        } else if (auto* setting = dynamic_cast<ui::TFormSetting*>(&dialog)) {
            setting->Button_selectOutputDirectory->click();
            wait_ms(100);
            save(dialog, "setting-dialog");
            setting->Button_changeMachineName->click();
        } else if (dynamic_cast<ui::TForm_nickname*>(&dialog)) {
            save(dialog, "nickname-dialog");
        }
        dialog.close();
        return QDialog::Rejected;
    }
};

void plug(SimBus& bus, const char* description)
{
    std::string error;
    if (!plug_described_machine(bus, system_clock(), description, error))
        std::fprintf(stderr, "%s: %s\n", description, error.c_str());
}

ui::MachinePage* page_of(ui::TForm_KT42R& w, const std::string& machine_id)
{
    for (int slot = 0; slot < LINK_SLOT_COUNT; ++slot) {
        ui::MachinePage* p = w.page(slot);
        if (p && p->log_list() && w.core().slot(slot).machine_info().machine_id() == machine_id)
            return p;
    }
    return nullptr;
}

// The percentage in port 2's Progress cell; -1 while it shows none.
double port2_percent(ui::MachinePage& page)
{
    double percent = -1;
    if (!ui::PortCellDelegate::progress_percent(page.grid_model()->cell_text(2, 2), percent))
        return -1;
    return percent;
}

// A 16-port duplicator, every port in view: the window made taller and the
// splitter pulled down, as an operator would. Taken idle (the job buttons
// show), then copying early in the run, when the bars are short, and late,
// when they are nearly full.
bool sixteen_ports(ui::TForm_KT42R& window, ui::MachinePage& page)
{
    window.PageControl1->setCurrentWidget(&page);
    window.resize(1320, 960);
    wait_ms(300);
    page.splitter()->setSizes({660, page.splitter()->height() - 660});
    if (!wait_for([&] { return !page.button(PanelButton::Copy)->isHidden(); }, 10000))
        return false;
    wait_ms(300);
    bool ok = save(window, "main-window-16-ports-idle");
    page.button(PanelButton::Copy)->click();
    ok &= wait_for([&] { return port2_percent(page) >= 4; }, 15000);
    ok &= save(window, "main-window-16-ports-early");
    ok &= wait_for([&] { return port2_percent(page) >= 88; }, 60000);
    ok &= save(window, "main-window-16-ports-late");
    return ok;
}

// The Find window (Ctrl+F) over every machine's log: a part of a drive
// model typed, the matches of all three machines listed newest first.
bool find_window(ui::TForm_KT42R& window)
{
    window.FindDrive1Click();
    ui::TForm_FindDrive* find = window.find_window();
    if (!find || !wait_for([&] { return !find->busy(); }, 15000))
        return false;
    find->resize(1180, 520);
    find->Edit_search->setText(QStringLiteral("hdd a"));
    wait_for([&] { return !find->busy(); }, 15000);
    find->Grid_results->selectRow(1);
    wait_ms(300);
    const bool ok = save(*find, "find-window");
    find->close();
    return ok;
}

// The Lot dialog (Ctrl+L): a customer's lot open, drives of the eraser's
// records and others scanned serial then asset tag, the next serial in.
bool lot_dialog(ui::TForm_KT42R& window)
{
    window.LotDialog1Click();
    ui::TForm_Lot* lot = window.lot_dialog();
    DriveOutcomes seen;
    std::string error;
    if (!lot || !station_outcomes(".", seen, error))
        return false;
    lot->ComboBox_customer->setEditText(QStringLiteral("Northwind Recycling"));
    lot->ComboBox_lot->setEditText(QStringLiteral("NW-2024-031"));
    if (!lot->open_lot())
        return false;
    lot->Edit_destination->setText(QStringLiteral("Resale (reuse)"));
    QStringList serials{QStringLiteral("WD-WCC4N7KL2H91"), QStringLiteral("S3Z9NB0K712345X")};
    for (const auto& [key, outcome] : seen)
        if (serials.size() < 6)
            serials << QString::fromStdString(outcome.serial);
    int tag = 1;
    for (const QString& serial : serials) {
        lot->Edit_serial->setText(serial);
        lot->serial_entered();
        lot->ComboBox_media->setCurrentIndex(tag % 3 == 0 ? 2 : 1);
        lot->Edit_asset->setText(QStringLiteral("NW-A-%1").arg(tag++, 4, 10, QLatin1Char('0')));
        if (!lot->commit_row())
            return false;
    }
    lot->Edit_serial->setText(QStringLiteral("ZA1BQ7XR"));
    lot->serial_entered();
    lot->resize(820, 480);
    wait_ms(300);
    const bool ok = save(*lot, "lot-dialog");
    lot->close();
    return ok;
}

// Two machines that were away for long come back with long logs: the page
// of the larger one and the status bar, which sums both, while they are
// fetched.
bool log_fetch(ui::TForm_KT42R& window, SimBus& bus)
{
    for (const char* m : {"duplicator,id=QX-LINE-2,ports=8,log=20000,nickname=Line 2 duplicator",
                          "duplicator,id=QX-LINE-3,ports=8,log=6000,nickname=Line 3 duplicator"}) {
        std::string error;
        auto machine = plug_described_machine(bus, system_clock(), m, error);
        if (!machine) {
            std::fprintf(stderr, "%s: %s\n", m, error.c_str());
            return false;
        }
        window.core().on_device_change(DeviceChange::Arrival,
                                       sim_device_path(machine->settings().id));
    }
    ui::MachinePage* page = nullptr;
    const auto fetching = [&] {
        page = page_of(window, "QX-LINE-2");
        return page && !page->fetch_progress()->isHidden() &&
               !page->fetch_progress()->time_left()->text().isEmpty() && window.fetch_status() &&
               !window.fetch_status()->isHidden();
    };
    if (!wait_for(fetching, 30000))
        return false;
    window.PageControl1->setCurrentWidget(page);
    wait_ms(3000);
    return save(window, "main-window-log-fetch");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kt42r-screenshots DIR\n");
        return 2;
    }
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_out);
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    SimBus bus(system_clock());
    plug(bus, "duplicator,id=QX-LINE-1,ports=8,log=24,nickname=Line 1 duplicator");
    plug(bus, "eraser,id=ER-0207,ports=6,log=12,runs=3,nickname=Erase bench");
    plug(bus, "duplicator,id=QX-LINE-16,ports=16,log=32,copytime=30,nickname=Line 16 duplicator");

    StderrPrompt prompt;
    JobReportDialog save_dialog;
    PictureModal modal;
    ui::DesktopOptions options;
    options.prompt = &prompt;
    options.save_dialog = &save_dialog;
    options.modal = &modal;
    ui::TForm_KT42R window(bus, system_clock(), options);
    window.FormCreate();
    window.resize(1320, 720);
    window.move(20, 20);
    window.show();

    ui::MachinePage* dup = nullptr;
    ui::MachinePage* era = nullptr;
    ui::MachinePage* dup16 = nullptr;
    const auto all_shown = [&] {
        return (dup = page_of(window, "QX-LINE-1")) && (era = page_of(window, "ER-0207")) &&
               (dup16 = page_of(window, "QX-LINE-16"));
    };
    if (!wait_for(all_shown, 15000)) {
        std::fprintf(stderr, "the virtual machines did not come up\n");
        return 1;
    }
    wait_for([&] { return !dup->button(PanelButton::Copy)->isHidden(); }, 10000);
    wait_ms(1500);  // the log records come in

    // The duplicator copies while the eraser runs a job of its own panel.
    dup->button(PanelButton::Copy)->click();
    wait_ms(3200);
    window.PageControl1->setCurrentWidget(dup);
    bool ok = save(window, "main-window-duplicator");
    window.PageControl1->setCurrentWidget(era);
    wait_ms(300);
    ok &= save(window, "main-window-eraser");

    window.PageControl1->setCurrentWidget(dup);
    wait_for([&] { return !dup->button(PanelButton::Finish)->isHidden(); }, 15000);
    dup->button(PanelButton::Finish)->click();
    wait_for([&] { return !dup->button(PanelButton::Setting)->isHidden(); }, 15000);
    dup->button(PanelButton::Setting)->click();
    dup->button(PanelButton::GenerateLogReport)->click();

    ok &= sixteen_ports(window, *dup16);
    ok &= find_window(window);
    ok &= lot_dialog(window);
    window.resize(1320, 720);
    ok &= log_fetch(window, bus);
    window.close();

    QPixmap logo = ui::draw_logo(800);
    const QString logo_path = QDir(g_out).filePath(QStringLiteral("logo.png"));
    ok &= logo.save(logo_path);
    std::printf("saved %s\n", qPrintable(logo_path));
    return ok ? 0 : 1;
}
