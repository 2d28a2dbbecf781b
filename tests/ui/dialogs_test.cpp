// The two shared dialogs and the log data window, on their real widgets.
// The log data window runs on the reports' fixture workdir and must leave
// the same bytes as the reports' golden files, with its dates set through
// the date pickers and its actions run from the button and the File menu.
#include "ui_test_util.h"

#include "certificate/certificate_pdf.h"
#include "certificate/renderer.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "reports/report_formats.h"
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
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <iterator>
#include <span>
#include <utility>

using namespace kt42r;
using namespace kt42r::test;
using kt42r::ui::TForm_HDD_LogData;
using kt42r::ui::TForm_nickname;
using kt42r::ui::TFormSetting;

namespace {

// Reads a golden file from the reports test data directory as text, so saved output can be
// compared with it.
std::string golden(const char* name)
{
    return read_text(std::string(KT42R_TEST_DATA) + "/reports/" + name);
}

QDate qdate(const DayDate& d)
{
    return QDate(d.year, d.month, d.day);
}

// The report formats as operators and kt42r-report's users know them, in
// menu order: id, menu item and text, save dialog, and whether the File
// menu shows the item for a duplicator, an eraser, an eraser where no
// certificates are drawn, and a type 6 machine.
struct FormatCase {
    const char* id;
    const char* item;
    const char* menu_text;
    const char* extension;
    const char* filter;
    // Indexed by the machine's position m in logWindowFileMenuFollowsTheFormatTable's machines
    // array, in the order the comment above lists.
    bool shown[4];
};
// Rows must match report_formats() in order. An eraser sees only text and JSON, plus certificates
// when a renderer is given; the duplicator and the type 6 machine see every item but certificates.
const FormatCase FORMAT_CASES[] = {
    {"text", "SaveToTextFile1", "Save as Text", "txt", "Text files (*.txt)", {true, true, true, true}},
    {"csv", "SaveToCSVFile1", "Save as CSV", "csv", "CSV files (*.csv)", {true, false, false, true}},
    {"xml", "SaveToXMLFile1", "Save as XML", "xml", "XML files (*.xml)", {true, false, false, true}},
    {"pdf", "SaveasPDF1", "Save as PDF", "pdf", "PDF files (*.pdf)", {true, false, false, true}},
    {"json", "SaveToJSONFile1", "Save as JSON", "json", "JSON files (*.json)", {true, true, true, true}},
    {"certificate", "SaveCertificates1", "Save Certificates as PDF", "pdf", "PDF files (*.pdf)",
     {false, true, false, false}},
};

// Stands in for the certificate layer's renderer: the menu only asks
// whether there is one.
struct UnusedRenderer final : CertificateRenderer {
    // Always reports failure with a fixed error, because no test here draws through it.
    bool write(const CertificateDocument&, const std::string&, std::string& error) override
    {
        error = "not drawn here";
        return false;
    }
};

#ifdef KT42R_REPORT_TOOL
// The ids of the cases joined as kt42r-report lists them.
QString format_ids(const char* separator, const char* last_separator)
{
    // Joins ids with separator, but uses last_separator before the final id. For ids a, b and c
    // with ", " and " or ", this gives "a, b or c".
    QString ids;
    for (std::size_t i = 0; i < std::size(FORMAT_CASES); ++i) {
        if (i > 0)
            ids += QLatin1String(i + 1 == std::size(FORMAT_CASES) ? last_separator : separator);
        ids += QLatin1String(FORMAT_CASES[i].id);
    }
    return ids;
}
#endif

}  // namespace

// A QtTest object whose private slots run as test functions. Each slot ending in _data supplies
// rows for the slot of the same name.
class DialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nicknameEditTakesFiftyCharacters_data();
    void nicknameEditTakesFiftyCharacters();
    void settingsDialogEditsTheCallersTexts();
    void settingsDialogKeepsTheFileNameOfALongPathInView();
    void logWindowSavesMatchTheGoldenFiles_data();
    void logWindowSavesMatchTheGoldenFiles();
    void logWindowCaptionFollowsMachineAndCustomer_data();
    void logWindowCaptionFollowsMachineAndCustomer();
    void logWindowFileMenuFollowsTheFormatTable();
    void reportToolTakesTheFormatTable();
    void logWindowMessagesAndPositionFile();
    void logWindowSavesCertificatesForErasers();

