// The report formats of the log data window: one row each, in the order of
// its File menu. The window's menu items, what they are offered for and
// what they do, and kt42r-report's --format values, its checks and its
// dispatch are all read from this table.
//
// Adding a format: its writer (a function taking a ReportSave, beside the
// others in reports/report_formats.cpp) and one row of the table there.
// See "Report formats" in docs/architecture.md.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace kt42r {

class LogDataWindow;
struct MachineInfo;
struct DayDate;
struct LogDataRecords;
struct LogDataWindowHost;
struct MachineTraits;

class ReportSave;

struct ReportFormat {
    // kt42r-report's --format value and the format a saved report names.
    const char* id;
    // The menu item: its name in the window and its text.
    const char* item;
    const char* menu_text;
    // The save dialog's default extension and filter.
    const char* extension;
    const char* filter;
    // The kinds of machine whose window offers it.
    bool (*offered_for)(const MachineTraits& kind);
    // Drawn by the host's CertificateRenderer, which the layer above fills
    // in (certificate/); without one the format is not offered.
    bool needs_renderer;
    // Null: written for any machine on request (kt42r-report), offered or
    // not. Else written only where offered; kt42r-report refuses it
    // elsewhere with this text.
    const char* only_where_offered;
    // Saves the report the window shows, as it was built: the window keeps
    // its dates, and the command line builds the report first.
    bool saves_shown_report;
    // Its pages name the signing key: a file whose signature could not be
    // made would claim one, so it is not kept.
    bool names_signing_key;
    // Runs the save: asks for the file, writes it, says what went wrong.
    void (*save)(ReportSave& save);
};

// Every format, in menu order.
std::span<const ReportFormat> report_formats();

// The format of an id; null for none.
const ReportFormat* find_report_format(std::string_view id);

// What a format's writer works with: the window's machine, date range and
// host, its text area and its messages. Made by LogDataWindow::save for
// one run of one format.
class ReportSave {
public:
    ReportSave(LogDataWindow& window, const ReportFormat& format) : window_(window), format_(format) {}

    const MachineInfo& info() const;
    const DayDate& from() const;
    const DayDate& to() const;
    const LogDataWindowHost& host() const;

    // False, after "Illegal Date !", for a range that runs backwards.
    bool check_dates();
    // The machine's log data file; false, after saying so, when it cannot
    // be read.
    bool read_records(LogDataRecords& records);
    // The save dialog with the format's extension and filter; false when
    // the user cancels.
    bool ask_path(std::string& path);
    // The dates checked, the log read, the file asked for and opened "wb";
    // nullptr (after any message) when one fails.
    std::FILE* begin_export(LogDataRecords& records, std::string& path);
    // Generate Report in a mode (1 screen and text, 2 PDF).
    void generate_report(int mode);
    // Records of the range in the report built last.
    std::size_t report_records() const;

    const std::string& memo() const;
    void clear_memo();
    void memo_add_line(const std::string& line);
    void show(const char* text, const char* caption);
    // The file was written whole: the host is told (and may sign it).
    void saved(const std::string& path, std::size_t record_count);

private:
    LogDataWindow& window_;
    const ReportFormat& format_;
};

}  // namespace kt42r
