#include "ui/machine_page.h"

#include "station/report_services.h"

#include "ui/fetch_progress_bar.h"
#include "ui/form_fonts.h"
#include "ui/log_list.h"
#include "ui/logdata_form.h"
#include "ui/port_grid.h"
#include "ui/qt_prompt.h"
#include "ui/qt_text.h"
#include "ui/setting_dialogs.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kt42r::ui {

namespace {

constexpr int JOB_BAR_HEIGHT = 65;
constexpr int LOG_HEADER_HEIGHT = 40;
constexpr int PANEL_BORDER = 10;
constexpr int GRID_ROW_HEIGHT = 32;
constexpr int GRID_FONT_SIZE = 14;
constexpr int BUTTON_TOP = 6;
constexpr int BUTTON_HEIGHT = 30;
constexpr int MACHINE_ID_GAP = 20;  // as between the job bar's buttons
// A button that has just come up takes no click for this long: it may have
// come up under the pointer because of the click before (STOP where Copy
// was), and the second click of a double click must not land on it.
constexpr std::uint32_t NEW_BUTTON_DEAF_MS = 500;

// A font by family and point size; where the family is missing a
// stand-in is taken (form_fonts.h).
QFont named_font(const char* family, int point_size, bool bold = false)
{
    QFont font = form_font(family);
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

void fill_background(QWidget* widget, const Rgb& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, rgb(colour));
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

// The splitter's handle, a bar in the splitter colour. Painted here, not by
// a style sheet: under a style sheet the viewports of the splitter's
// descendants keep the application font, and the grid's title row is
// drawn on such a viewport.
class SplitterBar final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), rgb(SPLITTER_RGB)); }
};

class PageSplitter final : public QSplitter {
public:
    explicit PageSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent)
    {
        setChildrenCollapsible(false);
        setHandleWidth(3);
    }

protected:
    QSplitterHandle* createHandle() override { return new SplitterBar(orientation(), this); }
};

}  // namespace

MachinePage::MachinePage(QTabWidget& tabs, PageServices& services,
                         std::function<MachinePanel*()> panel)
    : tabs_(tabs), services_(services), panel_(std::move(panel))
{
    auto* page_layout = new QVBoxLayout(this);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    // A line at the foot of the page rather than a box: a box would wait
    // for the operator while the machines go on. It is there before the
    // controls, for a machine that never gets them.
    notice_ = new QLabel(this);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setContentsMargins(PANEL_BORDER, 2, PANEL_BORDER, 2);
    notice_->hide();
    page_layout->addWidget(notice_);
    fetch_progress_ = new FetchProgressBar(this);
    fetch_progress_->setContentsMargins(PANEL_BORDER, 2, PANEL_BORDER, 2);
    page_layout->addWidget(fetch_progress_);
}

MachinePage::~MachinePage() = default;

void MachinePage::retire()
{
    const int index = tabs_.indexOf(this);
    if (index >= 0)
        tabs_.removeTab(index);
    hide();
    retired_ = true;
    if (busy_ == 0)
        deleteLater();
}

MachinePanel* MachinePage::model() const
{
    // A retired page belongs to a machine that has gone; its slot may
    // already serve another machine.
    return retired_ ? nullptr : panel_();
}

bool MachinePage::just_appeared(PanelButton b) const
{
    const std::optional<std::uint32_t>& at = appeared_ms_[static_cast<std::size_t>(b)];
    return at && services_.clock.tick_ms() - *at < NEW_BUTTON_DEAF_MS;
}

void MachinePage::click(PanelButton b)
{
    if (just_appeared(b))
        return;
    ++busy_;
    if (MachinePanel* panel = model())
        panel->click(b);
    --busy_;
    if (busy_ == 0 && retired_)
        deleteLater();
}

QFrame* MachinePage::make_panel(QWidget* parent)
{
    // Single border, bevel 1, border width 10.
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    fill_background(frame, PANEL_BACKGROUND_RGB);
    return frame;
}

void MachinePage::create_controls(const PanelLayout& layout)
{
    if (top_panel_)
        return;  // one set of controls per connection
    auto* page_layout = static_cast<QVBoxLayout*>(QWidget::layout());

    top_panel_ = make_panel(this);
    build_top_panel(layout);
    if (layout.log_area) {
        splitter_ = new PageSplitter(this);
        log_panel_ = make_panel(splitter_);
        build_log_panel();
        splitter_->addWidget(top_panel_);
        splitter_->addWidget(log_panel_);
        // The top panel keeps its height when the window grows; the log
        // area takes the rest. The stored height is the splitter's size
        // for the panel from the start, so the first layout gives it.
        splitter_->setStretchFactor(0, 0);
        splitter_->setStretchFactor(1, 1);
        splitter_->setSizes({layout.top_panel_height, 1});
        page_layout->insertWidget(0, splitter_);
        top_panel_->installEventFilter(this);
    } else {
        page_layout->insertWidget(0, top_panel_);
    }
    if (!layout.top_panel_visible)
        top_panel_->hide();
    setup_grid(layout);
    show_machine_id(layout);

    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (QPushButton* b = buttons_[i])
            connect(b, &QPushButton::clicked, this,
                    [this, i] { click(static_cast<PanelButton>(i)); });
    }
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                if (MachinePanel* panel = model())
                    panel->column_resized(column, width);
            });
}

