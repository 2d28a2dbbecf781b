#include "reports/report_formats.h"

#include "logstore/log_data_file.h"
#include "model/machine_kind.h"
#include "reports/certificate.h"
#include "reports/json_export.h"
#include "reports/log_export.h"
#include "reports/logdata_window.h"
#include "reports/pdf_writer.h"
#include "reports/text_report.h"
#include "reports/watermark.h"
#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {

namespace {

// Writes text to a file opened "wb" with CR LF line ends: every LF not
// already behind a CR becomes CR LF (as to_crlf), without a second copy of
// the text; a big export goes out a slice at a time.
class CrlfFile {
public:
    explicit CrlfFile(std::FILE* f) : f_(f) {}
    bool write(std::string_view text)
    {
        constexpr std::size_t slice = 1 << 20;
        for (std::size_t at = 0; at < text.size() && ok_; at += slice)
            write_slice(text.substr(at, slice));
        return ok_;
    }

private:
    void write_slice(std::string_view text)
    {
        // Room for every byte an LF; the buffer keeps its size between slices.
        if (buffer_.size() < 2 * text.size())
            buffer_.resize(2 * text.size());
        char* p = buffer_.data();
        const char* at = text.data();
        const char* const end = at + text.size();
        for (const char* lf; (lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
             at = lf + 1) {
            const char before = lf > text.data() ? lf[-1] : last_;
            std::memcpy(p, at, static_cast<std::size_t>(lf - at));
            p += lf - at;
            if (before != '\r')
                *p++ = '\r';
            *p++ = '\n';
        }
        std::memcpy(p, at, static_cast<std::size_t>(end - at));
        p += end - at;
        last_ = text.back();
        const auto n = static_cast<std::size_t>(p - buffer_.data());
        ok_ = std::fwrite(buffer_.data(), 1, n, f_) == n;
    }

    std::FILE* f_;
    std::string buffer_;
    char last_ = '\0';
    bool ok_ = true;
};

// The temporary text of Save as PDF, written as a C runtime's text mode
// stores it (every LF as CR LF) a slice at a time; text_to_pdf reads it
// back in text mode, which gives exactly the report's bytes again.
bool write_text_mode(std::FILE* f, std::string_view text)
{
    constexpr std::size_t slice = 1 << 20;
    std::string buffer;
    for (std::size_t at = 0; at < text.size(); at += slice) {
        buffer.clear();
        append_text_mode(buffer, text.substr(at, slice));
        if (std::fwrite(buffer.data(), 1, buffer.size(), f) != buffer.size())
            return false;
    }
    return true;
}

// Save as Text: the report shown, then its watermark: the same bytes as
// watermarked_text(memo), without a copy of a report that may be hundreds
// of megabytes.
void save_text(ReportSave& s)
{
    const std::string& memo = s.memo();
    if (memo.empty()) {
        s.show("no contents need to be saved !", "ERROR !");
        return;
    }
    std::string path;
    if (!s.ask_path(path))
        return;
    const std::string mark = watermark_for(memo);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f != nullptr;
    if (f) {
        // In pieces: one write of some hundred megabytes costs the system
        // more than many of a megabyte.
        constexpr std::size_t piece = 1 << 20;
        for (std::size_t at = 0; written && at < memo.size(); at += piece) {
            const std::size_t n = std::min(piece, memo.size() - at);
            written = std::fwrite(memo.data() + at, 1, n, f) == n;
        }
        written = written && std::fwrite(mark.data(), 1, mark.size(), f) == mark.size();
        written = std::fclose(f) == 0 && written;
    }
    if (!written)
        s.show("Can't Create File !", "ERROR !");
    else
        s.saved(path, s.report_records());
}

// Save as CSV and Save as XML share one flow; the text goes to the file as
// the log is read, a window of records and a piece of text at a time.
void save_export(ReportSave& s, bool xml)
{
    LogDataReader reader;
    std::string path;
    std::FILE* f = s.begin_export(reader, path);
    if (!f)
        return;
    s.clear_memo();
    CrlfFile file(f);
    // The CSV text comes with its CR LFs; the XML text gets them here.
    const ExportSink sink = [&file, f, xml](std::string_view piece) {
        return xml ? file.write(piece) : std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
    };
    const std::uint8_t type = s.info().deviceType();
    const std::unique_ptr<RecordExport> out =
        xml ? xml_export_writer(type, s.from(), s.to(), sink)
            : csv_export_writer(type, s.from(), s.to(), s.host().customer_code == "00800", sink, true);
    bool written = true;
    const bool read = s.walk_records(reader, [&](const LogDataRecords& window) {
        // Only a log with records says so.
        if (s.memo().empty())
            s.memo_add_line(xml ? "Output XML format file ..." : "Output CSV format file ...");
        return written = out->add(window);
    });
    written = read && written && out->finish();
    written = std::fclose(f) == 0 && written;
    if (!read) {
        std::remove(path.c_str());  // a log that could not be read leaves no half a report
        return;
    }
    if (!written) {
        s.show("Can't Create File !", "ERROR !");
        return;
    }
    s.memo_add_line("Finish !");
    s.saved(path, out->in_range());
}

void save_csv(ReportSave& s)
{
    save_export(s, false);
}

void save_xml(ReportSave& s)
{
    save_export(s, true);
}

// Save as Text from the command line: the report made as the log is read
// and written as it is made, then its watermark; Generate Report and Save
// as Text write the same bytes.
void save_text_unshown(ReportSave& s)
{
    if (s.info().support_LogRecord() != 1) {
        s.show("no contents need to be saved !", "ERROR !");
        return;
    }
    LogDataReader reader;
    std::string path;
    std::FILE* f = s.begin_export(reader, path);
    if (!f)
        return;
    WatermarkCrc mark;
    LogReportWriter report(s.info(), s.from(), s.to(), REPORT_MODE_TEXT, s.host().clock.local_time(),
                           [f, &mark](std::string_view piece) {
                               mark.add(piece);
                               return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size();
                           });
    bool written = true;
    const bool read =
        s.walk_records(reader, [&](const LogDataRecords& window) { return written = report.add(window); });
    written = read && written && report.finish();
    // An empty report gets no watermark: there is nothing to save.
    const std::string watermark = mark.size() == 0 ? std::string() : mark.watermark();
    written = written && std::fwrite(watermark.data(), 1, watermark.size(), f) == watermark.size();
    written = std::fclose(f) == 0 && written;
    if (!read) {
        std::remove(path.c_str());  // a log that could not be read leaves no half a report
        return;
    }
    if (written && mark.size() == 0) {
        std::remove(path.c_str());
        s.show("no contents need to be saved !", "ERROR !");
    } else if (!written) {
        s.show("Can't Create File !", "ERROR !");
    } else {
        s.saved(path, report.in_range());
    }
}

// Save as PDF: the report built in mode 2, through a temporary text file in
// the working folder, which is removed whatever happens.
void save_pdf(ReportSave& s)
{
    std::string path;
    if (!s.ask_path(path))
        return;
    s.clear_memo();
    s.generate_report(2);
    if (s.memo().empty()) {
        s.show("no contents need to be saved !", "ERROR !");
        return;
    }
    const std::string temp = join_path(s.host().work_dir, PDF_TEMP_FILE_NAME);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool written = f != nullptr;
    if (f) {
        written = write_text_mode(f, s.memo());
        written = std::fclose(f) == 0 && written;
    }
    if (!written) {
        std::remove(temp.c_str());
        s.show("Can't Create File !", "ERROR !");
        return;
    }
    const bool converted = text_to_pdf(temp, path, s.host().clock);
    if (!converted)
        s.show("FAIL in convert to PDF !", "ERROR !");
    std::remove(temp.c_str());
    if (converted)
        s.saved(path, s.report_records());
}

// What intake knows of the drives, from the host; false after saying why
// it cannot be had.
bool drive_intake(ReportSave& s, DriveIntakeLookup& intake)
{
    std::string error;
    if (!s.host().intake || s.host().intake(intake, error))
        return true;
    s.show(("Intake: " + error).c_str(), "ERROR !");
    return false;
}

void save_json(ReportSave& s)
{
    LogDataRecords records;
    std::string path;
    DriveIntakeLookup intake;
    if (!drive_intake(s, intake))
        return;
    std::FILE* f = s.begin_export(records, path);
    if (!f)
        return;
    s.clear_memo();
    s.memo_add_line("Output JSON format file ...");
    JsonReportHeader header;
    header.program = s.host().program;
    header.made = s.host().clock.local_time();
    header.utc_offset_minutes = s.host().clock.utc_offset_minutes();
    header.intake = std::move(intake);
    std::size_t count = 0;
    bool written = json_export(
        s.info(), records, s.from(), s.to(), header,
        [f](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size(); },
        &count);
    written = std::fclose(f) == 0 && written;
    if (!written) {
        s.show("Can't Create File !", "ERROR !");
        return;
    }
    s.memo_add_line("Finish !");
    s.saved(path, count);
}

// The working folder's certificate settings file with the host's settings
// over it; false after saying what is wrong.
bool certificate_settings(ReportSave& s, CertificateSettings& settings)
{
    std::string error;
    bool ok = read_certificate_settings(join_path(s.host().work_dir, CERTIFICATE_SETTINGS_FILE), settings, error);
    for (const auto& [key, value] : s.host().certificate_settings)
        ok = ok && set_certificate_setting(settings, key, value, error);
    ok = ok && check_certificate_people(settings, error);
    if (!ok)
        s.show(("Certificate settings: " + error).c_str(), "ERROR !");
    return ok;
}

void list_certificate_totals(ReportSave& s, const CertificateTotals& t)
{
    s.memo_add_line(strprintf("%zu drives: PASS %zu, FAIL %zu (log records %s)", t.drives, t.pass, t.fail,
                              t.records.c_str()));
    if (t.undated)
        s.memo_add_line(
            strprintf("%zu undated records (no readable date): %s", t.undated, t.undated_records.c_str()));
}

// Save Certificates as PDF: one page per eraser record in the range
// (reports/certificate.h), then the summary, drawn by the host's renderer.
void save_certificates(ReportSave& s)
{
    LogDataRecords records;
    CertificateSettings settings;
    DriveIntakeLookup intake;
    if (!s.check_dates() || !s.read_records(records) || !certificate_settings(s, settings) ||
        !drive_intake(s, intake))
        return;
    CertificateKey key;
    std::string error;
    if (s.host().certificate_key && !s.host().certificate_key(key, error)) {
        s.show(error.c_str(), "ERROR !");
        return;
    }
    const CertificateDocument doc = certificate_document(s.info(), records, s.from(), s.to(), settings, key,
                                                         s.host().clock.local_time(), s.host().program,
                                                         std::move(intake), s.host().certificate_lot);
    records = LogDataRecords{};  // the document keeps the records of its pages
    if (doc.page_count() == 0) {
        s.show("no contents need to be saved !", "ERROR !");
        return;
    }
    std::string path;
    if (!s.ask_path(path))
        return;
    s.clear_memo();
    s.memo_add_line("Output certificates ...");
    if (!s.host().certificates->write(doc, path, error)) {
        s.show(("Can't write the certificates: " + error).c_str(), "ERROR !");
        return;
    }
    list_certificate_totals(s, doc.totals);
    s.memo_add_line("Finish !");
    s.saved(path, doc.totals.drives);
}

bool any_kind(const MachineTraits&)
{
    return true;
}

bool kinds_with_save_menus(const MachineTraits& kind)
{
    return kind.save_menus;
}

bool kinds_with_clear_records(const MachineTraits& kind)
{
    return kind.records == RecordLayout::Clear;
}

// The File menu, top to bottom.
const ReportFormat REPORT_FORMATS[] = {
    {.id = "text", .item = "SaveToTextFile1", .menu_text = "Save as Text", .extension = "txt",
     .filter = "Text files (*.txt)", .offered_for = any_kind, .needs_renderer = false,
     .only_where_offered = nullptr, .saves_shown_report = true,
     .names_signing_key = false, .save = save_text, .save_unshown = save_text_unshown},
    {.id = "csv", .item = "SaveToCSVFile1", .menu_text = "Save as CSV", .extension = "csv",
     .filter = "CSV files (*.csv)", .offered_for = kinds_with_save_menus, .needs_renderer = false,
     .only_where_offered = nullptr, .saves_shown_report = false,
     .names_signing_key = false, .save = save_csv},
    {.id = "xml", .item = "SaveToXMLFile1", .menu_text = "Save as XML", .extension = "xml",
     .filter = "XML files (*.xml)", .offered_for = kinds_with_save_menus, .needs_renderer = false,
     .only_where_offered = nullptr, .saves_shown_report = false,
     .names_signing_key = false, .save = save_xml},
    {.id = "pdf", .item = "SaveasPDF1", .menu_text = "Save as PDF", .extension = "pdf",
     .filter = "PDF files (*.pdf)", .offered_for = kinds_with_save_menus, .needs_renderer = false,
     .only_where_offered = nullptr, .saves_shown_report = false,
     .names_signing_key = false, .save = save_pdf},
    {.id = "json", .item = "SaveToJSONFile1", .menu_text = "Save as JSON", .extension = "json",
     .filter = "JSON files (*.json)", .offered_for = any_kind, .needs_renderer = false,
     .only_where_offered = nullptr, .saves_shown_report = false,
     .names_signing_key = false, .save = save_json},
    {.id = "certificate", .item = "SaveCertificates1", .menu_text = "Save Certificates as PDF",
     .extension = "pdf", .filter = "PDF files (*.pdf)", .offered_for = kinds_with_clear_records,
     .needs_renderer = true, .only_where_offered = "certificates are made for erasers only",
     .saves_shown_report = false, .names_signing_key = true, .save = save_certificates},
};

}  // namespace

std::span<const ReportFormat> report_formats()
{
    return REPORT_FORMATS;
}

const ReportFormat* find_report_format(std::string_view id)
{
    for (const ReportFormat& f : REPORT_FORMATS)
        if (id == f.id)
            return &f;
    return nullptr;
}

}  // namespace kt42r
