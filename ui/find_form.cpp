/*
 * A dialog that searches the record index of every machine's log without blocking the window.
 * prepare fills the machine list, then catches the index up on a worker thread; progress and the
 * end are posted back through a QPointer, and the end starts the first search. Each search carries
 * a generation number, and show_results drops any but the latest. index_ is touched only from
 * lambdas run on thread_ through worker_. A row keeps its machine's stored ID and day in item
 * data, which open_log_window reads to open that machine's log window.
 */
#include "ui/find_form.h"

#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "model/record_codec.h"
#include "station/report_services.h"
#include "ui/logdata_form.h"
#include "ui/qt_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kt42r::ui {

namespace {

// Below this many records a search follows every key at once.
constexpr std::uint64_t SMALL_INDEX = 100000;
// Each change restarts pause_, so on a big index a burst of keys less than 300 ms apart gives one
// search.
constexpr int PAUSE_MS = 300;

// Year Y, month M, day D become Y*10000 + M*100 + D, so the numbers order as the calendar does;
// open_log_window splits them back apart.
int day_number(const QDate& d)
{
    return d.year() * 10000 + d.month() * 100 + d.day();
}

// A number in DisplayRole sorts as a number, so 10 comes after 9 rather than after 1.
QTableWidgetItem* number_item(long long value)
{
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, value);
    return item;
}

}  // namespace

// worker_ has no parent so it can move to thread_; it is deleted by the finished connection below.
TForm_FindDrive::TForm_FindDrive(FindServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), worker_(new QObject),
      index_(std::make_unique<index::RecordIndex>())
{
    setWindowTitle(QStringLiteral("Find drive"));
    build_widgets();
    connect_widgets();
    // Moved before the thread starts, so every lambda invoked on worker_ runs on thread_.
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    resize(1100, 520);
}

TForm_FindDrive::~TForm_FindDrive()
{
    // The wait lets a running catch-up or search end before index_, which its lambdas use, is
    // destroyed with the members.
    thread_.quit();
    thread_.wait();
}

void TForm_FindDrive::build_widgets()
{
    Edit_search = new QLineEdit(this);
    Edit_search->setPlaceholderText(QStringLiteral("Serial or model, or a part of it"));
    Edit_search->setClearButtonEnabled(true);
    ComboBox_machine = new QComboBox(this);
    ComboBox_result = new QComboBox(this);
    for (const char* r : {"Any result", "PASS", "FAIL", "ABORT"})
        ComboBox_result->addItem(QString::fromLatin1(r));
    Edit_job = new QLineEdit(this);
    Edit_job->setPlaceholderText(QStringLiteral("Job (COPY, DoD ERASE...)"));
    CheckBox_dates = new QCheckBox(QStringLiteral("From"), this);
    // The default range is the last month, used only once the check box enables the date fields.
    DateEdit_from = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    DateEdit_to = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* d : {DateEdit_from, DateEdit_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setEnabled(false);
    }
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setFormat(QStringLiteral("Indexing log records: %v of %m"));
    // Shown only once a catch-up has taken over a second.
    ProgressBar1->hide();
    Label_status = new QLabel(this);
    Grid_results = new QTableWidget(0, ColumnCount, this);
    Grid_results->setHorizontalHeaderLabels({QStringLiteral("Machine"), QStringLiteral("Machine ID"),
                                             QStringLiteral("Record"), QStringLiteral("Date"),
                                             QStringLiteral("Port"), QStringLiteral("Job"),
                                             QStringLiteral("Result"), QStringLiteral("Model"),
                                             QStringLiteral("Serial")});
    Grid_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_results->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_results->verticalHeader()->hide();
    Grid_results->horizontalHeader()->setStretchLastSection(true);
    // Newest first, as the index lists them, until a header is clicked.
    Grid_results->horizontalHeader()->setSortIndicator(Date, Qt::DescendingOrder);
    // Setting the indicator before enabling sorting makes the first sort Date, descending.
    Grid_results->setSortingEnabled(true);

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Find:"), this), 0, 0);
    filters->addWidget(Edit_search, 0, 1, 1, 3);
    filters->addWidget(ComboBox_machine, 0, 4);
    filters->addWidget(ComboBox_result, 0, 5);
    filters->addWidget(Edit_job, 1, 1);
    filters->addWidget(CheckBox_dates, 1, 2, Qt::AlignRight);
    filters->addWidget(DateEdit_from, 1, 3);
    filters->addWidget(new QLabel(QStringLiteral("to"), this), 1, 4, Qt::AlignRight);
    filters->addWidget(DateEdit_to, 1, 5);
    filters->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Grid_results, 1);
    layout->addWidget(Label_status);
}

