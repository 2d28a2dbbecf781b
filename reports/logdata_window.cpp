#include "reports/logdata_window.h"

#include "logstore/log_data_file.h"
#include "model/record_codec.h"
#include "protocol/machine_kind.h"
#include "reports/json_export.h"
#include "reports/log_export.h"
#include "reports/pdf_writer.h"
#include "reports/text_report.h"
#include "reports/watermark.h"
#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <new>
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

// The first whitespace-delimited word of a line, as "%s" scans it.
std::string first_word(std::string_view line)
{
    const char* blanks = " \t\r\n\v\f";
    const std::size_t begin = line.find_first_not_of(blanks);
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = line.find_first_of(blanks, begin);
    return std::string(line.substr(begin, end == std::string_view::npos ? end : end - begin));
}

}  // namespace

LogDataWindow::LogDataWindow(const MachineInfo& info, std::string caption, std::string logdata_path,
                             std::string position_folder, LogDataWindowHost host)
    : info_(info),
      caption_(std::move(caption)),
      logdata_path_(std::move(logdata_path)),
      host_(std::move(host))
{
    if (!position_folder.empty()) {
        position_file_ =
            join_path(position_folder, safe_file_name(info_.machine_id()) + ".kt4R.log.par");
        read_position_file();
    }
    export_menus_visible_ = machine_traits(info_.deviceType()).save_menus;
    if (host_.customer_code == "00800")
        generate_caption_ = "Machine Log Read";
}

void LogDataWindow::read_position_file()
{
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(position_file_, bytes, 64 * 1024))
        return;
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t lf = text.find('\n');
    // The first line is read as a 1024-byte line buffer reads it.
    if (first_word(std::string_view(text).substr(0, std::min<std::size_t>(lf, 1023))) !=
            info_.machine_id() ||
        lf == std::string::npos)
        return;
    const std::string second = text.substr(lf + 1, text.find('\n', lf + 1) - lf - 1);
    WindowGeometry g;
    if (std::sscanf(second.c_str(), "%d %d %d %d", &g.top, &g.left, &g.width, &g.height) == 4) {
        geometry_ = g;
        position_restored_ = true;
    }
}

void LogDataWindow::FormCreate()
{
    const LocalTime now = host_.clock.local_time();
    start_ = end_ = DayDate{now.year, now.month, now.day};
}

void LogDataWindow::FormClose()
{
    if (position_file_.empty())
        return;
    const std::string text =
        strprintf("%s \n%d %d %d %d \n", info_.machine_id().c_str(), geometry_.top, geometry_.left,
                  geometry_.width, geometry_.height);
    const std::string crlf = to_crlf(text);
    write_file_atomic(position_file_, crlf.data(), crlf.size());
}

bool LogDataWindow::check_dates()
{
    if (compare_days(start_, end_) > 0) {
        show("Illegal Date !", "Error");
        return false;
    }
    return true;
}

bool LogDataWindow::read_records(LogDataRecords& records)
{
    undated_notice_.clear();
    if (read_logdata_file(logdata_path_, records) == 0) {
        const std::vector<std::uint32_t> undated =
            undated_record_numbers(machine_traits(info_.deviceType()).records, records);
        if (!undated.empty())
            undated_notice_ = strprintf("%zu record(s) of the log have no readable date: %s",
                                        undated.size(), number_ranges(undated).c_str());
        return true;
    }
    show("Read Log File FAIL !", "Error");
    return false;
}

void LogDataWindow::generate_report(int mode)
{
    if (info_.support_LogRecord() != 1)
        return;
    if (!check_dates())
        return;
    LogDataRecords records;
    if (!read_records(records))
        return;
    memo_.clear();
    report_records_ = records_in_range(records, info_.deviceType(), start_, end_);
    try {
        memo_ = log_report_text(info_, records, start_, end_, mode, host_.clock.local_time());
    } catch (const std::bad_alloc&) {
        memo_.clear();
        show("Memory Not Enough !", "ERROR !");
    }
}

void LogDataWindow::SaveToTextFile1Click()
{
    if (memo_.empty()) {
        show("no contents need to be saved !", "ERROR !");
        return;
    }
    std::string path;
    if (!host_.save_dialog.execute({"txt", "Text files (*.txt)"}, path))
        return;
    // The report as built, then its watermark: the same bytes as
    // watermarked_text(memo_), without a copy of a report that may be
    // hundreds of megabytes.
    const std::string mark = watermark_for(memo_);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f != nullptr;
    if (f) {
        // In pieces: one write of some hundred megabytes costs the system
        // more than many of a megabyte.
        constexpr std::size_t piece = 1 << 20;
        for (std::size_t at = 0; written && at < memo_.size(); at += piece) {
            const std::size_t n = std::min(piece, memo_.size() - at);
            written = std::fwrite(memo_.data() + at, 1, n, f) == n;
        }
        written = written && std::fwrite(mark.data(), 1, mark.size(), f) == mark.size();
        written = std::fclose(f) == 0 && written;
    }
    if (!written)
        show("Can't Create File !", "ERROR !");
    else
        report_saved(path, "text", report_records_);
}

std::FILE* LogDataWindow::begin_export(LogDataRecords& records, const SaveDialogRequest& request,
                                       std::string& path)
{
    if (!check_dates() || !read_records(records) || !host_.save_dialog.execute(request, path))
        return nullptr;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        show("Can't Create File !", "ERROR !");
    return f;
}