private:
    // One temporary working folder holding the report fixture and the fakes a log window needs.
    // Call ready before open.
    struct LogWorkdir {
        QTemporaryDir folder;
        ManualClock clock;
        RecordingPrompt prompt;
        ScriptedSaveDialog dialog;
        std::string dir() const { return folder.path().toStdString(); }
        std::string db_dir() const { return join_path(dir(), LOG_DATABASE_DIR); }
        // Sets the manual clock to the fixture's print time before writing the fixture, so windows
        // opened later take that moment as now. The caption test checks that both pickers start at
        // its date.
        bool ready()
        {
            const LocalTime t = fixture::print_time();
            clock.set_local_time(t.year, t.month, t.day, t.hour, t.minute, t.second);
            return folder.isValid() && fixture::write_workdir(dir());
        }
        // Builds a log window for one machine on the workdir's database, with the data file path
        // derived from the machine id. customer decides the button text, and a non-null
        // certificates renderer lets the certificate item show for certificate erasers.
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

// Rows around the 50-character limit: typing 49 or 50 keeps every character, typing 51 keeps 50.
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
    // Types key by key, as a user would, rather than setting the text.
    QTest::keyClicks(dialog.Edit_nickname, text);
    QCOMPARE(dialog.Edit_nickname->text(), text.left(kept));
}

// TFormSetting edits strings the caller owns, through the buffers handed to
// set_machine_name_buffer and set_output_buffer. ScriptedModal runs the nickname dialog, and its
// script plays the user and returns the dialog's result.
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
        // A wrong dialog or the wrong starting text returns -1 instead of the result of pressing
        // Button2.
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
        // Button1 accepts, so the typed name is written back into the caller's string.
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
    // The second request asks for an .xml file with the XML filter.
    QCOMPARE(save.requests.back().default_extension, std::string("xml"));
    QCOMPARE(save.requests.back().filter, std::string("XML files (*.xml)"));
    // Closing the shown dialog leaves the chosen path in the caller's buffer.
    setting.show();
    setting.close();
    QCOMPARE(output, save.answer);
}

// A long output path is cut in the middle to fit the label's width, with the full path in the
// tooltip. The save dialog starts in the current output file's folder, or gets an empty folder
// when there is no file.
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
    // The shortened text must fit the label's content width, and the label must end more than 16
    // pixels inside the dialog's right edge.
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
    // The requested folder is compared with forward slashes and as an absolute path, because the
    // request may carry native separators.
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

// Each row gives the File menu item, the golden output file, the extension the save request must
// carry, and the golden text expected in the memo afterwards. An empty value there means the area
// shows the progress message instead.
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
    // A window for the duplicator machine, with both pickers set to the fixture's range.
    auto form = w.open(fixture::duplicator_machine());
    form->DateTimePicker_start->setDate(qdate(fixture::FROM));
    form->DateTimePicker_end->setDate(qdate(fixture::TO));

    // Only Save as Text needs a report on screen; the others must take the
    // pickers' dates themselves.
    if (action == QStringLiteral("Save as Text")) {
        QTest::mouseClick(form->Button_generateReport, Qt::LeftButton);
        const std::string report = golden("dup_report_mode1.txt");
        QCOMPARE(form->model().memo(), report);
        // The model's memo keeps the golden file's CRLF line ends, while the text area shows them
        // as LF.
        QCOMPARE(form->Memo1->toPlainText(), QString::fromLatin1(report).replace("\r\n", "\n"));
    }

    QAction* item = nullptr;
    // Finds the File menu item by its visible text; if two matched, the last one would be used.
    for (QAction* a : form->File1->actions())
        if (a->text() == action)
            item = a;
    QVERIFY(item);
    w.dialog.answer = join_path(w.dir(), "saved." + extension.toStdString());
    item->trigger();
    // No message box may appear; if one does, its first text is printed as the failure reason.
    QVERIFY2(w.prompt.boxes.empty(), w.prompt.boxes.empty() ? "" : w.prompt.boxes[0].first.c_str());
    QCOMPARE(w.dialog.requests.back().default_extension, extension.toStdString());
    // The saved file must equal the golden file byte for byte.
    QVERIFY(read_text(w.dialog.answer) == golden(golden_name.toLatin1().constData()));
    // Text and PDF leave a report in the memo. CSV and XML replace it with a two-line message
    // naming the upper-case extension, for example "Output CSV format file ..." then "Finish !".
    if (!shown.isEmpty())
        QVERIFY(form->model().memo() == golden(shown.toLatin1().constData()));
    else
        QCOMPARE(form->Memo1->toPlainText(),
                 QString("Output %1 format file ...\nFinish !\n").arg(extension.toUpper()));
}

