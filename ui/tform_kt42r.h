// TForm_KT42R: the monitor's main window. Kt42rMain does the work; this
// window is its host: the timers (HostTimers on one single-shot timer and
// the descriptors they watch), the tab control with one
// MachinePage per attached machine, the logo of the "00700" variant, the
// message boxes and the event pump for the probe's wait. The two shared
// dialogs are made right after the window and live as long as it does.
#pragma once

#include "platform/input_wait.h"
#include "reports/certificate.h"
#include "shell/host_timers.h"
#include "shell/kt42r_main.h"
#include "ui/machine_page.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QSocketNotifier;
class QTabWidget;

namespace kt42r {
class Station;
}
namespace kt42r::ui {

class TForm_FindDrive;
class TForm_Lot;
class FetchProgressBar;
class QtModalRunner;
class Question;
class QtPrompt;
class QtQuestion;
class QtSaveFileDialog;

struct DesktopOptions {
    std::string work_dir = ".";  // every file of the monitor is below it
    std::string program_path;    // the program file, for the customer trailer
    // Seams for tests; null: the real Qt boxes and dialogs.
    Prompt* prompt = nullptr;
    SaveFileDialog* save_dialog = nullptr;
    ModalRunner* modal = nullptr;
    Question* question = nullptr;
    // While a machine's log is fetched, a link also goes on as soon as its
    // reply has come, not only on Timer2's ticks.
    bool step_answered_links = true;
    // What the station runs beside the core (the record targets); null:
    // nothing beside it. It must outlive the window.
    Station* station = nullptr;
};

class TForm_KT42R final : public QMainWindow, public MainWindowHost {
public:
    // Construction reads the placement file, the customer trailer and
    // writes the program log banner (the core's construction).
    TForm_KT42R(HidBackend& backend, Clock& clock, DesktopOptions options,
                QWidget* parent = nullptr);
    ~TForm_KT42R() override;

    // Caption, placement (or 600 x 350 centred), working folders, Timer3.
    void FormCreate();
    // A device source (udev, socket folder, virtual machine schedule); it
    // hands arrivals and removals to core(). Looked at when its descriptor
    // becomes readable, or every 10 ms when it has none.
    void add_source(HostTimers::Source source, HostTimers::SourceFd fd = {});
    // A second start was refused: restore, raise and activate this window.
    void raise_to_front();
    // A line of state in the status bar (central collection), with what
    // more there is to say in its tooltip; the bar appears with the first
    // text.
    void show_status_text(const std::string& text, const std::string& tip = {});
    QLabel* status_label() const { return status_label_; }
    // The last device notice, beside the central state.
    QLabel* device_label() const { return device_label_; }
    // The long log fetches of all machines, at the right of the status
    // bar; null until the first one.
    FetchProgressBar* fetch_status() const { return fetch_status_; }

    Kt42rMain& core() { return *core_; }
    MachinePage* page(int slot) const;
    TForm_nickname& nickname_dialog() { return *Form_nickname; }
    TFormSetting& setting_dialog() { return *FormSetting; }
    // "Find drive..." (Ctrl+F): the Find window, made on first use and
    // caught up with the logs on each opening.
    void FindDrive1Click();
    TForm_FindDrive* find_window() const { return Form_FindDrive; }
    // "Lot..." (Ctrl+L) in the Intake menu: the Lot dialog, made on first
    // use and read again from the files on each opening.
    void LotDialog1Click();
    TForm_Lot* lot_dialog() const { return Form_Lot; }

    QTabWidget* PageControl1;
    QLabel* Image_QuillmarLogo;
    QAction* FindDrive1;
    QAction* LotDialog1;
    // How often the window woke for its timers and devices.
    std::uint64_t wake_count() const { return wakes_; }

    // MainWindowHost
    Prompt& prompt() override { return *prompt_; }
    void pump_events() override;
    MachinePanelView& create_tab(int slot) override;
    void destroy_tab(int slot) override;
    void show_tab_control() override;
    bool tab_control_visible() const override;
    void show_logo(bool visible) override;
    void set_fast_timers_enabled(bool enabled) override;
    void set_startup_timer_enabled(bool enabled) override;
    void close_main_window() override;
    void redraw_frame() override;
    void show_device_notice(const std::string& text) override;
    void fetch_progress_changed() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The timers' pass, then the next wake armed.
    void wake();
    // The set of the plan's descriptors has input.
    void input_came();
    // Arms the single-shot timer and the set of descriptors as the timers
    // plan.
    void rearm();
    // The notifier on the set's descriptor, made anew when that changed.
    void follow_inputs();
    // The plan may have changed outside a pass: wake once to plan again.
    void wake_soon();
    void keep_ticking();
    // A label of the status bar, made on first use (the bar appears with it).
    QLabel* status_bar_label(QLabel*& label);

    Clock& clock_;
    DesktopOptions options_;
    std::unique_ptr<QtPrompt> own_prompt_;
    std::unique_ptr<QtSaveFileDialog> own_save_dialog_;
    std::unique_ptr<QtModalRunner> own_modal_;
    std::unique_ptr<QtQuestion> own_question_;
    Prompt* prompt_;
    SaveFileDialog* save_dialog_;
    ModalRunner* modal_;
    Question* question_;
    std::unique_ptr<Kt42rMain> core_;
    TForm_FindDrive* Form_FindDrive = nullptr;
    TForm_Lot* Form_Lot = nullptr;
    TForm_nickname* Form_nickname = nullptr;
    TFormSetting* FormSetting = nullptr;
    std::unique_ptr<PageServices> services_;
    std::map<int, MachinePage*> pages_;
    HostTimers timers_;
    QTimer wake_timer_;
    InputSet inputs_;  // the descriptors of the last plan
    std::unique_ptr<QSocketNotifier> input_notifier_;
    std::vector<std::uint8_t> readable_;
    std::uint64_t wakes_ = 0;
    QLabel* status_label_ = nullptr;
    QLabel* device_label_ = nullptr;
    FetchProgressBar* fetch_status_ = nullptr;
    bool closed_ = false;
};

// The logo of the "00700" variant, drawn here rather than loaded, at the
// given width (height a quarter of it).
QPixmap draw_logo(int width);

}  // namespace kt42r::ui
