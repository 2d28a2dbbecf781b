// The Find window ("Find drive...", Ctrl+F in the main window): a search
// field and filters over the search index of every machine's log, a
// sortable table of the matching records, newest first; a double click
// or Enter on a row opens that machine's log data window on the record's
// day with the report made, scrolled to the record.
//
// The index is caught up from the log data files each time the window is
// opened (a progress bar shows when that takes more than a second), and
// every search runs on the window's own thread with its own connection,
// so typing never waits for the index: results follow each change of a
// field at once on a small index, and after a short pause on a big one.
#pragma once

#include "index/record_index.h"
#include "reports/logdata_window.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableWidget;

namespace kt42r {
class ReportServices;
}

namespace kt42r::ui {

class TForm_HDD_LogData;

// What the window needs of the monitor; the references outlive it.
struct FindServices {
    Prompt& prompt;
    SaveFileDialog& save_dialog;
    Clock& clock;
    std::string customer_code;
    std::string work_dir;
    std::string database_dir;
    // Certificates and signed saves for the log data windows; null: neither.
    const ReportServices* reports = nullptr;
};

class TForm_FindDrive final : public QDialog {
public:
    // The result columns.
    enum Column { MachineName, MachineId, Record, Date, Port, Job, Result, Model, Serial, ColumnCount };
    // At most this many rows are listed; the status line says when more matched.
    static constexpr int MAX_ROWS = 5000;

    explicit TForm_FindDrive(FindServices services, QWidget* parent = nullptr);
    ~TForm_FindDrive() override;

    // On each opening: the machine list, the index caught up, then the
    // search of the fields as they stand.
    void prepare();
    // The search of the fields as they stand (also on each change).
    void start_search();
    // True while the index is caught up or a search runs.
    bool busy() const { return catching_up_ || pending_ != shown_; }

    // Opens the log data window of the row's machine on the row's day with
    // the report generated; null when the row's machine is not known.
    // The window is scrolled to the row's record. Enter on a row opens it
    // as a double click does.
    TForm_HDD_LogData* open_log_window(int row);
    TForm_HDD_LogData* log_window() const { return log_window_; }

    QLineEdit* Edit_search;
    QComboBox* ComboBox_machine;
    QComboBox* ComboBox_result;
    QLineEdit* Edit_job;
    QCheckBox* CheckBox_dates;
    QDateEdit* DateEdit_from;
    QDateEdit* DateEdit_to;
    QProgressBar* ProgressBar1;
    QLabel* Label_status;
    QTableWidget* Grid_results;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_widgets();
    void connect_widgets();
    void fill_machines();
    index::IndexQuery query() const;
    void field_changed();
    // On the window's thread.
    void catch_up_done(bool ready, std::uint64_t records, std::vector<std::string> messages);
    void show_results(std::uint64_t generation, std::vector<index::IndexMatch> matches);
    void show_progress(std::uint64_t done, std::uint64_t total);

    FindServices services_;
    std::vector<index::IndexedMachine> machines_;
    QThread thread_;
    QObject* worker_;                        // lives on thread_
    std::unique_ptr<index::RecordIndex> index_;  // used on thread_ only
    QTimer pause_;
    QElapsedTimer catch_up_clock_;
    bool catching_up_ = false;
    std::uint64_t records_ = 0;
    std::uint64_t pending_ = 0;  // generation of the last search asked for
    std::uint64_t shown_ = 0;    // generation of the results on show
    TForm_HDD_LogData* log_window_ = nullptr;
};

}  // namespace kt42r::ui
