/*
 * Implements the log data window's actions and the ReportSave bridge that report formats use to
 * reach it. The constructor restores the window geometry from the position file and FormClose
 * writes it back. generate_report checks the dates, reads the log, counts the records in range and
 * builds memo_ with log_report_text. save() hands the format a ReportSave, whose methods read or
 * call the window's private members through friendship. begin_export runs its steps in a fixed
 * order: date check, log read, save dialog, then opening the file.
 */
#include "reports/logdata_window.h"

#include "logstore/log_data_file.h"
#include "model/machine_kind.h"
#include "model/record_codec.h"
#include "reports/log_export.h"
#include "reports/text_report.h"
#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace kt42r {

namespace {

// The first whitespace-delimited word of a line, as "%s" scans it.
std::string first_word(std::string_view line)
{
    // These are the six characters isspace accepts in the C locale, which is what makes this match
    // "%s". For example, "  AB12 x" gives begin 2 and end 6, so the result is "AB12".
    const char* blanks = " \t\r\n\v\f";
    const std::size_t begin = line.find_first_not_of(blanks);
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = line.find_first_of(blanks, begin);
    // When no blank follows the word, the length passed is npos, so substr takes the rest of the
    // line.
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
    // With no second LF the length wraps to a huge value, and substr then keeps everything after
    // the first line.
    const std::string second = text.substr(lf + 1, text.find('\n', lf + 1) - lf - 1);
    WindowGeometry g;
    // All four integers must scan; otherwise geometry_ keeps its defaults and position_restored_
    // stays false.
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
    // The space before each LF matches the layout described for the position file in the header.
    const std::string text =
        strprintf("%s \n%d %d %d %d \n", info_.machine_id().c_str(), geometry_.top, geometry_.left,
                  geometry_.width, geometry_.height);
    const std::string crlf = to_crlf(text);
    write_file_atomic(position_file_, crlf.data(), crlf.size());
}

bool LogDataWindow::check_dates()
{
    // Equal dates pass the check, so a single-day range is allowed.
    if (compare_days(start_, end_) > 0) {
        show("Illegal Date !", "Error");
        return false;
    }
    return true;
}

bool LogDataWindow::read_records(LogDataRecords& records)
{
    // The notice is cleared first, so a failed read leaves no notice from an earlier read.
    undated_notice_.clear();
    // A return of 0 from read_logdata_file counts as success.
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
    // Any value other than 1 means the machine has no log records, and nothing is done.
    if (info_.support_LogRecord() != 1)
        return;
    if (!check_dates())
        return;
    LogDataRecords records;
    if (!read_records(records))
        return;
    memo_.clear();
    // The count is stored before the text is built, so it still holds when building the text runs
    // out of memory.
    report_records_ = records_in_range(records, info_.deviceType(), start_, end_);
    try {
        memo_ = log_report_text(info_, records, start_, end_, mode, host_.clock.local_time());
    } catch (const std::bad_alloc&) {
        memo_.clear();
        show("Memory Not Enough !", "ERROR !");
    }
}

bool LogDataWindow::offers(const ReportFormat& format) const
{
    // A format that needs a renderer is offered only when the host supplied one.
    return format.offered_for(machine_traits(info_.deviceType())) &&
           (!format.needs_renderer || host_.certificates != nullptr);
}

void LogDataWindow::save(const ReportFormat& format)
{
    if (format.only_where_offered && !offers(format))
        return;
    ReportSave run(*this, format);
    format.save(run);
}

const MachineInfo& ReportSave::info() const
{
    return window_.info_;
}

const DayDate& ReportSave::from() const
{
    return window_.start_;
}

const DayDate& ReportSave::to() const
{
    return window_.end_;
}

const LogDataWindowHost& ReportSave::host() const
{
    return window_.host_;
}

bool ReportSave::check_dates()
{
    return window_.check_dates();
}

bool ReportSave::read_records(LogDataRecords& records)
{
    return window_.read_records(records);
}

bool ReportSave::ask_path(std::string& path)
{
    return window_.host_.save_dialog.execute({format_.extension, format_.filter}, path);
}

std::FILE* ReportSave::begin_export(LogDataRecords& records, std::string& path)
{
    if (!check_dates() || !read_records(records) || !ask_path(path))
        return nullptr;
    // The file is opened in binary mode ("wb"), so the bytes the format builds are written
    // unchanged. The caller owns the returned handle and must close it.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        show("Can't Create File !", "ERROR !");
    return f;
}

void ReportSave::generate_report(int mode)
{
    window_.generate_report(mode);
}

std::size_t ReportSave::report_records() const
{
    return window_.report_records_;
}

const std::string& ReportSave::memo() const
{
    return window_.memo_;
}

void ReportSave::clear_memo()
{
    window_.memo_.clear();
}

void ReportSave::memo_add_line(const std::string& line)
{
    window_.memo_add_line(line);
}

void ReportSave::show(const char* text, const char* caption)
{
    window_.show(text, caption);
}

void ReportSave::saved(const std::string& path, std::size_t record_count)
{
    const LogDataWindowHost& host = window_.host_;
    // Without a saved callback, nothing checks the file and no error can arise.
    if (!host.saved)
        return;
    const std::string error = host.saved(SavedReport{path, format_.id, window_.info_.machine_id(), window_.start_,
                                                     window_.end_, record_count, host.clock.local_time()});
    if (error.empty())
        return;
    // The pages of a format that names its signing key claim a signature. When the callback fails,
    // the file is deleted so that no unsigned file carrying that claim is left behind.
    if (format_.names_signing_key) {
        remove_file(path);
        show((error + "\r\nThe file was not kept: its pages say it is signed.").c_str(), "ERROR !");
        return;
    }
    show(error.c_str(), "ERROR !");
}

}  // namespace kt42r