void TForm_FindDrive::connect_widgets()
{
    pause_.setSingleShot(true);
    pause_.setInterval(PAUSE_MS);
    connect(&pause_, &QTimer::timeout, this, &TForm_FindDrive::start_search);
    connect(Edit_search, &QLineEdit::textChanged, this, &TForm_FindDrive::field_changed);
    connect(Edit_job, &QLineEdit::textChanged, this, &TForm_FindDrive::field_changed);
    connect(ComboBox_machine, &QComboBox::currentIndexChanged, this, &TForm_FindDrive::field_changed);
    connect(ComboBox_result, &QComboBox::currentIndexChanged, this, &TForm_FindDrive::field_changed);
    connect(CheckBox_dates, &QCheckBox::toggled, this, [this](bool on) {
        DateEdit_from->setEnabled(on);
        DateEdit_to->setEnabled(on);
        field_changed();
    });
    connect(DateEdit_from, &QDateEdit::dateChanged, this, &TForm_FindDrive::field_changed);
    connect(DateEdit_to, &QDateEdit::dateChanged, this, &TForm_FindDrive::field_changed);
    connect(Grid_results, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { open_log_window(row); });
    Grid_results->installEventFilter(this);
}

void TForm_FindDrive::fill_machines()
{
    // The selection is kept by machine ID; if the machine is gone, findData gives -1 and max falls
    // back to "All machines".
    const QString current = ComboBox_machine->currentData().toString();
    index::database_machines(services_.database_dir, machines_);
    // Blocked so the refill does not start searches through currentIndexChanged.
    const QSignalBlocker quiet(ComboBox_machine);
    ComboBox_machine->clear();
    // Its data is an empty string, so query passes an empty machine ID for it.
    ComboBox_machine->addItem(QStringLiteral("All machines"), QString());
    for (const index::IndexedMachine& m : machines_) {
        const QString id = qs(m.machine_id);
        ComboBox_machine->addItem(m.name.empty() ? id : qs(m.name) + QStringLiteral(" (") + id + ')', id);
    }
    ComboBox_machine->setCurrentIndex(std::max(0, ComboBox_machine->findData(current)));
}

void TForm_FindDrive::prepare()
{
    fill_machines();
    // Set before posting, so start_search calls during the catch-up return at once; catch_up_done
    // then searches.
    catching_up_ = true;
    catch_up_clock_.start();
    Label_status->setText(QStringLiteral("Reading the logs..."));
    // Each posted lambda checks self again, since the dialog may be destroyed between posting and
    // running.
    QPointer<TForm_FindDrive> self(this);
    index::RecordIndex* index = index_.get();
    // Copied so the worker lambda does not read services_ from the other thread.
    const std::string dir = services_.database_dir;
    QMetaObject::invokeMethod(worker_, [self, index, dir] {
        // The progress callback runs on thread_; each call is posted to the dialog's thread to
        // touch widgets.
        const bool ready = index::open_working_index(dir, *index, [self](std::uint64_t done, std::uint64_t total) {
            QMetaObject::invokeMethod(self, [self, done, total] {
                if (self)
                    self->show_progress(done, total);
            });
        });
        const std::uint64_t records = index->is_open() ? index->record_count() : 0;
        // Taken on thread_, since index_ is used only there.
        std::vector<std::string> messages = index->take_messages();
        QMetaObject::invokeMethod(self, [self, ready, records, messages] {
            if (self)
                self->catch_up_done(ready, records, messages);
        });
    });
}