bool MachinePage::eventFilter(QObject* watched, QEvent* event)
{
    // The height saved at close is the one on screen: dragged with the
    // splitter, or given way to a window too low for it.
    if (watched == top_panel_ && event->type() == QEvent::Resize && !top_panel_->isHidden()) {
        if (MachinePanel* panel = model())
            panel->top_panel_resized(top_panel_->height());
    }
    return QWidget::eventFilter(watched, event);
}

void MachinePage::build_top_panel(const PanelLayout& layout)
{
    auto* top_layout = new QVBoxLayout(top_panel_);
    top_layout->setContentsMargins(PANEL_BORDER, PANEL_BORDER, PANEL_BORDER, PANEL_BORDER);
    top_layout->setSpacing(0);

    job_bar_ = new QWidget(top_panel_);
    job_bar_->setFixedHeight(JOB_BAR_HEIGHT);
    fill_background(job_bar_, PANEL_BACKGROUND_RGB);
    top_layout->addWidget(job_bar_);

    job_box_ = new QLineEdit(QStringLiteral(" "), job_bar_);
    job_box_->setReadOnly(true);
    job_box_->setFocusPolicy(Qt::NoFocus);
    job_box_->setGeometry(0, BUTTON_TOP, 450, 30);
    job_box_->setFont(named_font("Book Antiqua", 24, true));
    job_box_->setTextMargins(0, 0, 0, 0);
    QPalette job_palette = job_box_->palette();
    job_palette.setColor(QPalette::Text, rgb(JOB_BOX_TEXT_RGB));
    job_box_->setPalette(job_palette);

    auto make_button = [this](const ButtonLayout& place) {
        auto* b = new QPushButton(QString::fromLatin1(place.caption), job_bar_);
        b->setGeometry(place.left, BUTTON_TOP, place.width, BUTTON_HEIGHT);
        b->setFont(named_font(place.font, place.font_size));
        fit_caption(*b);
        if (place.red_text) {
            QPalette p = b->palette();
            p.setColor(QPalette::ButtonText, rgb(STOP_TEXT_RGB));
            b->setPalette(p);
        }
        b->setVisible(place.shown_at_build);
        buttons_[static_cast<std::size_t>(place.button)] = b;
    };
    if (layout.run_action_buttons) {
        for (const ButtonLayout& place : RUN_ACTION_BUTTONS)
            make_button(place);
    } else {
        make_button(CHANGE_NAME_BUTTON);
    }

    grid_model_ = new PortGridModel(this);
    grid_ = new QTableView(top_panel_);
    grid_->setModel(grid_model_);
    grid_->setItemDelegate(new PortCellDelegate(grid_));
    top_layout->addWidget(grid_, 1);
}

void MachinePage::build_log_panel()
{
    auto* log_layout = new QVBoxLayout(log_panel_);
    log_layout->setContentsMargins(PANEL_BORDER, PANEL_BORDER, PANEL_BORDER, PANEL_BORDER);
    log_layout->setSpacing(0);

    auto* header = new QWidget(log_panel_);
    header->setFixedHeight(LOG_HEADER_HEIGHT);
    fill_background(header, PANEL_BACKGROUND_RGB);
    log_layout->addWidget(header);

    log_label_ = new QLabel(QStringLiteral("Log Data:"), header);
    log_label_->setFont(named_font("Century Schoolbook", 16));
    log_label_->adjustSize();
    log_label_->setGeometry(0, 5, log_label_->width(), 30);

    auto* report = new QPushButton(QStringLiteral("Generate Log Report"), header);
    report->setGeometry(200, 0, 250, 34);
    report->setFont(named_font("Century Schoolbook", 14));
    fit_caption(*report);
    buttons_[static_cast<std::size_t>(PanelButton::GenerateLogReport)] = report;

    // Read-only, no wrap, both scroll bars; lines are made as they are shown.
    log_list_ = new LogListView(log_panel_);
    log_layout->addWidget(log_list_, 1);
}

