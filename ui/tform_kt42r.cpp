#include "ui/tform_kt42r.h"


#include "platform/input_wait.h"
#include "station/station.h"
#include "ui/fetch_progress_bar.h"
#include "ui/find_form.h"
#include "ui/lot_dialog.h"
#include "ui/qt_prompt.h"
#include "ui/qt_text.h"
#include "ui/setting_dialogs.h"

#include <algorithm>
#include <cstdio>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>

namespace kt42r::ui {

TForm_KT42R::TForm_KT42R(HidBackend& backend, Clock& clock, DesktopOptions options,
                         QWidget* parent)
    : QMainWindow(parent), clock_(clock), options_(std::move(options)),
      timers_(clock, wait_for_input)
{
    setWindowTitle(QStringLiteral("KT42R"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setDocumentMode(true);
    setCentralWidget(PageControl1);
    Image_QuillmarLogo = new QLabel(this);
    Image_QuillmarLogo->setAlignment(Qt::AlignCenter);
    Image_QuillmarLogo->setAttribute(Qt::WA_TranslucentBackground);
    Image_QuillmarLogo->hide();

    wake_timer_.setTimerType(Qt::PreciseTimer);
    wake_timer_.setSingleShot(true);
    timers_.set_step_answered_links(options_.step_answered_links);
    // The sources are looked at from FormCreate on.
    timers_.set_sources_enabled(false);

    if (!options_.prompt)
        own_prompt_ = std::make_unique<QtPrompt>();
    if (!options_.save_dialog)
        own_save_dialog_ = std::make_unique<QtSaveFileDialog>();
    if (!options_.modal)
        own_modal_ = std::make_unique<QtModalRunner>();
    if (!options_.question)
        own_question_ = std::make_unique<QtQuestion>();
    prompt_ = options_.prompt ? options_.prompt : own_prompt_.get();
    save_dialog_ = options_.save_dialog ? options_.save_dialog : own_save_dialog_.get();
    modal_ = options_.modal ? options_.modal : own_modal_.get();
    question_ = options_.question ? options_.question : own_question_.get();

    core_ = std::make_unique<Kt42rMain>(*this, backend, clock_, options_.work_dir,
                                        options_.program_path);
    timers_.set_core(core_.get());
    if (options_.station)
        options_.station->attach(*core_);
    QMenu* find_menu = menuBar()->addMenu(QStringLiteral("&Find"));
    FindDrive1 = find_menu->addAction(QStringLiteral("Find drive..."));
    FindDrive1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    connect(FindDrive1, &QAction::triggered, this, &TForm_KT42R::FindDrive1Click);
    QMenu* intake_menu = menuBar()->addMenu(QStringLiteral("&Intake"));
    LotDialog1 = intake_menu->addAction(QStringLiteral("&Lot..."));
    LotDialog1->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(LotDialog1, &QAction::triggered, this, &TForm_KT42R::LotDialog1Click);
    Form_nickname = new TForm_nickname(this);
    FormSetting = new TFormSetting(*Form_nickname, *save_dialog_, *modal_, this);
    services_.reset(new PageServices{*prompt_, *save_dialog_, *modal_, clock_, *FormSetting,
                                     *Form_nickname, core_->customer().customer_code,
                                     options_.work_dir,
                                     options_.station ? &options_.station->reports() : nullptr});

    connect(&wake_timer_, &QTimer::timeout, this, &TForm_KT42R::wake);
}

TForm_KT42R::~TForm_KT42R()
{
    timers_.set_sources_enabled(false);
    core_->FormDestroy();
    wake_timer_.stop();
    input_notifier_.reset();
    if (options_.station)
        options_.station->detach(*core_);
    // The slots' pages write their settings files as the core goes; the
    // page widgets are still there then.
    core_.reset();
}

void TForm_KT42R::FindDrive1Click()
{
    if (!Form_FindDrive)
        Form_FindDrive = new TForm_FindDrive(
            FindServices{*prompt_, *save_dialog_, clock_, core_->customer().customer_code,
                         options_.work_dir, join_path(options_.work_dir, LOG_DATABASE_DIR),
                         options_.station ? &options_.station->reports() : nullptr},
            this);
    Form_FindDrive->prepare();
    Form_FindDrive->show();
    Form_FindDrive->raise();
    Form_FindDrive->activateWindow();
}

void TForm_KT42R::LotDialog1Click()
{
    if (!Form_Lot)
        Form_Lot = new TForm_Lot(LotServices{*question_, options_.work_dir}, this);
    // Shown first: the focus it gives goes to a visible field.
    Form_Lot->show();
    Form_Lot->raise();
    Form_Lot->activateWindow();
    Form_Lot->prepare();
}

void TForm_KT42R::FormCreate()
{
    QRect screen(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen())
        screen = s->geometry();
    core_->FormCreate(screen.width(), screen.height());
    setWindowTitle(qs(core_->caption()));
    const WindowPlacement& p = core_->placement();
    move(p.left, p.top);
    resize(p.width, p.height);
    Image_QuillmarLogo->hide();
    PageControl1->hide();
    timers_.start();
    timers_.set_sources_enabled(!closed_);
    rearm();
}

void TForm_KT42R::add_source(HostTimers::Source source, HostTimers::SourceFd fd)
{
    timers_.add_source(std::move(source), std::move(fd));
    wake_soon();
}

void TForm_KT42R::wake()
{
    ++wakes_;
    keep_ticking();
    timers_.pass();
    rearm();
}

void TForm_KT42R::input_came()
{
    if (!inputs_.readable(readable_)) {
        // Read meanwhile, or the set was made anew.
        follow_inputs();
        return;
    }
    ++wakes_;
    keep_ticking();
    if (timers_.woke(readable_))
        timers_.pass();
    rearm();
}

void TForm_KT42R::rearm()
{
    const Wake& next = timers_.plan(LONGEST_SLEEP_MS);
    const std::int32_t left = static_cast<std::int32_t>(next.at - clock_.tick_ms());
    wake_timer_.start(std::max(left, 0));
    // Busy links change the plan's descriptors on most passes: the devices
    // go in while the links wait for replies and out while a tick is due.
    // They change in sets the event loop sees as one descriptor (a
    // notifier per device would be added to the loop's poll and taken out
    // again each time, and each of those wakes the loop once more), the
    // devices as one group.
    inputs_.watch(next.fds, next.source_fds);
    follow_inputs();
}

void TForm_KT42R::follow_inputs()
{
    const int fd = inputs_.fd();
    if (input_notifier_ && input_notifier_->socket() == fd)
        return;
    // Called from the old notifier's own signal: it goes once that is over.
    if (input_notifier_) {
        input_notifier_->setEnabled(false);
        input_notifier_.release()->deleteLater();
    }
    if (fd < 0)
        return;
    input_notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(input_notifier_.get(), &QSocketNotifier::activated, this,
            &TForm_KT42R::input_came);
}

void TForm_KT42R::keep_ticking()
{
    // A message box inside the pass runs an event loop of its own: the
    // timers go on in it, as they plan again from there.
    wake_timer_.start(static_cast<int>(FAST_TIMER_MS));
}

void TForm_KT42R::wake_soon()
{
    wake_timer_.start(0);
}

void TForm_KT42R::raise_to_front()
{
    if (isMinimized())
        showNormal();
    else
        raise();
    activateWindow();
}

QLabel* TForm_KT42R::status_bar_label(QLabel*& label)
{
    if (!label) {
        label = new QLabel(this);
        statusBar()->addWidget(label, 1);
        // A bar made after the window was shown stays hidden until asked.
        statusBar()->show();
    }
    return label;
}

void TForm_KT42R::show_status_text(const std::string& text, const std::string& tip)
{
    QLabel* label = status_bar_label(status_label_);
    label->setText(qs(text));
    label->setToolTip(qs(tip));
}

void TForm_KT42R::show_device_notice(const std::string& text)
{
    status_bar_label(device_label_)->setText(qs(text));
}

void TForm_KT42R::fetch_progress_changed()
{
    if (!core_)
        return;
    const FetchProgress all = core_->fetch_progress();
    if (!fetch_status_) {
        if (!all.shown)
            return;
        fetch_status_ = new FetchProgressBar(this);
        statusBar()->addPermanentWidget(fetch_status_);
    }
    fetch_status_->show_progress(all);
}

MachinePage* TForm_KT42R::page(int slot) const
{
    auto it = pages_.find(slot);
    return it == pages_.end() ? nullptr : it->second;
}

void TForm_KT42R::pump_events()
{
    // Called from inside a pass (the probe's wait): the timers go on
    // meanwhile, as planned from here.
    rearm();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The probe's wait calls this in a loop; a short sleep keeps it from
    // spinning a core while the machine thinks.
    QThread::msleep(1);
}

MachinePanelView& TForm_KT42R::create_tab(int slot)
{
    if (MachinePage* old = page(slot))
        old->retire();
    auto* page = new MachinePage(*PageControl1, *services_,
                                 [this, slot] { return core_->slot(slot).panel(); });
    PageControl1->addTab(page, QStringLiteral("Link..."));
    PageControl1->setCurrentWidget(page);
    pages_[slot] = page;
    wake_soon();
    return *page;
}

void TForm_KT42R::destroy_tab(int slot)
{
    auto it = pages_.find(slot);
    if (it == pages_.end())
        return;
    it->second->retire();
    pages_.erase(it);
    wake_soon();
}

void TForm_KT42R::show_tab_control()
{
    PageControl1->show();
}

bool TForm_KT42R::tab_control_visible() const
{
    return !PageControl1->isHidden();
}

void TForm_KT42R::show_logo(bool visible)
{
    if (!visible) {
        Image_QuillmarLogo->hide();
        return;
    }
    const int w = width();
    Image_QuillmarLogo->setGeometry(0, height() / 4, w, w / 4);
    Image_QuillmarLogo->setPixmap(draw_logo(w));
    Image_QuillmarLogo->raise();
    Image_QuillmarLogo->show();
}

void TForm_KT42R::set_fast_timers_enabled(bool enabled)
{
    timers_.set_fast_timers_enabled(enabled);
    wake_soon();
}

void TForm_KT42R::set_startup_timer_enabled(bool enabled)
{
    timers_.set_startup_timer_enabled(enabled);
    wake_soon();
}

void TForm_KT42R::close_main_window()
{
    // Called from inside a timer handler of the core: close once it has
    // returned.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm_KT42R::redraw_frame()
{
    repaint();
}

void TForm_KT42R::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        closed_ = true;
        WindowPlacement& p = core_->placement();
        p.top = y();
        p.left = x();
        p.width = width();
        p.height = height();
        core_->FormClose();
        timers_.set_sources_enabled(false);
    }
    event->accept();
}

}  // namespace kt42r::ui