// The caption is always "Log Report". The button reads "Machine Log Read" for customer 00800 and
// "Generate Report" for 00001, whether the machine is an eraser or not.
void DialogsTest::logWindowCaptionFollowsMachineAndCustomer_data()
{
    QTest::addColumn<bool>("eraser");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("button");
    QTest::newRow("duplicator") << false << "00001" << "Generate Report";
    QTest::newRow("eraser") << true << "00001" << "Generate Report";
    QTest::newRow("soho") << false << "00800" << "Machine Log Read";
}

void DialogsTest::logWindowCaptionFollowsMachineAndCustomer()
{
    QFETCH(bool, eraser);
    QFETCH(QString, customer);
    QFETCH(QString, button);
    LogWorkdir w;
    QVERIFY(w.ready());
    auto form = w.open(eraser ? fixture::eraser_machine() : fixture::duplicator_machine(),
                       customer.toStdString());
    QCOMPARE(form->windowTitle(), QStringLiteral("Log Report"));
    QCOMPARE(form->Button_generateReport->text(), button);
    // Both pickers start at today.
    const LocalTime t = fixture::print_time();
    QCOMPARE(form->DateTimePicker_start->date(), QDate(t.year, t.month, t.day));
    QCOMPARE(form->DateTimePicker_end->date(), QDate(t.year, t.month, t.day));
}

// First checks report_formats() against FORMAT_CASES field by field, and checks that
// find_report_format returns that same entry by id but nothing for a menu text. Then it opens a
// window for each machine and checks every File menu item's text, object name, visibility and
// save_action lookup.
void DialogsTest::logWindowFileMenuFollowsTheFormatTable()
{
    const std::span<const ReportFormat> formats = report_formats();
    QCOMPARE(formats.size(), std::size(FORMAT_CASES));
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const FormatCase& c = FORMAT_CASES[i];
        const ReportFormat& f = formats[i];
        QCOMPARE(std::string(f.id), std::string(c.id));
        QCOMPARE(std::string(f.item), std::string(c.item));
        QCOMPARE(std::string(f.menu_text), std::string(c.menu_text));
        QCOMPARE(std::string(f.extension), std::string(c.extension));
        QCOMPARE(std::string(f.filter), std::string(c.filter));
        QCOMPARE(find_report_format(c.id), &f);
    }
    QVERIFY(!find_report_format("Save as Text"));

    LogWorkdir w;
    QVERIFY(w.ready());
    UnusedRenderer renderer;
    MachineInfo type6 = fixture::duplicator_machine();
    // The duplicator with only its device type changed to '6'.
    type6.set_deviceType('6');
    const std::pair<MachineInfo, CertificateRenderer*> machines[] = {
        {fixture::duplicator_machine(), &renderer},
        {fixture::certificate_eraser_machine(), &renderer},
        {fixture::certificate_eraser_machine(), nullptr},
        {type6, &renderer}};
    for (std::size_t m = 0; m < std::size(machines); ++m) {
        auto form = w.open(machines[m].first, "00001", machines[m].second);
        const QList<QAction*> items = form->File1->actions();
        QCOMPARE(std::size_t(items.size()), std::size(FORMAT_CASES));
        for (std::size_t i = 0; i < std::size(FORMAT_CASES); ++i) {
            const FormatCase& c = FORMAT_CASES[i];
            const QString where = QStringLiteral("%1 on machine %2").arg(QLatin1String(c.id)).arg(m);
            QVERIFY2(items[i]->text() == QLatin1String(c.menu_text), qPrintable(where));
            QVERIFY2(items[i]->objectName() == QLatin1String(c.item), qPrintable(where));
            // Visibility comes from the shown flag at index m, so the machines array must keep the
            // order FORMAT_CASES documents.
            QVERIFY2(items[i]->isVisible() == c.shown[m], qPrintable(where));
            QVERIFY2(form->save_action(c.id) == items[i], qPrintable(where));
        }
    }
}