void LogDataWindow::save_export(bool xml)
{
    const SaveDialogRequest request =
        xml ? SaveDialogRequest{"xml", "XML files (*.xml)"} : SaveDialogRequest{"csv", "CSV files (*.csv)"};
    LogDataRecords records;
    std::string path;
    std::FILE* f = begin_export(records, request, path);
    if (!f)
        return;
    memo_.clear();
    bool written = true;
    if (records.count != 0) {
        memo_add_line(xml ? "Output XML format file ..." : "Output CSV format file ...");
        // The text goes to the file as it is made, a piece at a time.
        CrlfFile file(f);
        const ExportSink sink = [&file](std::string_view piece) { return file.write(piece); };
        written = xml ? xml_export(records, info_.deviceType(), start_, end_, sink)
                      : csv_export(records, info_.deviceType(), start_, end_,
                                   host_.customer_code == "00800", sink);
    }
    written = std::fclose(f) == 0 && written;
    if (!written) {
        show("Can't Create File !", "ERROR !");
        return;
    }
    memo_add_line("Finish !");
    report_saved(path, xml ? "xml" : "csv", records_in_range(records, info_.deviceType(), start_, end_));
}

void LogDataWindow::SaveasPDF1Click()
{
    std::string path;
    if (!host_.save_dialog.execute({"pdf", "PDF files (*.pdf)"}, path))
        return;
    memo_.clear();
    generate_report(2);
    if (memo_.empty()) {
        show("no contents need to be saved !", "ERROR !");
        return;
    }
    const std::string temp = join_path(host_.work_dir, PDF_TEMP_FILE_NAME);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool written = f != nullptr;
    if (f) {
        written = write_text_mode(f, memo_);
        written = std::fclose(f) == 0 && written;
    }
    if (!written) {
        std::remove(temp.c_str());
        show("Can't Create File !", "ERROR !");
        return;
    }
    const bool converted = text_to_pdf(temp, path, host_.clock);
    if (!converted)
        show("FAIL in convert to PDF !", "ERROR !");
    std::remove(temp.c_str());
    if (converted)
        report_saved(path, "pdf", report_records_);
}

void LogDataWindow::SaveToJSONFile1Click()
{
    LogDataRecords records;
    std::string path;
    std::FILE* f = begin_export(records, {"json", "JSON files (*.json)"}, path);
    if (!f)
        return;
    memo_.clear();
    memo_add_line("Output JSON format file ...");
    JsonReportHeader header;
    header.program = host_.program;
    header.made = host_.clock.local_time();
    header.utc_offset_minutes = host_.clock.utc_offset_minutes();
    std::size_t count = 0;
    bool written = json_export(
        info_, records, start_, end_, header,
        [f](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size(); },
        &count);
    written = std::fclose(f) == 0 && written;
    if (!written) {
        show("Can't Create File !", "ERROR !");
        return;
    }
    memo_add_line("Finish !");
    report_saved(path, "json", count);
}

void LogDataWindow::report_saved(const std::string& path, const char* format, std::size_t record_count)
{
    if (!host_.saved)
        return;
    const std::string error = host_.saved(
        SavedReport{path, format, info_.machine_id(), start_, end_, record_count, host_.clock.local_time()});
    if (!error.empty())
        show(error.c_str(), "ERROR !");
}

bool LogDataWindow::certificate_menu_visible() const
{
    return host_.certificates && machine_traits(info_.deviceType()).records == RecordLayout::Clear;
}

bool LogDataWindow::certificate_settings(CertificateSettings& settings)
{
    std::string error;
    bool ok = read_certificate_settings(join_path(host_.work_dir, CERTIFICATE_SETTINGS_FILE),
                                        settings, error);
    for (const auto& [key, value] : host_.certificate_settings)
        ok = ok && set_certificate_setting(settings, key, value, error);
    ok = ok && check_certificate_people(settings, error);
    if (!ok)
        show(("Certificate settings: " + error).c_str(), "ERROR !");
    return ok;
}

void LogDataWindow::SaveCertificates1Click()
{
    if (!certificate_menu_visible() || !check_dates())
        return;
    LogDataRecords records;
    CertificateSettings settings;
    if (!read_records(records) || !certificate_settings(settings))
        return;
    std::string key_id, error;
    if (host_.certificate_key && !host_.certificate_key(key_id, error)) {
        show(error.c_str(), "ERROR !");
        return;
    }
    const CertificateDocument doc = certificate_document(info_, records, start_, end_, settings, key_id,
                                                         host_.clock.local_time(), host_.program);
    records = LogDataRecords{};  // the document keeps the records of its pages
    if (doc.page_count() == 0) {
        show("no contents need to be saved !", "ERROR !");
        return;
    }
    std::string path;
    if (!host_.save_dialog.execute({"pdf", "PDF files (*.pdf)"}, path))
        return;
    memo_.clear();
    memo_add_line("Output certificates ...");
    if (!host_.certificates->write(doc, path, error)) {
        show(("Can't write the certificates: " + error).c_str(), "ERROR !");
        return;
    }
    const CertificateTotals& t = doc.totals;
    memo_add_line(strprintf("%zu drives: PASS %zu, FAIL %zu (log records %s)", t.drives, t.pass, t.fail,
                            t.records.c_str()));
    if (t.undated)
        memo_add_line(strprintf("%zu undated records (no readable date): %s", t.undated,
                                t.undated_records.c_str()));
    memo_add_line("Finish !");
    report_saved(path, "certificate", t.drives);
}

}  // namespace kt42r
