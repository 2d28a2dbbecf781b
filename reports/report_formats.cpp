#include "reports/report_formats.h"

#include "logstore/log_data_file.h"
#include "model/machine_kind.h"
#include "reports/certificate.h"
#include "reports/json_export.h"
#include "reports/log_export.h"
#include "reports/logdata_window.h"
#include "reports/pdf_writer.h"
#include "reports/watermark.h"
#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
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
        buffer_.clear();
        std::size_t start = 0;
        for (std::size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1) {
            const char before = lf > 0 ? text[lf - 1] : last_;
            buffer_.append(text.substr(start, lf - start));
            buffer_.append(before == '\r' ? "\n" : "\r\n");
        }
        buffer_.append(text.substr(start));
        last_ = text.back();
        ok_ = std::fwrite(buffer_.data(), 1, buffer_.size(), f_) == buffer_.size();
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
// it is made, a piece at a time.
void save_export(ReportSave& s, bool xml)
{
    LogDataRecords records;
    std::string path;
    std::FILE* f = s.begin_export(records, path);
    if (!f)
        return;
    s.clear_memo();
    bool written = true;
    const std::uint8_t type = s.info().deviceType();
    if (records.count != 0) {
        s.memo_add_line(xml ? "Output XML format file ..." : "Output CSV format file ...");
        CrlfFile file(f);
        const ExportSink sink = [&file](std::string_view piece) { return file.write(piece); };
        written = xml ? xml_export(records, type, s.from(), s.to(), sink)
                      : csv_export(records, type, s.from(), s.to(), s.host().customer_code == "00800", sink);
    }
    written = std::fclose(f) == 0 && written;
    if (!written) {
        s.show("Can't Create File !", "ERROR !");
        return;
    }
    s.memo_add_line("Finish !");
    s.saved(path, records_in_range(records, type, s.from(), s.to()));
}

void save_csv(ReportSave& s)
{
    save_export(s, false);
}

void save_xml(ReportSave& s)
{
    save_export(s, true);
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

void save_json(ReportSave& s)
{
    LogDataRecords records;
    std::string path;
    std::FILE* f = s.begin_export(records, path);
    if (!f)
        return;
    s.clear_memo();
    s.memo_add_line("Output JSON format file ...");
    JsonReportHeader header;
    header.program = s.host().program;
    header.made = s.host().clock.local_time();
    header.utc_offset_minutes = s.host().clock.utc_offset_minutes();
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
    if (!s.check_dates() || !s.read_records(records) || !certificate_settings(s, settings))
        return;
    CertificateKey key;
    std::string error;
    if (s.host().certificate_key && !s.host().certificate_key(key, error)) {
        s.show(error.c_str(), "ERROR !");
        return;
    }
    const CertificateDocument doc = certificate_document(s.info(), records, s.from(), s.to(), settings, key,
                                                         s.host().clock.local_time(), s.host().program);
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
     .names_signing_key = false, .save = save_text},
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