void TForm_FindDrive::show_progress(std::uint64_t done, std::uint64_t total)
{
    // Progress is ignored outside a catch-up and during its first second, so a quick catch-up
    // never flashes the bar.
    if (!catching_up_ || catch_up_clock_.elapsed() < 1000)
        return;
    // QProgressBar takes ints, so both counts are clamped to INT32_MAX.
    ProgressBar1->setMaximum(static_cast<int>(std::min<std::uint64_t>(total, INT32_MAX)));
    ProgressBar1->setValue(static_cast<int>(std::min<std::uint64_t>(done, INT32_MAX)));
    ProgressBar1->show();
}

void TForm_FindDrive::catch_up_done(bool ready, std::uint64_t records, std::vector<std::string> messages)
{
    catching_up_ = false;
    ProgressBar1->hide();
    // records_ chooses between searching on each key and waiting, and fills the status count.
    records_ = records;
    // One box for all: a file that cannot serve and the index in memory
    // that serves in its place are one piece of news.
    std::string text;
    for (const std::string& m : messages)
        text += (text.empty() ? "" : "\n") + m;
    if (!text.empty())
        services_.prompt.message_box(text, "Find drive");
    if (!ready && records == 0)
        Label_status->setText(QStringLiteral("The search index cannot be used."));
    start_search();
}

void TForm_FindDrive::field_changed()
{
    // With 50,000 records each change searches at once; with 200,000 the search waits for pause_
    // to time out.
    if (records_ < SMALL_INDEX)
        start_search();
    else
        pause_.start();
}

index::IndexQuery TForm_FindDrive::query() const
{
    index::IndexQuery q;
    q.text = ss(Edit_search->text().trimmed());
    q.machine_id = ss(ComboBox_machine->currentData().toString());
    // Index 0 is "Any result", which sets no result filter; others pass their text, such as
    // "PASS".
    if (ComboBox_result->currentIndex() > 0)
        q.result = ss(ComboBox_result->currentText());
    q.job = ss(Edit_job->text().trimmed());
    if (CheckBox_dates->isChecked()) {
        q.from_day = day_number(DateEdit_from->date());
        q.to_day = day_number(DateEdit_to->date());
    }
    // One extra match is asked for, so show_results can tell there are more than MAX_ROWS without
    // counting them all.
    q.limit = MAX_ROWS + 1;
    return q;
}

void TForm_FindDrive::start_search()
{
    if (catching_up_)
        return;  // the catch-up's end searches
    // Stopped so a pending pause does not search the same fields again.
    pause_.stop();
    // Raising pending_ makes busy() true until this generation is shown.
    const std::uint64_t generation = ++pending_;
    QPointer<TForm_FindDrive> self(this);
    index::RecordIndex* index = index_.get();
    // query() runs here, on the dialog's thread, since only that thread may read the widgets.
    QMetaObject::invokeMethod(worker_, [self, index, generation, q = query()] {
        std::vector<index::IndexMatch> matches;
        if (index->is_open())
            index->search(q, [&](const index::IndexMatch& m) {
                matches.push_back(m);
                return true;
            });
        // Messages of a search are taken and dropped so they do not pile up in the index.
        index->take_messages();
        QMetaObject::invokeMethod(self, [self, generation, matches = std::move(matches)]() mutable {
            if (self)
                self->show_results(generation, std::move(matches));
        });
    });
}

