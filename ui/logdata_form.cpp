/*
 * Shows one machine's log data report in a dialog whose texts, dates, saves and stored position
 * all live in the LogDataWindow model. Each action follows the same order: take_dates copies the
 * pickers into the model, the model acts, and show_memo copies the model's report and undated
 * notice back into the widgets. The File menu gets one action per report format, and save_action
 * finds an action by its index in that list. Closing through done records the geometry in the
 * model before the dialog goes, so prepare can put a reopened window back where it was.
 */
#include "ui/logdata_form.h"

#include "ui/form_fonts.h"
#include "ui/qt_text.h"

#include <QDateEdit>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kt42r::ui {

namespace {

QDateEdit* make_date_picker(QWidget* parent)
{
    auto* picker = new QDateEdit(parent);
    picker->setCalendarPopup(true);
    // The locale's short format is widened rather than replaced. For example, "M/d/yy" becomes
    // "M/d/yyyy", while a format that already has "yyyy" is kept as it is.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // A two-digit year reads badly in a log range that spans decades.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    picker->setDisplayFormat(format);
    return picker;
}

QDate to_qdate(const DayDate& d)
{
    return QDate(d.year, d.month, d.day);
}

DayDate to_day(const QDate& d)
{
    return DayDate{d.year(), d.month(), d.day()};
}

}  // namespace

TForm_HDD_LogData::TForm_HDD_LogData(const MachineInfo& info, const std::string& caption,
                                     const std::string& logdata_path,
                                     const std::string& position_folder, LogDataWindowHost host,
                                     QWidget* parent)
    : QDialog(parent), model_(info, caption, logdata_path, position_folder, std::move(host))
{
    setWindowTitle(qs(model_.caption()));
    QFont font = form_font("Courier New");
    font.setPixelSize(16);
    setFont(font);

    // The dialog is laid out in fixed pixels: labels at y 8, pickers at y 24 and 26 high, and the
    // button at y 16 and 41 high, all inside a 65-pixel strip.
    MainMenu1 = new QMenuBar(this);
    File1 = MainMenu1->addMenu(QStringLiteral("File"));
    add_save_actions();

    Splitter1 = new QWidget(this);
    Splitter1->setFixedHeight(65);
    // Each label as tall as its text and the text at its top, so that the
    // pickers 16 pixels lower leave it whole.
    Label1 = new QLabel(QStringLiteral("Start:"), Splitter1);
    Label2 = new QLabel(QStringLiteral("End:"), Splitter1);
    for (QLabel* label : {Label1, Label2}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->adjustSize();
    }
    Label1->move(16, 8);
    Label2->move(224, 8);
    DateTimePicker_start = make_date_picker(Splitter1);
    DateTimePicker_start->setGeometry(16, 24, 186, 26);
    DateTimePicker_end = make_date_picker(Splitter1);
    DateTimePicker_end->setGeometry(224, 24, 186, 26);
    Button_generateReport = new QPushButton(qs(model_.generate_caption()), Splitter1);
    Button_generateReport->setGeometry(432, 16, 185, 41);
    Label_undated = new QLabel(Splitter1);
    Label_undated->setGeometry(640, 16, 540, 41);
    Label_undated->setWordWrap(true);
    Label_undated->setStyleSheet(QStringLiteral("color: #b00000"));
    fit_caption(*Button_generateReport);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(Splitter1);
    layout->addWidget(Memo1, 1);

    // A window whose position was not restored is only resized, so Qt places it.
    const WindowGeometry& g = model_.geometry();
    resize(g.width, g.height);
    placed_ = model_.position_restored();
    if (placed_)
        move(g.left, g.top);

    connect(Button_generateReport, &QPushButton::clicked, this,
            &TForm_HDD_LogData::Button_generateReportClick);

    // FormCreate runs last because it writes the model's dates into the pickers, which must exist
    // by then.
    FormCreate();
}

