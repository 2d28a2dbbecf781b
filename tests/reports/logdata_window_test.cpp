#include "reports/logdata_window.h"

#include "golden.h"
#include "logstore/log_database.h"
#include "report_fixture.h"
#include "reports/log_export.h"
#include "reports/text_report.h"
#include "reports/watermark.h"
#include "tests/fixtures/fakes.h"
#include "tests/fixtures/files.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kt42r {
namespace {

using test::Box;
using test::RecordingPrompt;

// The text a PDF's pages show, as the writer put it in: the literal string
// of every "T* (...) Tj", its escapes undone, in order.
std::string pdf_text(const std::string& pdf)
{
    std::string out;
    for (std::size_t at = pdf.find("T* ("); at != std::string::npos; at = pdf.find("T* (", at)) {
        at += 4;
        for (; at < pdf.size() && pdf[at] != ')'; ++at) {
            if (pdf[at] == '\\')
                ++at;
            if (at < pdf.size())
                out.push_back(pdf[at]);
        }
    }
    return out;
}

// A format the table must have.
const ReportFormat& format(std::string_view id)
{
    const ReportFormat* f = find_report_format(id);
    if (!f)
        throw std::invalid_argument("no report format " + std::string(id));
    return *f;
}

std::size_t bare_lfs(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        n += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    return n;
}

class LogDataWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = test::make_temp_dir("window");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(fixture::write_workdir(dir));
        const LocalTime t = fixture::print_time();
        clock.set_local_time(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string db_dir() const { return join_path(dir, LOG_DATABASE_DIR); }

    LogDataWindow open(const MachineInfo& info, std::string customer = "00001")
    {
        LogDataWindow w(info, "Log Report", logdata_file_path(db_dir(), info.machine_id()),
                        db_dir(), LogDataWindowHost{prompt, dialog, clock, customer, dir});
        w.FormCreate();
        w.set_start_date(fixture::FROM);
        w.set_end_date(fixture::TO);
        return w;
    }

    // Runs a save into a fresh file and returns its bytes.
    std::string save(LogDataWindow& w, std::string_view id, const std::string& name)
    {
        dialog.answer = join_path(dir, name);
        w.save(format(id));
        return test::read_text(dialog.answer);
    }

    std::string dir;
    RecordingPrompt prompt;
    test::ScriptedSaveDialog dialog;
    ManualClock clock;
};

TEST_F(LogDataWindowTest, DuplicatorOutputsMatchTheGoldenFiles)
{
    LogDataWindow w = open(fixture::duplicator_machine());
    w.Button_generateReportClick();
    golden::expect_matches("dup_report_mode1.txt", w.memo());
    golden::expect_matches("dup_report.txt", save(w, "text", "r.txt"));

    w.generate_report(REPORT_MODE_PDF);
    golden::expect_matches("dup_report_mode2.txt", w.memo());

    golden::expect_matches("dup.csv", save(w, "csv", "r.csv"));
    EXPECT_EQ(w.memo(), "Output CSV format file ...\r\nFinish !\r\n");
    golden::expect_matches("dup.xml", save(w, "xml", "r.xml"));
    EXPECT_EQ(w.memo(), "Output XML format file ...\r\nFinish !\r\n");
    golden::expect_matches("dup.pdf", save(w, "pdf", "r.pdf"));
    golden::expect_matches("dup_report_mode2.txt", w.memo());  // the PDF's text stays shown
    EXPECT_FALSE(file_exists(join_path(dir, PDF_TEMP_FILE_NAME)));

    LogDataWindow soho = open(fixture::duplicator_machine(), "00800");
    EXPECT_EQ(soho.generate_caption(), "Machine Log Read");
    golden::expect_matches("dup_00800.csv", save(soho, "csv", "s.csv"));

    EXPECT_TRUE(prompt.boxes.empty());
    std::vector<std::string> extensions;
    for (const auto& r : dialog.requests)
        extensions.push_back(r.default_extension + " " + r.filter);
    EXPECT_EQ(extensions, (std::vector<std::string>{"txt Text files (*.txt)", "csv CSV files (*.csv)",
                                                    "xml XML files (*.xml)", "pdf PDF files (*.pdf)",
                                                    "csv CSV files (*.csv)"}));
}

// Save as PDF puts the report's own bytes on its pages, line ends
// included: the bare LF that ends the Print Date line (the asctime text's
// own) as well as the CR LF of every other line, and the parentheses of
// the port lines escaped.
TEST_F(LogDataWindowTest, PdfPagesHoldExactlyTheReportBytes)
{
    LogDataWindow w = open(fixture::duplicator_machine());
    const std::string pdf = save(w, "pdf", "r.pdf");
    const std::string& report = w.memo();
    ASSERT_EQ(bare_lfs(report), 1u);
    ASSERT_NE(report.find("\r\n"), std::string::npos);
    ASSERT_NE(report.find('('), std::string::npos);
    EXPECT_EQ(pdf_text(pdf), report);
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(LogDataWindowTest, EraserOutputsMatchTheGoldenFiles)
{
    LogDataWindow w = open(fixture::eraser_machine());
    EXPECT_FALSE(w.offers(format("csv")));
    w.Button_generateReportClick();
    golden::expect_matches("eraser_report.txt", w.memo());
    const std::string saved = save(w, "text", "e.txt");
    golden::expect_matches("eraser_report_saved.txt", saved);
    EXPECT_EQ(verify_watermark(saved), WatermarkCheck::ok);
    golden::expect_matches("eraser.csv", save(w, "csv", "e.csv"));
    golden::expect_matches("eraser.xml", save(w, "xml", "e.xml"));
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(LogDataWindowTest, MessagesStopTheActionAndKeepTheMemo)
{
    LogDataWindow w = open(fixture::duplicator_machine());
    w.Button_generateReportClick();
    const std::string report = w.memo();
    ASSERT_FALSE(report.empty());

    w.set_start_date({2024, 3, 7});
    w.set_end_date({2024, 3, 6});
    w.Button_generateReportClick();
    EXPECT_EQ(prompt.boxes, (std::vector<Box>{{"Illegal Date !", "Error"}}));
    EXPECT_EQ(w.memo(), report);

    prompt.boxes.clear();
    dialog.answer = join_path(dir, "x.csv");
    w.save(format("csv"));
    EXPECT_EQ(prompt.boxes, (std::vector<Box>{{"Illegal Date !", "Error"}}));
    EXPECT_TRUE(dialog.requests.empty());
    EXPECT_FALSE(file_exists(dialog.answer));

    // Save as PDF clears the memo before its report, so the illegal range
    // leaves nothing to save.
    prompt.boxes.clear();
    dialog.answer = join_path(dir, "x.pdf");
    w.save(format("pdf"));
    EXPECT_EQ(prompt.boxes, (std::vector<Box>{{"Illegal Date !", "Error"},
                                              {"no contents need to be saved !", "ERROR !"}}));
    EXPECT_FALSE(file_exists(dialog.answer));
    EXPECT_FALSE(file_exists(join_path(dir, PDF_TEMP_FILE_NAME)));

    prompt.boxes.clear();
    dialog.answer = join_path(dir, "x.txt");
    w.save(format("text"));
    EXPECT_EQ(prompt.boxes, (std::vector<Box>{{"no contents need to be saved !", "ERROR !"}}));
    EXPECT_FALSE(file_exists(dialog.answer));
}

TEST_F(LogDataWindowTest, MissingLogFileAndUnwritableOutput)
{
    MachineInfo unknown = fixture::duplicator_machine();
    unknown.set_machine_id("QX99");
    LogDataWindow w = open(unknown);
    w.save(format("csv"));
    EXPECT_EQ(prompt.boxes, (std::vector<Box>{{"Read Log File FAIL !", "Error"}}));
    EXPECT_TRUE(dialog.requests.empty());

    prompt.boxes.clear();
    LogDataWindow dup = open(fixture::duplicator_machine());
    dialog.answer = join_path(dir, "no-such-folder/r.xml");
    dup.save(format("xml"));
    dup.Button_generateReportClick();
    dup.save(format("text"));
    dialog.answer = join_path(dir, "no-such-folder/r.pdf");
    dup.save(format("pdf"));
    EXPECT_EQ(prompt.boxes, (std::vector<Box>{{"Can't Create File !", "ERROR !"},
                                              {"Can't Create File !", "ERROR !"},
                                              {"FAIL in convert to PDF !", "ERROR !"}}));
    EXPECT_FALSE(file_exists(join_path(dir, PDF_TEMP_FILE_NAME)));
}

TEST_F(LogDataWindowTest, RangeWithoutRecordsAndLogWithoutRecords)
{
    LogDataWindow w = open(fixture::duplicator_machine());
    w.set_start_date({2022, 1, 1});
    w.set_end_date({2022, 1, 2});
    w.Button_generateReportClick();
    EXPECT_TRUE(w.memo().starts_with("\r\n Print Date     : Fri Mar 08 09:05:07 2024\n\r\n"));
    EXPECT_TRUE(w.memo().ends_with("     endNo Date : 2022-01-02\r\n\r\n" + std::string(155, '=') + "\r\n"));
    EXPECT_EQ(w.memo().find("Job:"), std::string::npos);

    // A log data file with its header only: empty memo, empty CSV file.
    ASSERT_TRUE(create_logdata_file(logdata_file_path(db_dir(), fixture::DUPLICATOR_ID)));
    w.set_start_date(fixture::FROM);
    w.set_end_date(fixture::TO);
    w.Button_generateReportClick();
    EXPECT_EQ(w.memo(), "");
    EXPECT_EQ(save(w, "csv", "empty.csv"), "");
    EXPECT_TRUE(file_exists(join_path(dir, "empty.csv")));
    EXPECT_EQ(w.memo(), "Finish !\r\n");
    EXPECT_TRUE(prompt.boxes.empty());
}

// A record whose date cannot be read (month 13) may fall out of a range: the
// reports keep their range walk, and the window names the record instead
// of leaving a silent gap.
TEST_F(LogDataWindowTest, UndatedRecordsAreNamed)
{
    LogDataWindow w = open(fixture::duplicator_machine());
    w.Button_generateReportClick();
    EXPECT_EQ(w.undated_notice(), "");
    const std::string memo = w.memo();
    DuplicatorLogRecord r = fixture::duplicator_log().back();
    r.set_record_no(98);
    r.set_start_time({2024, 13, 1, 9, 0, 0});
    swap_duplicator_record(r);
    ASSERT_TRUE(append_log_record(logdata_file_path(db_dir(), fixture::DUPLICATOR_ID), r.data(), LOG_RECORD_SIZE));
    w.Button_generateReportClick();
    EXPECT_EQ(w.memo(), memo);
    EXPECT_EQ(w.undated_notice(), "1 record(s) of the log have no readable date: 99");
    save(w, "csv", "u.csv");
    EXPECT_EQ(w.undated_notice(), "1 record(s) of the log have no readable date: 99");
}

TEST_F(LogDataWindowTest, CancelAndMachinesWithoutLogSupport)
{
    LogDataWindow w = open(fixture::duplicator_machine());
    w.Button_generateReportClick();
    dialog.cancel = true;
    for (const char* id : {"text", "csv", "xml", "pdf"})
        EXPECT_EQ(save(w, id, "cancelled"), "");
    EXPECT_FALSE(file_exists(join_path(dir, "cancelled")));
    EXPECT_EQ(dialog.requests.size(), 4u);
    EXPECT_FALSE(w.memo().empty());  // nothing ran after the dialog

    MachineInfo no_log = fixture::duplicator_machine();
    no_log.set_support_LogRecord(0);
    LogDataWindow quiet = open(no_log);
    quiet.Button_generateReportClick();
    EXPECT_EQ(quiet.memo(), "");
    EXPECT_TRUE(prompt.boxes.empty());
}

// Kinds whose records the monitor cannot read (type 6, and a device type of
// no kind read back from the database): the window offers its saves, but
// the report is empty and the exports are their frame alone.
TEST_F(LogDataWindowTest, KindsWithoutARecordLayoutReportNoRecords)
{
    for (std::uint8_t type : {std::uint8_t{'6'}, std::uint8_t{'4'}}) {
        SCOPED_TRACE(type);
        MachineInfo info = fixture::duplicator_machine();  // its log, as another kind
        info.set_deviceType(type);
        LogDataWindow w = open(info);
        EXPECT_TRUE(w.offers(format("csv")));
        w.Button_generateReportClick();
        EXPECT_EQ(w.memo(), "");
        EXPECT_EQ(save(w, "csv", "kind.csv"), csv_header(false) + "\r\n");
        EXPECT_EQ(save(w, "xml", "kind.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TEST_REPORT>\r\n</TEST_REPORT>\r\n");
        EXPECT_TRUE(prompt.boxes.empty());
    }
}

TEST_F(LogDataWindowTest, PositionFileBelongsToItsMachine)
{
    const MachineInfo info = fixture::duplicator_machine();
    {
        LogDataWindow w = open(info);
        EXPECT_FALSE(w.position_restored());
        w.set_geometry({40, 60, 1000, 500});
        w.FormClose();
        EXPECT_EQ(test::read_text(w.position_file()), "QX01 \r\n40 60 1000 500 \r\n");
        EXPECT_EQ(w.position_file(), join_path(db_dir(), "QX01.kt4R.log.par"));
    }
    LogDataWindow again = open(info);
    EXPECT_TRUE(again.position_restored());
    EXPECT_EQ(again.geometry().top, 40);
    EXPECT_EQ(again.geometry().height, 500);

    struct Case {
        const char* content;
        bool restored;
    };
    const Case cases[] = {
        {"QX01 \n1 2 3 4 \n", true},   // LF line ends are read too
        {"QX02 \r\n1 2 3 4 \r\n", false},  // another machine's file
        {"QX01 \r\n1 2 3\r\n", false},     // three numbers only
        {"QX01", false},
    };
    for (const auto& c : cases) {
        std::FILE* f = std::fopen(again.position_file().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.content, f);
        std::fclose(f);
        EXPECT_EQ(open(info).position_restored(), c.restored) << c.content;
    }
}

}  // namespace
}  // namespace kt42r

namespace kt42r {
namespace {

TEST_F(LogDataWindowTest, JsonSavesMatchTheToolsAndEverySaveIsReported)
{
    std::vector<SavedReport> saved;
    LogDataWindowHost host{prompt, dialog, clock, "00001", dir};
    host.program = "kt42r-report";  // the golden files are the tool's
    host.saved = [&saved](const SavedReport& r) {
        saved.push_back(r);
        return std::string();
    };
    for (const auto& [info, golden_name] : {std::pair{fixture::duplicator_machine(), "dup.json"},
                                            std::pair{fixture::eraser_machine(), "eraser.json"}}) {
        LogDataWindow w(info, "Log Report", logdata_file_path(db_dir(), info.machine_id()), "", host);
        w.set_start_date(fixture::FROM);
        w.set_end_date(fixture::TO);
        golden::expect_matches(golden_name, save(w, "json", golden_name));
        EXPECT_EQ(w.memo(), "Output JSON format file ...\r\nFinish !\r\n");
    }
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].format, "json");
    EXPECT_EQ(saved[0].machine_id, "QX01");
    EXPECT_EQ(saved[0].record_count, 14u);
    EXPECT_EQ(saved[1].record_count, 3u);

    // Every format reports its file and the records of its range once it
    // is whole; a save that fails reports nothing.
    saved.clear();
    LogDataWindow w(fixture::duplicator_machine(), "Log Report",
                    logdata_file_path(db_dir(), "QX01"), "", host);
    w.set_start_date(fixture::FROM);
    w.set_end_date(fixture::TO);
    w.Button_generateReportClick();
    save(w, "text", "r.txt");
    save(w, "csv", "r.csv");
    save(w, "xml", "r.xml");
    save(w, "pdf", "r.pdf");
    dialog.answer = join_path(dir, "missing-folder/r.json");
    w.save(format("json"));
    std::vector<std::string> seen;
    for (const SavedReport& r : saved)
        seen.push_back(r.format + " " + std::filesystem::path(r.path).filename().string() + " " +
                       std::to_string(r.record_count));
    EXPECT_EQ(seen, (std::vector<std::string>{"text r.txt 14", "csv r.csv 14", "xml r.xml 14", "pdf r.pdf 14"}));
    EXPECT_EQ(prompt.boxes.size(), 1u);  // Can't Create File ! for the JSON
}

// Draws nothing: keeps the document it was given and writes a marker file.
struct RecordingRenderer final : CertificateRenderer {
    std::vector<CertificateDocument> documents;
    bool fail = false;
    bool write(const CertificateDocument& document, const std::string& path, std::string& error) override
    {
        documents.push_back(document);
        if (fail) {
            error = "disk full";
            return false;
        }
        return write_file_atomic(path, "pdf", 3);
    }
};

// Save Certificates as PDF: the settings file and the host's settings
// reach the document, the signing key's id is asked for before drawing,
// the saved file is reported like every other save; each failure is one
// message and no report.
TEST_F(LogDataWindowTest, CertificatesTakeSettingsKeyAndAreReported)
{
    RecordingRenderer renderer;
    std::vector<SavedReport> saved;
    std::string signing_error;
    LogDataWindowHost host{prompt, dialog, clock, "00001", dir};
    host.saved = [&saved, &signing_error](const SavedReport& r) {
        saved.push_back(r);
        return signing_error;
    };
    host.certificates = &renderer;
    host.certificate_settings = {{"operator", "Jane Doe"}};
    std::string key = "0123456789ABCDEF";
    host.certificate_key = [&key](CertificateKey& chosen, std::string& error) {
        chosen.id = key;
        error = "no key";
        return !key.empty();
    };
    const MachineInfo info = fixture::certificate_eraser_machine();
    LogDataWindow w(info, "Log Report", logdata_file_path(db_dir(), info.machine_id()), "", host);
    w.set_start_date(fixture::FROM);
    w.set_end_date(fixture::TO);
    ASSERT_TRUE(w.offers(format("certificate")));
    const std::string settings = "station = Bench 2\r\noperator = nobody\r\n";
    ASSERT_TRUE(write_file_atomic(join_path(dir, CERTIFICATE_SETTINGS_FILE), settings.data(), settings.size()));

    save(w, "certificate", "c.pdf");
    ASSERT_EQ(renderer.documents.size(), 1u);
    const CertificateDocument& doc = renderer.documents[0];
    EXPECT_EQ(doc.settings.station, "Bench 2");
    EXPECT_EQ(doc.settings.operator_person.name, "Jane Doe");  // the host's over the file's
    EXPECT_EQ(doc.key.id, "0123456789ABCDEF");
    EXPECT_EQ(doc.page_count(), 6u);
    EXPECT_EQ(dialog.requests.back().default_extension, "pdf");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].format, "certificate");
    EXPECT_EQ(saved[0].record_count, 6u);
    EXPECT_TRUE(prompt.boxes.empty());