// The report tool's usage names every format and it takes each one: those
// the duplicator's window offers write their file, the certificates are
// refused for it with the tool's own message.
void DialogsTest::reportToolTakesTheFormatTable()
{
#ifndef KT42R_REPORT_TOOL
    QSKIP("the report tool is run where the tests run natively");
#else
    LogWorkdir w;
    QVERIFY(w.ready());
    // Runs the report tool on the workdir for the duplicator over a fixed range and writes
    // out.<format>. It returns -1 if the tool has not finished after 60 s, otherwise its exit
    // code, and puts its standard error into errors.
    auto run = [&w](const QString& format, QString& errors) {
        QProcess tool;
        tool.start(QStringLiteral(KT42R_REPORT_TOOL),
                   {QStringLiteral("--workdir"), QString::fromStdString(w.dir()), QStringLiteral("--machine"),
                    QLatin1String(fixture::DUPLICATOR_ID), QStringLiteral("--from"), QStringLiteral("2023-12-31"),
                    QStringLiteral("--to"), QStringLiteral("2024-03-06"), QStringLiteral("--format"), format,
                    QStringLiteral("--output"), QString::fromStdString(join_path(w.dir(), "out." + format.toStdString()))});
        if (!tool.waitForFinished(60000))
            return -1;
        errors = QString::fromLocal8Bit(tool.readAllStandardError());
        return tool.exitCode();
    };
    QString errors;
    // An unknown format exits with code 2 and prints the ids joined as in prose, then a usage line
    // with them joined by bars.
    QCOMPARE(run(QStringLiteral("html"), errors), 2);
    QVERIFY2(errors.startsWith(QStringLiteral("kt42r-report: --format must be ") + format_ids(", ", " or ") + "\n"),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("\n                    --format ") + format_ids("|", "|") +
                             QStringLiteral(" --output FILE\n")),
             qPrintable(errors));
    for (const FormatCase& c : FORMAT_CASES) {
        const int code = run(QLatin1String(c.id), errors);
        QVERIFY2(!errors.contains(QStringLiteral("usage:")), qPrintable(errors));
        // A format the duplicator's window shows must exit 0 and write out.<id>. The certificate
        // format exits 1 with either of the two refusal messages, and no run may print usage.
        if (c.shown[0]) {
            QVERIFY2(code == 0, qPrintable(errors));
            QVERIFY(file_exists(join_path(w.dir(), std::string("out.") + c.id)));
        } else {
            QCOMPARE(code, 1);
            QVERIFY2(errors == QStringLiteral("kt42r-report: certificates are made for erasers only\n") ||
                         errors == QStringLiteral("kt42r-report: ") + QLatin1String(NO_CERTIFICATES_TEXT) + "\n",
                     qPrintable(errors));
        }
    }
#endif
}

// Three behaviours in sequence on one form: an illegal range, the empty state after prepare, and
// the saved window position.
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
    // With an empty memo, Save as Text shows the box and never opens a save dialog.
    form->save_action("text")->trigger();
    QCOMPARE(w.prompt.boxes.back(), (Box{"no contents need to be saved !", "ERROR !"}));
    QVERIFY(w.dialog.requests.empty());

    // Closing writes the position file; the next window of the machine
    // opens where this one was.
    form->show();
    form->move(40, 60);
    form->resize(1000, 500);
    form->close();
    const std::string par = read_text(form->model().position_file());
    // Only the first 7 bytes of the position file are checked: a short line ending in CRLF.
    QCOMPARE(par.substr(0, 7), std::string("QX01 \r\n"));
    // A second window for the same machine reads that file and takes its size and position.
    auto again = w.open(fixture::duplicator_machine());
    QVERIFY(again->model().position_restored());
    QCOMPARE(again->size(), QSize(1000, 500));
    QCOMPARE(again->pos(), form->pos());
}