void TForm_HDD_LogData::add_save_actions()
{
    for (const ReportFormat& format : report_formats()) {
        QAction* action = File1->addAction(qs(format.menu_text));
        action->setObjectName(qs(format.item));
        action->setVisible(model_.offers(format));
        // The lambda keeps a reference to the format's entry in report_formats(), not a copy, so
        // that table must outlive the action.
        connect(action, &QAction::triggered, this, [this, &format] { save(format); });
        save_actions_.push_back(action);
    }
}

QAction* TForm_HDD_LogData::save_action(std::string_view id) const
{
    // save_actions_ was filled in report_formats() order, so index i of a format is also the index
    // of its action.
    const std::span<const ReportFormat> formats = report_formats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (id == formats[i].id)
            return save_actions_[i];
    return nullptr;
}

void TForm_HDD_LogData::FormCreate()
{
    model_.FormCreate();
    DateTimePicker_start->setDate(to_qdate(model_.start_date()));
    DateTimePicker_end->setDate(to_qdate(model_.end_date()));
}

void TForm_HDD_LogData::prepare(const std::string& caption)
{
    setWindowTitle(qs(caption));
    // Qt centres a dialog over its parent each time it is shown unless the
    // program placed it; a window the operator moved and closed comes back
    // where it was closed.
    if (placed_) {
        const WindowGeometry& g = model_.geometry();
        move(g.left, g.top);
    }
    // Clearing the model and then showing it leaves the text area and the undated label as the
    // cleared model gives them.
    model_.clear_memo();
    show_memo();
}

void TForm_HDD_LogData::show_day(const DayDate& day)
{
    DateTimePicker_start->setDate(to_qdate(day));
    DateTimePicker_end->setDate(to_qdate(day));
    Button_generateReportClick();
}

bool TForm_HDD_LogData::show_record(const std::string& time, const std::string& serial)
{
    const QString when = qs(time);
    const QString drive = qs(serial);
    QTextBlock found;
    // The first line holding the time is kept as the fallback. A later line holding both the time
    // and the serial replaces it and ends the search. With an empty serial, only the first line
    // with the time is found.
    for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().contains(when))
            continue;
        if (!found.isValid())
            found = b;
        if (!drive.isEmpty() && b.text().contains(drive)) {
            found = b;
            break;
        }
    }
    if (!found.isValid())
        return false;
    QTextCursor cursor(found);
    // The selection runs from the start of the line to its end, so the whole record line is
    // highlighted.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    Memo1->setTextCursor(cursor);
    Memo1->centerCursor();
    return true;
}

void TForm_HDD_LogData::take_dates()
{
    model_.set_start_date(to_day(DateTimePicker_start->date()));
    model_.set_end_date(to_day(DateTimePicker_end->date()));
}

void TForm_HDD_LogData::show_memo()
{
    // The model keeps the report's bytes with CR LF; the widget shows lines.
    QString text = qs(model_.memo());
    // Without this, each CR would remain as a character in the widget's lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo1->setPlainText(text);
    Label_undated->setText(qs(model_.undated_notice()));
}

void TForm_HDD_LogData::Button_generateReportClick()
{
    take_dates();
    model_.Button_generateReportClick();
    show_memo();
}

void TForm_HDD_LogData::save(const ReportFormat& format)
{
    // The report shown is saved as it was built, for the dates it was
    // built for, and stays where the operator scrolled it.
    if (format.saves_shown_report) {
        model_.save(format);
        return;
    }
    take_dates();
    model_.save(format);
    show_memo();
}

void TForm_HDD_LogData::FormClose()
{
    // placed_ is set so that the next prepare moves the window to this geometry, instead of
    // letting Qt centre it.
    model_.set_geometry(WindowGeometry{y(), x(), width(), height()});
    placed_ = true;
    model_.FormClose();
}

void TForm_HDD_LogData::done(int result)
{
    // The geometry is recorded before QDialog::done hides the window.
    FormClose();
    QDialog::done(result);
}

}  // namespace kt42r::ui