    // The verifier must be another person than the operator.
    host.certificate_settings.emplace_back("verifier", "jane  DOE");
    LogDataWindow same_person(info, "Log Report", logdata_file_path(db_dir(), info.machine_id()), "", host);
    same_person.set_start_date(fixture::FROM);
    same_person.set_end_date(fixture::TO);
    same_person.save(format("certificate"));
    ASSERT_FALSE(prompt.boxes.empty());
    EXPECT_EQ(prompt.boxes.back(), (Box{"Certificate settings: the verifier must be another person than the "
                                        "operator (both are \"jane  DOE\")",
                                        "ERROR !"}));
    EXPECT_EQ(renderer.documents.size(), 1u);
    prompt.boxes.clear();

    // No key: stopped before the dialog. The renderer fails: its message.
    key.clear();
    const std::size_t asked = dialog.requests.size();
    w.save(format("certificate"));
    EXPECT_EQ(prompt.boxes.back(), (Box{"no key", "ERROR !"}));
    EXPECT_EQ(dialog.requests.size(), asked);
    key = "0123456789ABCDEF";
    renderer.fail = true;
    w.save(format("certificate"));
    EXPECT_EQ(prompt.boxes.back(), (Box{"Can't write the certificates: disk full", "ERROR !"}));
    EXPECT_EQ(saved.size(), 1u);

