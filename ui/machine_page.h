// MachinePage: the widgets of one machine's tab. The page model
// (MachinePanel) decides every text, colour and visibility through the
// MachinePanelView calls; the page draws them and hands the operator's
// clicks, splitter moves and column resizes back to the model.
#pragma once

#include "page/machine_panel.h"
#include "page/machine_panel_view.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;

namespace kt42r {
class Clock;
class ReportServices;
class SaveFileDialog;
}

namespace kt42r::ui {

class FetchProgressBar;
class LogListView;
class ModalRunner;
class PortGridModel;
class TForm_HDD_LogData;
class TForm_nickname;
class TFormSetting;

// What every page shares: the message boxes, the save dialog, the way
// dialogs run modally, the two shared dialogs, and what the log data
// window needs.
struct PageServices {
    Prompt& prompt;
    SaveFileDialog& save_dialog;
    ModalRunner& modal;
    Clock& clock;
    TFormSetting& settings_dialog;
    TForm_nickname& nickname_dialog;
    std::string customer_code;
    std::string work_dir;
    // Certificates and signed saves for the log data window; null: neither.
    const ReportServices* reports = nullptr;
};

class MachinePage final : public QWidget, public MachinePanelView {
public:
    // tabs holds the page; panel finds the page's model (none before the
    // machine is identified and after it has gone).
    MachinePage(QTabWidget& tabs, PageServices& services,
                std::function<MachinePanel*()> panel);
    ~MachinePage() override;

    // The machine has gone: the page leaves its tab control at once and is
    // deleted as soon as none of its handlers is running (a dialog opened
    // from it may still be up in a nested event loop).
    void retire();

    // MachinePanelView
    void create_controls(const PanelLayout& layout) override;
    void set_tab_caption(const std::string& text) override;
    void set_job_text(const std::string& text) override;
    void set_button_visible(PanelButton button, bool visible) override;
    void set_report_button_enabled(bool enabled) override;
    void set_cell(int row, int column, const std::string& text, CellColour colour) override;
    void clear_log_list() override;
    void set_log_list_visible(bool visible) override;
    void log_lines_added(const LogLineList& lines, std::size_t first) override;
    void show_notice(const std::string& text, bool problem) override;
    void show_fetch_progress(const FetchProgress& progress) override;
    void run_settings_dialog(std::string& machine_name, std::string& output_file) override;
    bool run_nickname_dialog(std::string& name) override;
    void run_log_window(const MachineInfo& info, const std::string& log_data_path,
                        const std::string& log_dir) override;

    // The controls, for the window's owner and for tests; null until built
    // (and those the machine's layout has none of).
    QPushButton* button(PanelButton b) const { return buttons_[static_cast<std::size_t>(b)]; }
    QLineEdit* job_box() const { return job_box_; }
    QTableView* port_grid() const { return grid_; }
    PortGridModel* grid_model() const { return grid_model_; }
    QFrame* top_panel() const { return top_panel_; }
    QFrame* log_panel() const { return log_panel_; }
    QSplitter* splitter() const { return splitter_; }
    QLabel* log_label() const { return log_label_; }
    LogListView* log_list() const { return log_list_; }
    TForm_HDD_LogData* log_window() const { return log_window_; }
    // The line at the foot of the page that tells whether log records can
    // be stored, or whose Machine ID another attached machine has; hidden
    // until the first notice.
    QLabel* notice() const { return notice_; }
    // A long fetch of the machine's log, below the notice; hidden while
    // there is none.
    FetchProgressBar* fetch_progress() const { return fetch_progress_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QFrame* make_panel(QWidget* parent);
    void build_top_panel(const PanelLayout& layout);
    void build_log_panel();
    void setup_grid(const PanelLayout& layout);
    void show_machine_id(const PanelLayout& layout);
    void click(PanelButton b);
    bool just_appeared(PanelButton b) const;
    MachinePanel* model() const;

    QTabWidget& tabs_;
    PageServices& services_;
    std::function<MachinePanel*()> panel_;
    int busy_ = 0;  // handlers of this page running (nested loops included)
    bool retired_ = false;
    // When each button last came up (clock ticks); none for those shown
    // since the page was built.
    std::array<std::optional<std::uint32_t>, PANEL_BUTTON_COUNT> appeared_ms_{};

    std::array<QPushButton*, PANEL_BUTTON_COUNT> buttons_{};
    QLabel* notice_ = nullptr;
    FetchProgressBar* fetch_progress_ = nullptr;
    QFrame* top_panel_ = nullptr;
    QWidget* job_bar_ = nullptr;
    QLineEdit* job_box_ = nullptr;
    QTableView* grid_ = nullptr;
    PortGridModel* grid_model_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QFrame* log_panel_ = nullptr;
    QLabel* log_label_ = nullptr;
    // "Machine ID: ..." right of the log header's controls, or of the job
    // bar's buttons on a page without a log area.
    QLabel* machine_id_ = nullptr;
    LogListView* log_list_ = nullptr;
    TForm_HDD_LogData* log_window_ = nullptr;
};

}  // namespace kt42r::ui
