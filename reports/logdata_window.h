// The log data window without its widgets: the date range, Generate Report,
// the saves of its File menu (one per row of reports/report_formats.h), and
// the window's position file. The desktop window (and kt42r-report) drive
// it through the handlers below; it shows nothing itself.
//
// The report is kept as the exact bytes built (memo()); the widget only
// shows it. Message boxes go through Prompt, the save dialog through
// SaveFileDialog, the local time through Clock.
//
// Position file "<folder>/<Machine ID>.kt4R.log.par", text:
//   "%s \n"           the Machine ID
//   "%d %d %d %d \n"  Top, Left, Width, Height
// A file whose first word is another Machine ID is ignored.
#pragma once

#include "logstore/log_data_file.h"
#include "model/machine_info.h"
#include "model/report_date.h"
#include "platform/prompt.h"
#include "reports/certificate.h"
#include "reports/report_formats.h"
#include "util/clock.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kt42r {

// The save dialog as the window uses it: overwrite prompt, the path must
// exist, sizable; one default extension and one filter.
struct SaveDialogRequest {
    std::string default_extension;  // "txt", "csv", "xml", "pdf", "json"
    std::string filter;             // "Text files (*.txt)" ...
    std::string folder = {};        // where the dialog opens; empty: the working folder
};

class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    // Asks for the file to write; false when the user cancels.
    virtual bool execute(const SaveDialogRequest& request, std::string& path) = 0;
};

struct WindowGeometry {
    int top = 0;
    int left = 0;
    int width = 1202;
    int height = 471;
};

// A report file the window has just written whole.
struct SavedReport {
    std::string path;
    std::string format;  // the format's id: "text", "csv", "xml", "pdf", "json", "certificate"
    std::string machine_id;
    DayDate from;
    DayDate to;
    std::size_t record_count = 0;  // records of the range in the report
    LocalTime made;
};

// What the window needs from its host. The references must outlive it.
struct LogDataWindowHost {
    Prompt& prompt;
    SaveFileDialog& save_dialog;
    Clock& clock;
    std::string customer_code = "00001";
    // Folder of the temporary text of Save as PDF and of the certificate
    // settings file (the working directory).
    std::string work_dir = ".";
    // Told of every report file written whole (the station signs it there
    // when it is set to); its message, when not empty, is shown as an error.
    std::function<std::string(const SavedReport&)> saved = {};
    // The program named in a JSON document.
    std::string program = "kt42r";
    // Draws Save Certificates as PDF; null: the menu item is not offered.
    CertificateRenderer* certificates = nullptr;
    // "key", "value" settings applied over the certificate settings file.
    std::vector<std::pair<std::string, std::string>> certificate_settings = {};
    // The key the certificates will be signed with (its id printed on
    // every page and in the QR text, which it signs), asked before they are
    // drawn; unset, or an empty id: they will not be signed. False with a
    // message stops the save.
    std::function<bool(CertificateKey& key, std::string& error)> certificate_key = {};
    // What intake knows of each drive, for the certificates and the JSON
    // export, asked at each of their saves; unset: nothing. False with a
    // message stops the save.
    std::function<bool(DriveIntakeLookup& intake, std::string& error)> intake = {};
    // Certificates of this lot's drives alone, with its summary page;
    // unset: every drive of the range.
    std::optional<CertificateLot> certificate_lot = {};
};

inline constexpr const char* PDF_TEMP_FILE_NAME = "tarnwick_61408273_temp.txt";

class LogDataWindow {
public:
    // Binds the window to a machine and its log data file, sets the caption
    // and reads the position file from position_folder (none when empty).
    LogDataWindow(const MachineInfo& info, std::string caption, std::string logdata_path,
                  std::string position_folder, LogDataWindowHost host);

    // Both dates become today.
    void FormCreate();
    // Writes the position file; a file that cannot be created is skipped.
    void FormClose();

    void Button_generateReportClick() { generate_report(1); }
    // Mode 1 for the screen and text file, 2 for PDF.
    void generate_report(int mode);
    // The File menu's item of a format (reports/report_formats.h). A format
    // written only where offered does nothing elsewhere.
    void save(const ReportFormat& format);
    // A format that saves the report shown, made for the window's dates and
    // saved without being shown (the command line): the file Generate
    // Report and then save would write.
    void save_unshown(const ReportFormat& format);
    // Whether the File menu offers the format for this machine and host.
    bool offers(const ReportFormat& format) const;

    void set_start_date(const DayDate& d) { start_ = d; }
    void set_end_date(const DayDate& d) { end_ = d; }
    const DayDate& start_date() const { return start_; }
    const DayDate& end_date() const { return end_; }

    const std::string& memo() const { return memo_; }
    // After an action that read the log: how many of its records could not
    // be dated, so that no date range holds them, and their numbers; empty
    // when every record has a date.
    const std::string& undated_notice() const { return undated_notice_; }
    // The window's text area emptied, as the machine page does before each showing.
    void clear_memo() { memo_.clear(); }
    const std::string& caption() const { return caption_; }
    // "Generate Report", or "Machine Log Read" with customer code "00800".
    const std::string& generate_caption() const { return generate_caption_; }

    const WindowGeometry& geometry() const { return geometry_; }
    void set_geometry(const WindowGeometry& g) { geometry_ = g; }
    bool position_restored() const { return position_restored_; }
    const std::string& position_file() const { return position_file_; }

private:
    friend class ReportSave;

    bool check_dates();
    bool read_records(LogDataRecords& records);
    bool open_records(LogDataReader& reader);
    bool walk_records(LogDataReader& reader, const RecordWindowVisit& visit);
    void note_undated(const std::vector<std::uint32_t>& undated);
    void read_position_file();
    void show(const char* text, const char* caption) { host_.prompt.message_box(text, caption); }
    void memo_add_line(const std::string& line) { memo_ += line + "\r\n"; }

    MachineInfo info_;
    std::string caption_;
    std::string logdata_path_;
    std::string position_file_;
    LogDataWindowHost host_;
    std::string generate_caption_ = "Generate Report";
    WindowGeometry geometry_;
    bool position_restored_ = false;
    DayDate start_;
    DayDate end_;
    std::string memo_;
    std::size_t report_records_ = 0;  // records in the last generated report
    std::string undated_notice_;
};

}  // namespace kt42r
