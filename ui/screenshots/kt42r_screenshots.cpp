// kt42r-screenshots DIR: the pictures of the README. It runs the real main
// window over two virtual machines (a duplicator in a copy run, an eraser
// erasing), opens the log data window and both dialogs the way an operator
// would, and saves each as DIR/<name>.png. Run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" kt42r-screenshots docs
#include "platform/prompt.h"
#include "protocol/machine_kind.h"
#include "sim/sim_plug.h"
#include "ui/logdata_form.h"
#include "ui/machine_page.h"
#include "ui/qt_prompt.h"
#include "ui/setting_dialogs.h"
#include "ui/tform_kt42r.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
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

// Picks a job report file in the working folder, as an operator would.
struct JobReportDialog final : SaveFileDialog {
    bool execute(const SaveDialogRequest& request, std::string& path) override
    {
        path = QDir::current().filePath(QStringLiteral("line1-job.") +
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

ui::MachinePage* page_of(ui::TForm_KT42R& w, MachineKind kind)
{
    for (int slot = 0; slot < LINK_SLOT_COUNT; ++slot) {
        ui::MachinePage* p = w.page(slot);
        if (p && p->log_list() && machine_kind(w.core().slot(slot).machine_info().deviceType()) == kind)
            return p;
    }
    return nullptr;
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
    const auto both_shown = [&] {
        return (dup = page_of(window, MachineKind::Duplicator)) &&
               (era = page_of(window, MachineKind::Eraser));
    };
    if (!wait_for(both_shown, 15000)) {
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

    window.close();

    QPixmap logo = ui::draw_logo(800);
    const QString logo_path = QDir(g_out).filePath(QStringLiteral("logo.png"));
    ok &= logo.save(logo_path);
    std::printf("saved %s\n", qPrintable(logo_path));
    return ok ? 0 : 1;
}
