// TForm_HDD_LogData: the widgets of one machine's log data window. The
// report, the saves and the position file are LogDataWindow's; this
// window shows its texts, passes the dates and clicks on, and keeps its
// own geometry in the model so that closing writes the position file.
#pragma once

#include "reports/logdata_window.h"

#include <QDialog>

#include <string_view>
#include <vector>

class QAction;
class QDateEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace kt42r::ui {

class TForm_HDD_LogData final : public QDialog {
public:
    TForm_HDD_LogData(const MachineInfo& info, const std::string& caption,
                      const std::string& logdata_path, const std::string& position_folder,
                      LogDataWindowHost host, QWidget* parent = nullptr);

    // Before each modal run from the machine page: caption, an empty text
    // area, and the place it was closed at (or read from the position file).
    void prepare(const std::string& caption);

    // Both pickers on day, then Generate Report (the Find window opens a
    // record's day this way).
    void show_day(const DayDate& day);
    // Puts the text cursor on a record's line of the report shown, in view:
    // the first line with the record's start time and its drive serial,
    // else the first with its start time. False when no line has it.
    bool show_record(const std::string& time, const std::string& serial);

    void Button_generateReportClick();
    // A File menu item: the model saves in the format.
    void save(const ReportFormat& format);
    // The File menu's item of a format id (named as the format's item);
    // null for an id of no format.
    QAction* save_action(std::string_view id) const;

    LogDataWindow& model() { return model_; }

    QMenuBar* MainMenu1;
    // One item per report format, in the table's order; those the model
    // does not offer for this machine are hidden.
    QMenu* File1;
    QWidget* Splitter1;
    QLabel* Label1;
    QLabel* Label2;
    // Says how many records of the log could not be dated (no range holds
    // them); empty when all can.
    QLabel* Label_undated;
    QDateEdit* DateTimePicker_start;
    QDateEdit* DateTimePicker_end;
    QPushButton* Button_generateReport;
    QPlainTextEdit* Memo1;

    void done(int result) override;

private:
    void add_save_actions();
    void FormCreate();
    void FormClose();
    // The model takes the pickers' dates before every action and the memo
    // shows the model's text after it.
    void take_dates();
    void show_memo();

    LogDataWindow model_;
    std::vector<QAction*> save_actions_;  // as report_formats()
    bool placed_ = false;  // the model's geometry says where to show the window
};

}  // namespace kt42r::ui
