// The two shared dialogs and the log data window, on their real widgets.
// The log data window runs on the reports' fixture workdir and must leave
// the same bytes as the reports' golden files, with its dates set through
// the date pickers and its actions run from the button and the File menu.
#include "ui_test_util.h"

#include "certificate/certificate_pdf.h"
#include "certificate/renderer.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "report_fixture.h"
#include "ui/logdata_form.h"
#include "ui/setting_dialogs.h"
#include "util/file_io.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace kt42r;
using namespace kt42r::test;
using kt42r::ui::TForm_HDD_LogData;
using kt42r::ui::TForm_nickname;
using kt42r::ui::TFormSetting;

namespace {

std::string golden(const char* name)
{
    return read_text(std::string(KT42R_TEST_DATA) + "/reports/" + name);
}

QDate qdate(const DayDate& d)
{
    return QDate(d.year, d.month, d.day);
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nicknameEditTakesFiftyCharacters_data();
    void nicknameEditTakesFiftyCharacters();
    void settingsDialogEditsTheCallersTexts();
    void settingsDialogKeepsTheFileNameOfALongPathInView();
    void logWindowSavesMatchTheGoldenFiles_data();
    void logWindowSavesMatchTheGoldenFiles();
    void logWindowMenusAndCaptionFollowMachineAndCustomer_data();
    void logWindowMenusAndCaptionFollowMachineAndCustomer();
    void logWindowMessagesAndPositionFile();
    void logWindowSavesCertificatesForErasers();

private:
    struct LogWorkdir {
        QTemporaryDir folder;
        ManualClock clock;
        RecordingPrompt prompt;
        ScriptedSaveDialog dialog;
        std::string dir() const { return folder.path().toStdString(); }
        std::string db_dir() const { return join_path(dir(), LOG_DATABASE_DIR); }
        bool ready()
        {
            const LocalTime t = fixture::print_time();
            clock.set_local_time(t.year, t.month, t.day, t.hour, t.minute, t.second);
            return folder.isValid() && fixture::write_workdir(dir());
        }
        std::unique_ptr<TForm_HDD_LogData> open(const MachineInfo& info,
                                                const std::string& customer = "00001",
                                                CertificateRenderer* certificates = nullptr)
        {
            LogDataWindowHost host{prompt, dialog, clock, customer, dir()};
            host.certificates = certificates;
            return std::make_unique<TForm_HDD_LogData>(
                info, "Log Report", logdata_file_path(db_dir(), info.machine_id()), db_dir(), host);
        }
    };
};

void DialogsTest::nicknameEditTakesFiftyCharacters_data()
{
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("kept");
    QTest::newRow("49") << 49 << 49;
    QTest::newRow("50") << 50 << 50;
    QTest::newRow("51") << 51 << 50;
}

void DialogsTest::nicknameEditTakesFiftyCharacters()
{
    QFETCH(int, typed);
    QFETCH(int, kept);
    TForm_nickname dialog;
    const QString text = QString(typed, QLatin1Char('n'));
    QTest::keyClicks(dialog.Edit_nickname, text);
    QCOMPARE(dialog.Edit_nickname->text(), text.left(kept));
}

void DialogsTest::settingsDialogEditsTheCallersTexts()
{
    TForm_nickname nickname;
    ScriptedSaveDialog save;
    ScriptedModal modal;
    TFormSetting setting(nickname, save, modal);

    std::string name = "Bench A";
    std::string output;
    setting.set_machine_name_buffer(name);
    setting.set_output_buffer(output);
    QCOMPARE(setting.Label_outputDirectory->text(), QStringLiteral("No Output"));

    // The nickname dialog opens with the buffer's name; Cancel keeps it.
    modal.script = [&](QDialog& d) {
        auto* n = dynamic_cast<TForm_nickname*>(&d);
        if (!n || n->Edit_nickname->text() != QStringLiteral("Bench A"))
            return -1;
        n->Edit_nickname->setText(QStringLiteral("Bench B"));
        QTest::mouseClick(n->Button2, Qt::LeftButton);
        return n->result();
    };
    QTest::mouseClick(setting.Button_changeMachineName, Qt::LeftButton);
    QCOMPARE(modal.runs.size(), std::size_t{1});
    QCOMPARE(name, std::string("Bench A"));

    modal.script = [](QDialog& d) {
        auto* n = dynamic_cast<TForm_nickname*>(&d);
        n->Edit_nickname->setText(QStringLiteral("Bench B"));
        QTest::mouseClick(n->Button1, Qt::LeftButton);
        return n->result();
    };
    QTest::mouseClick(setting.Button_changeMachineName, Qt::LeftButton);
    QCOMPARE(name, std::string("Bench B"));

    // A cancelled file dialog changes nothing; a chosen file goes into the
    // buffer and the label at once, so a title-bar close still hands it over.
    QTest::mouseClick(setting.Button_selectOutputDirectory, Qt::LeftButton);
    QCOMPARE(output, std::string());
    save.answer = "/tmp/reports/job report.xml";
    QTest::mouseClick(setting.Button_selectOutputDirectory, Qt::LeftButton);
    QCOMPARE(output, save.answer);
    QCOMPARE(setting.Label_outputDirectory->text(), QStringLiteral("/tmp/reports/job report.xml"));
    QCOMPARE(save.requests.back().default_extension, std::string("xml"));
    QCOMPARE(save.requests.back().filter, std::string("XML files (*.xml)"));
    setting.show();
    setting.close();
    QCOMPARE(output, save.answer);
}

void DialogsTest::settingsDialogKeepsTheFileNameOfALongPathInView()
{
    TForm_nickname nickname;
    ScriptedSaveDialog save;
    ScriptedModal modal;
    TFormSetting setting(nickname, save, modal);
    setting.show();
    QLabel* label = setting.Label_outputDirectory;

    std::string name = "Bench A";
    std::string output = "/srv/duplicators/line-3/" + std::string(120, 'd') +
                         "/quarterly audit/job report 2024-03.xml";
    setting.set_machine_name_buffer(name);
    setting.set_output_buffer(output);
    const QString full = QString::fromStdString(output);

    // The start and the file name show, the middle gives way; the label
    // stays inside the dialog and the tooltip has the whole path.
    const QString shown = label->text();
    QVERIFY2(shown.startsWith(QStringLiteral("/srv/")) &&
                 shown.endsWith(QStringLiteral("/job report 2024-03.xml")) &&
                 shown.contains(QChar(0x2026)),
             qPrintable(shown));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    QVERIFY(label->geometry().right() < setting.width() - 16);
    QCOMPARE(label->toolTip(), full);

    // The save dialog opens in the current file's folder; the chosen file
    // shows whole when it fits, and the next dialog opens in its folder.
    save.answer = "/tmp/reports/job.xml";
    QTest::mouseClick(setting.Button_selectOutputDirectory, Qt::LeftButton);
    // (On Windows the folder is the same one, on the current drive.)
    auto requested_folder = [&] {
        return QDir::fromNativeSeparators(QString::fromStdString(save.requests.back().folder));
    };
    auto absolute = [](const QString& path) { return QFileInfo(path).absoluteFilePath(); };
    QCOMPARE(requested_folder(), absolute(full.left(full.lastIndexOf(QLatin1Char('/')))));
    QCOMPARE(label->text(), QStringLiteral("/tmp/reports/job.xml"));
    QCOMPARE(label->toolTip(), QStringLiteral("/tmp/reports/job.xml"));
    QTest::mouseClick(setting.Button_selectOutputDirectory, Qt::LeftButton);
    QCOMPARE(requested_folder(), absolute(QStringLiteral("/tmp/reports")));

    // No file yet: "No Output", no tooltip, the dialog in the working folder.
    std::string none;
    setting.set_output_buffer(none);
    QCOMPARE(label->text(), QStringLiteral("No Output"));
    QVERIFY(label->toolTip().isEmpty());
    save.answer.clear();
    QTest::mouseClick(setting.Button_selectOutputDirectory, Qt::LeftButton);
    QCOMPARE(save.requests.back().folder, std::string());
}

void DialogsTest::logWindowSavesMatchTheGoldenFiles_data()
{
    QTest::addColumn<QString>("action");  // menu item
    QTest::addColumn<QString>("golden_name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("shown");  // golden file of the text area afterwards
    QTest::newRow("text") << "Save as Text" << "dup_report.txt" << "txt" << "dup_report_mode1.txt";
    QTest::newRow("csv") << "Save as CSV" << "dup.csv" << "csv" << "";
    QTest::newRow("xml") << "Save as XML" << "dup.xml" << "xml" << "";
    QTest::newRow("pdf") << "Save as PDF" << "dup.pdf" << "pdf" << "dup_report_mode2.txt";
}

void DialogsTest::logWindowSavesMatchTheGoldenFiles()
{
    QFETCH(QString, action);
    QFETCH(QString, golden_name);
    QFETCH(QString, extension);
    QFETCH(QString, shown);
    LogWorkdir w;
    QVERIFY(w.ready());
    auto form = w.open(fixture::duplicator_machine());
    form->DateTimePicker_start->setDate(qdate(fixture::FROM));
    form->DateTimePicker_end->setDate(qdate(fixture::TO));

    // Only Save as Text needs a report on screen; the others must take the
    // pickers' dates themselves.
    if (action == QStringLiteral("Save as Text")) {
        QTest::mouseClick(form->Button_generateReport, Qt::LeftButton);
        const std::string report = golden("dup_report_mode1.txt");
        QCOMPARE(form->model().memo(), report);
        QCOMPARE(form->Memo1->toPlainText(), QString::fromLatin1(report).replace("\r\n", "\n"));
    }

    QAction* item = nullptr;
    for (QAction* a : form->File1->actions())
        if (a->text() == action)
            item = a;
    QVERIFY(item);
    w.dialog.answer = join_path(w.dir(), "saved." + extension.toStdString());
    item->trigger();
    QVERIFY2(w.prompt.boxes.empty(), w.prompt.boxes.empty() ? "" : w.prompt.boxes[0].first.c_str());
    QCOMPARE(w.dialog.requests.back().default_extension, extension.toStdString());
    QVERIFY(read_text(w.dialog.answer) == golden(golden_name.toLatin1().constData()));
    if (!shown.isEmpty())
        QVERIFY(form->model().memo() == golden(shown.toLatin1().constData()));
    else
        QCOMPARE(form->Memo1->toPlainText(),
                 QString("Output %1 format file ...\nFinish !\n").arg(extension.toUpper()));
}

void DialogsTest::logWindowMenusAndCaptionFollowMachineAndCustomer_data()
{
    QTest::addColumn<bool>("eraser");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<bool>("exports");
    QTest::addColumn<QString>("button");
    QTest::newRow("duplicator") << false << "00001" << true << "Generate Report";
    QTest::newRow("eraser") << true << "00001" << false << "Generate Report";
    QTest::newRow("soho") << false << "00800" << true << "Machine Log Read";
}

void DialogsTest::logWindowMenusAndCaptionFollowMachineAndCustomer()
{
    QFETCH(bool, eraser);
    QFETCH(QString, customer);
    QFETCH(bool, exports);
    QFETCH(QString, button);
    LogWorkdir w;
    QVERIFY(w.ready());
    auto form = w.open(eraser ? fixture::eraser_machine() : fixture::duplicator_machine(),
                       customer.toStdString());
    QCOMPARE(form->windowTitle(), QStringLiteral("Log Report"));
    QCOMPARE(form->Button_generateReport->text(), button);
    QVERIFY(form->SaveToTextFile1->isVisible());
    QCOMPARE(form->SaveToCSVFile1->isVisible(), exports);
    QCOMPARE(form->SaveToXMLFile1->isVisible(), exports);
    QCOMPARE(form->SaveasPDF1->isVisible(), exports);
    // Both pickers start at today.
    const LocalTime t = fixture::print_time();
    QCOMPARE(form->DateTimePicker_start->date(), QDate(t.year, t.month, t.day));
    QCOMPARE(form->DateTimePicker_end->date(), QDate(t.year, t.month, t.day));
}

void DialogsTest::logWindowMessagesAndPositionFile()
{
    LogWorkdir w;
    QVERIFY(w.ready());
    auto form = w.open(fixture::duplicator_machine());
    form->DateTimePicker_start->setDate(qdate(fixture::FROM));
    form->DateTimePicker_end->setDate(qdate(fixture::TO));
    QTest::mouseClick(form->Button_generateReport, Qt::LeftButton);
    const QString shown = form->Memo1->toPlainText();
    QVERIFY(!shown.isEmpty());

    // An illegal range keeps what is shown.
    form->DateTimePicker_start->setDate(qdate(fixture::TO).addDays(1));
    QTest::mouseClick(form->Button_generateReport, Qt::LeftButton);
    QCOMPARE(w.prompt.boxes, (std::vector<Box>{{"Illegal Date !", "Error"}}));
    QCOMPARE(form->Memo1->toPlainText(), shown);

    // The page empties the text area before each showing; then there is
    // nothing to save, and no dialog is asked.
    form->prepare("Log Report");
    QVERIFY(form->Memo1->toPlainText().isEmpty());
    form->SaveToTextFile1->trigger();
    QCOMPARE(w.prompt.boxes.back(), (Box{"no contents need to be saved !", "ERROR !"}));
    QVERIFY(w.dialog.requests.empty());

    // Closing writes the position file; the next window of the machine
    // opens where this one was.
    form->show();
    form->move(40, 60);
    form->resize(1000, 500);
    form->close();
    const std::string par = read_text(form->model().position_file());
    QCOMPARE(par.substr(0, 7), std::string("QX01 \r\n"));
    auto again = w.open(fixture::duplicator_machine());
    QVERIFY(again->model().position_restored());
    QCOMPARE(again->size(), QSize(1000, 500));
    QCOMPARE(again->pos(), form->pos());
}

void DialogsTest::logWindowSavesCertificatesForErasers()
{
    LogWorkdir w;
    QVERIFY(w.ready());
#ifndef KT42R_WITH_CERTIFICATES
    // A build without the PDF and QR libraries never offers them.
    QVERIFY(!make_certificate_renderer(w.dir()));
    QVERIFY(!w.open(fixture::certificate_eraser_machine(), "00001", nullptr)->SaveCertificates1->isVisible());
#else
    PdfCertificateRenderer renderer(CertificatePdfOptions{{}, w.dir()});
    // Offered for erasers only, and only where the program draws them.
    QVERIFY(!w.open(fixture::duplicator_machine(), "00001", &renderer)->SaveCertificates1->isVisible());
    QVERIFY(!w.open(fixture::certificate_eraser_machine())->SaveCertificates1->isVisible());
    auto form = w.open(fixture::certificate_eraser_machine(), "00001", &renderer);
    QVERIFY(form->SaveCertificates1->isVisible());
    QCOMPARE(form->SaveCertificates1->text(), QStringLiteral("Save Certificates as PDF"));
    form->DateTimePicker_start->setDate(qdate(fixture::FROM));
    form->DateTimePicker_end->setDate(qdate(fixture::TO));

    // A settings file the window cannot use: one message, no dialog, no file.
    const std::string settings = join_path(w.dir(), CERTIFICATE_SETTINGS_FILE);
    auto write_settings = [&settings](const std::string& text) {
        return write_file_atomic(settings, text.data(), text.size());
    };
    QVERIFY(write_settings("operator = Jane Doe\npaper = A5\n"));
    form->SaveCertificates1->trigger();
    QCOMPARE(w.prompt.boxes.size(), std::size_t{1});
    QCOMPARE(w.prompt.boxes[0].first,
             "Certificate settings: " + settings + ": line 2: paper: A4 or Letter");
    QVERIFY(w.dialog.requests.empty());

    QVERIFY(write_settings("operator = Jane Doe\n"));
    w.dialog.answer = join_path(w.dir(), "certificates.pdf");
    form->SaveCertificates1->trigger();
    QCOMPARE(w.prompt.boxes.size(), std::size_t{1});
    QCOMPARE(w.dialog.requests.back().default_extension, std::string("pdf"));
    QCOMPARE(form->Memo1->toPlainText(),
             QStringLiteral("Output certificates ...\n"
                            "6 drives: PASS 4, FAIL 2 (log records 2-4, 6-8)\nFinish !\n"));
    const std::string pdf = read_text(w.dialog.answer);
    QVERIFY(pdf.rfind("%PDF-", 0) == 0);
    QVERIFY(pdf.find("%%EOF") != std::string::npos);

    // A range without records: nothing to save, no dialog.
    const std::size_t asked = w.dialog.requests.size();
    form->DateTimePicker_start->setDate(QDate(2022, 1, 1));
    form->DateTimePicker_end->setDate(QDate(2022, 1, 2));
    form->SaveCertificates1->trigger();
    QCOMPARE(w.prompt.boxes.back(), (Box{"no contents need to be saved !", "ERROR !"}));
    QCOMPARE(w.dialog.requests.size(), asked);
#endif
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