void MachinePage::setup_grid(const PanelLayout& layout)
{
    grid_model_->reset_grid(layout.grid_rows);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->setShowGrid(true);
    QFont font = grid_font();
    font.setPointSize(GRID_FONT_SIZE);
    grid_->setFont(font);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(GRID_ROW_HEIGHT);
    QHeaderView* header = grid_->horizontalHeader();
    header->setFont(font);
    header->setFixedHeight(GRID_ROW_HEIGHT);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    for (int c = 0; c < PAGE_GRID_COLUMNS; ++c)
        header->resizeSection(c, layout.column_widths[static_cast<std::size_t>(c)]);
    // The titles are the grid's own size where the system's sans face lets
    // every one fit its column (as it does with the faces this program is
    // made for); with a wider face the title row steps down instead of
    // cutting a title.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    header->setFont(shrink_to_fit(font, [&](const QFont& f) {
        const QFontMetrics metrics(f);
        for (int c = 0; c < PAGE_GRID_COLUMNS; ++c) {
            const QString title = QString::fromLatin1(PORT_GRID_TITLES[static_cast<std::size_t>(c)]);
            if (metrics.horizontalAdvance(title) + 2 * margin > header->sectionSize(c))
                return false;
        }
        return true;
    }));
}

void MachinePage::show_machine_id(const PanelLayout& layout)
{
    const QString text = QStringLiteral("Machine ID: ") + qs(layout.machine_id);
    tabs_.setTabToolTip(tabs_.indexOf(this), text);
    // Right of every control of the log header, or of the job bar where the
    // page has no log area, so that no control moves for it.
    QWidget* bar = log_label_ ? log_label_->parentWidget() : job_bar_;
    const QRect row = log_label_ ? log_label_->geometry() : QRect(0, BUTTON_TOP, 0, BUTTON_HEIGHT);
    int left = 0;
    for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        left = std::max(left, w->geometry().right() + 1 + MACHINE_ID_GAP);
    machine_id_ = new QLabel(text, bar);
    machine_id_->setFont(named_font("Century Schoolbook", 14));
    machine_id_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    machine_id_->adjustSize();
    machine_id_->setGeometry(left, row.top(), machine_id_->width(), row.height());
}

void MachinePage::set_tab_caption(const std::string& text)
{
    const int index = tabs_.indexOf(this);
    if (index >= 0)
        tabs_.setTabText(index, qs(text));
}

void MachinePage::set_job_text(const std::string& text)
{
    if (job_box_)
        job_box_->setText(qs(text));
}

void MachinePage::set_button_visible(PanelButton b, bool visible)
{
    QPushButton* w = button(b);
    if (!w)
        return;
    if (visible && w->isHidden())
        appeared_ms_[static_cast<std::size_t>(b)] = services_.clock.tick_ms();
    w->setVisible(visible);
}

void MachinePage::set_report_button_enabled(bool enabled)
{
    if (QPushButton* w = button(PanelButton::GenerateLogReport))
        w->setEnabled(enabled);
}

void MachinePage::set_cell(int row, int column, const std::string& text, CellColour colour)
{
    // Only the page in front announces its cells; the others tell theirs
    // when they come to the front.
    if (grid_model_)
        grid_model_->set_cell(row, column, text, colour, grid_->isVisible());
}

void MachinePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (grid_model_)
        grid_model_->announce_quiet_changes();
}

void MachinePage::clear_log_list()
{
    if (log_list_)
        log_list_->clear_lines();
}

void MachinePage::set_log_list_visible(bool visible)
{
    if (log_list_)
        log_list_->setVisible(visible);
}

void MachinePage::log_lines_added(const LogLineList& lines, std::size_t first)
{
    if (log_list_)
        log_list_->lines_added(lines, first);
}

void MachinePage::show_notice(const std::string& text, bool problem)
{
    QPalette p = notice_->palette();
    p.setColor(QPalette::WindowText, rgb(problem ? FAIL_RGB : PASS_RGB));
    notice_->setPalette(p);
    notice_->setText(qs(text));
    notice_->setVisible(!text.empty());
}

void MachinePage::show_fetch_progress(const FetchProgress& progress)
{
    fetch_progress_->show_progress(progress);
}

void MachinePage::run_settings_dialog(std::string& machine_name, std::string& output_file)
{
    TFormSetting& dialog = services_.settings_dialog;
    dialog.set_machine_name_buffer(machine_name);
    dialog.set_output_buffer(output_file);
    services_.modal.run_modal(dialog);
}

bool MachinePage::run_nickname_dialog(std::string& name)
{
    TForm_nickname& dialog = services_.nickname_dialog;
    dialog.Edit_nickname->setText(qs(name));
    if (services_.modal.run_modal(dialog) != TForm_nickname::RESULT_OK)
        return false;
    name = ss(dialog.Edit_nickname->text());
    return true;
}

void MachinePage::run_log_window(const MachineInfo& info, const std::string& log_data_path,
                                 const std::string& log_dir)
{
    if (!log_window_) {
        LogDataWindowHost host{services_.prompt, services_.save_dialog, services_.clock,
                               services_.customer_code, services_.work_dir};
        if (services_.reports)
            services_.reports->serve(host);
        log_window_ = new TForm_HDD_LogData(info, "Log Report", log_data_path, log_dir, std::move(host), this);
    }
    log_window_->prepare("Log Report");
    services_.modal.run_modal(*log_window_);
}

}  // namespace kt42r::ui