    // Drawn, but the signature cannot be made: the pages name the key, so
    // the file is not kept. A JSON report claims nothing and stays.
    renderer.fail = false;
    signing_error = "Signing failed: no room";
    save(w, "certificate", "c.pdf");
    EXPECT_FALSE(file_exists(join_path(dir, "c.pdf")));
    EXPECT_EQ(prompt.boxes.back(),
              (Box{"Signing failed: no room\r\nThe file was not kept: its pages say it is signed.", "ERROR !"}));
    save(w, "json", "c.json");
    EXPECT_TRUE(file_exists(join_path(dir, "c.json")));
    EXPECT_EQ(prompt.boxes.back(), (Box{"Signing failed: no room", "ERROR !"}));
    signing_error.clear();

    // A duplicator, or an eraser without a renderer: not offered, nothing happens.
    LogDataWindow dup(fixture::duplicator_machine(), "Log Report", logdata_file_path(db_dir(), "QX01"), "", host);
    EXPECT_FALSE(dup.offers(format("certificate")));
    host.certificates = nullptr;
    LogDataWindow plain(info, "Log Report", logdata_file_path(db_dir(), info.machine_id()), "", host);
    EXPECT_FALSE(plain.offers(format("certificate")));
    const std::size_t boxes = prompt.boxes.size();
    plain.save(format("certificate"));
    EXPECT_EQ(prompt.boxes.size(), boxes);
    EXPECT_EQ(renderer.documents.size(), 3u);  // the first save, the one that failed, the unsigned one
}

}  // namespace
}  // namespace kt42r