void TForm_FindDrive::show_results(std::uint64_t generation, std::vector<index::IndexMatch> matches)
{
    // shown_ is left as it was, so busy() stays true until the latest results arrive.
    if (generation != pending_)
        return;  // a later search is on its way
    // 5,001 matches give more, and the list is cut to 5,000 rows.
    const bool more = matches.size() > static_cast<std::size_t>(MAX_ROWS);
    if (more)
        matches.resize(MAX_ROWS);
    // Sorting is off while filling, so rows do not move under setItem as items arrive.
    Grid_results->setSortingEnabled(false);
    Grid_results->clearContents();
    Grid_results->setRowCount(static_cast<int>(matches.size()));
    for (int row = 0; row < static_cast<int>(matches.size()); ++row) {
        const index::IndexMatch& m = matches[static_cast<std::size_t>(row)];
        const index::IndexRow& r = m.row;
        // Row texts are in the codec's shown form already; names and IDs
        // are the machine's bytes.
        auto text = [](const std::string& t) { return new QTableWidgetItem(QString::fromStdString(t)); };
        Grid_results->setItem(row, MachineName, text(machine_text(m.machine_name)));
        Grid_results->setItem(row, MachineId, text(machine_text(m.machine_id)));
        // record_no counts from 0; the table shows it counting from 1.
        Grid_results->setItem(row, Record, number_item(static_cast<long long>(r.record_no) + 1));
        Grid_results->setItem(row, Date, text(r.time));
        Grid_results->setItem(row, Port, number_item(r.port));
        Grid_results->setItem(row, Job, text(r.job));
        Grid_results->setItem(row, Result, text(r.result));
        Grid_results->setItem(row, Model, text(r.model));
        Grid_results->setItem(row, Serial, text(r.serial));
        // The day the log window opens on, and the machine, exactly as stored.
        Grid_results->item(row, MachineName)->setData(Qt::UserRole, QByteArray::fromStdString(m.machine_id));
        Grid_results->item(row, MachineName)->setData(Qt::UserRole + 1, r.day);
    }
    // Turning sorting on again sorts by the header's current column and order.
    Grid_results->setSortingEnabled(true);
    Grid_results->resizeColumnsToContents();
    Label_status->setText(more ? QStringLiteral("The first %1 matches (there are more)").arg(MAX_ROWS)
                               : QStringLiteral("%1 match(es) in %2 records").arg(matches.size()).arg(records_));
    shown_ = generation;
}

bool TForm_FindDrive::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Grid_results && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true keeps the key from reaching the dialog as well; with no current row it
        // passes through.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Grid_results->currentRow() >= 0) {
            open_log_window(Grid_results->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TForm_HDD_LogData* TForm_FindDrive::open_log_window(int row)
{
    // A row out of range has no item, and nothing opens.
    const QTableWidgetItem* item = Grid_results->item(row, MachineName);
    if (!item)
        return nullptr;
    // The data travels with its items, so after a sort the row still gives its own machine and
    // day.
    const std::string id = item->data(Qt::UserRole).toByteArray().toStdString();
    const int day = item->data(Qt::UserRole + 1).toInt();
    // The database is opened anew on each call; a failed open gives null.
    LogDatabase db;
    if (db.open_database(join_path(services_.database_dir, LOG_DATABASE_FILE_NAME)) != DATABASE_PASS)
        return nullptr;
    for (int i = 0; i < db.slot_count(); ++i) {
        // The first used slot whose machine ID matches is taken.
        if (!db.slot_used(i) || db.slot_record(i).machine_id() != id)
            continue;
        const MachineInfo info = db.slot_record(i);
        // Only one log window is kept; the previous one goes before the next is made.
        delete log_window_;
        LogDataWindowHost host{services_.prompt, services_.save_dialog, services_.clock, services_.customer_code,
                               services_.work_dir};
        // Without report services the host is passed as built.
        if (services_.reports)
            services_.reports->serve(host);
        log_window_ = new TForm_HDD_LogData(info, "Log Report", logdata_file_path(services_.database_dir, id),
                                            services_.database_dir, std::move(host), this);
        log_window_->prepare("Log Report");
        // 20240307-style numbers split as day / 10000, day / 100 % 100 and day % 100.
        log_window_->show_day(DayDate{day / 10000, day / 100 % 100, day % 100});
        log_window_->show();
        log_window_->raise();
        // The record is found by the row's date and serial texts.
        log_window_->show_record(Grid_results->item(row, Date)->text().toStdString(),
                                 Grid_results->item(row, Serial)->text().toStdString());
        return log_window_;
    }
    // Reached when no used slot has the row's machine ID.
    return nullptr;
}

}  // namespace kt42r::ui