// Which branch compiles depends on KT42R_WITH_CERTIFICATES. Without it, no renderer can be made
// and the certificate item stays hidden. With it, the item shows only for a certificate eraser
// that is given a renderer.
void DialogsTest::logWindowSavesCertificatesForErasers()
{
    LogWorkdir w;
    QVERIFY(w.ready());
#ifndef KT42R_WITH_CERTIFICATES
    // A build without the PDF and QR libraries never offers them.
    QVERIFY(!make_certificate_renderer(w.dir()));
    QVERIFY(!w.open(fixture::certificate_eraser_machine(), "00001", nullptr)->save_action("certificate")->isVisible());
#else
    PdfCertificateRenderer renderer(CertificatePdfOptions{{}, w.dir()});
    // Offered for erasers only, and only where the program draws them.
    QVERIFY(!w.open(fixture::duplicator_machine(), "00001", &renderer)->save_action("certificate")->isVisible());
    QVERIFY(!w.open(fixture::certificate_eraser_machine())->save_action("certificate")->isVisible());
    auto form = w.open(fixture::certificate_eraser_machine(), "00001", &renderer);
    QVERIFY(form->save_action("certificate")->isVisible());
    QCOMPARE(form->save_action("certificate")->text(), QStringLiteral("Save Certificates as PDF"));
    form->DateTimePicker_start->setDate(qdate(fixture::FROM));
    form->DateTimePicker_end->setDate(qdate(fixture::TO));

    // A settings file the window cannot use: one message, no dialog, no file.
    const std::string settings = join_path(w.dir(), CERTIFICATE_SETTINGS_FILE);
    // Writes the settings file in place of any earlier one, at the path the window reads.
    auto write_settings = [&settings](const std::string& text) {
        return write_file_atomic(settings, text.data(), text.size());
    };
    QVERIFY(write_settings("operator = Jane Doe\npaper = A5\n"));
    form->save_action("certificate")->trigger();
    QCOMPARE(w.prompt.boxes.size(), std::size_t{1});
    // The message names the file, the line number, and the key with its allowed values: paper
    // takes only A4 or Letter.
    QCOMPARE(w.prompt.boxes[0].first,
             "Certificate settings: " + settings + ": line 2: paper: A4 or Letter");
    QVERIFY(w.dialog.requests.empty());

    QVERIFY(write_settings("operator = Jane Doe\n"));
    w.dialog.answer = join_path(w.dir(), "certificates.pdf");
    form->save_action("certificate")->trigger();
    // Still one box, so the run with valid settings added no message.
    QCOMPARE(w.prompt.boxes.size(), std::size_t{1});
    QCOMPARE(w.dialog.requests.back().default_extension, std::string("pdf"));
    // The summary counts six drives, four passed and two failed, and lists the log record ranges
    // they came from.
    QCOMPARE(form->Memo1->toPlainText(),
             QStringLiteral("Output certificates ...\n"
                            "6 drives: PASS 4, FAIL 2 (log records 2-4, 6-8)\nFinish !\n"));
    const std::string pdf = read_text(w.dialog.answer);
    // Only the PDF's header at the start and its end marker are checked, not what is drawn.
    QVERIFY(pdf.rfind("%PDF-", 0) == 0);
    QVERIFY(pdf.find("%%EOF") != std::string::npos);

    // A range without records: nothing to save, no dialog.
    const std::size_t asked = w.dialog.requests.size();
    // A range in which the fixture has no records.
    form->DateTimePicker_start->setDate(QDate(2022, 1, 1));
    form->DateTimePicker_end->setDate(QDate(2022, 1, 2));
    form->save_action("certificate")->trigger();
    QCOMPARE(w.prompt.boxes.back(), (Box{"no contents need to be saved !", "ERROR !"}));
    QCOMPARE(w.dialog.requests.size(), asked);
#endif
}

// QTEST_MAIN provides the main function that runs every private slot. The .moc include supplies
// the Q_OBJECT code for a class declared in this .cpp.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
