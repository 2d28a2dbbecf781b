/*
 * Binds intake drives to a customer's lot. Entering a customer and a lot and opening them enables
 * the entry fields. A scanned serial, then an asset tag with Enter, saves a row into the intake
 * store. The table lists the drives of the open lot. lot_ being empty means no lot is open, and
 * the entry fields are then disabled. store_ holds the last store loaded and drives the table and
 * the field prefill. Every save reads the store again from the work folder, asks before moving a
 * drive bound elsewhere, merges the row and writes the store; store_ is replaced only after that
 * write succeeds. refuse and tell report the outcome in the status label.
 */
#include "ui/lot_dialog.h"

#include "intake/lot_sample.h"
#include "intake/station_intake.h"
#include "ui/qt_prompt.h"
#include "ui/qt_text.h"
#include "util/text.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace kt42r::ui {

namespace {

// The media types as the store names them (empty: unknown), in
// MediaType's order.
const char* const MEDIA_NAMES[] = {"", "HDD", "SSD", "SSHD"};

// Blanks are trimmed, so a name typed with spaces around it matches the stored one.
std::string entered_text(const QComboBox& combo)
{
    return std::string(trim_blanks(ss(combo.currentText())));
}

// "lot LOT-6 of Acme", "lot LOT-6", "customer Acme".
std::string binding_text(const std::string& lot, const std::string& customer)
{
    if (lot.empty())
        return "customer " + customer;
    return "lot " + lot + (customer.empty() ? "" : " of " + customer);
}

// The texts of a field of the store, each once (letter case aside), sorted.
QStringList distinct(const IntakeStore& store, std::string IntakeDrive::*field)
{
    // Texts are deduplicated by intake_key, and the spelling shown is the first one met in store
    // order. For example, "Acme" then "ACME" gives only "Acme".
    std::set<std::string> seen;
    QStringList texts;
    for (const IntakeDrive& d : store.drives)
        if (!(d.*field).empty() && seen.insert(intake_key(d.*field)).second)
            texts << qs(d.*field);
    texts.sort(Qt::CaseInsensitive);
    return texts;
}

void refill(QComboBox& combo, const QStringList& items)
{
    const QString text = combo.currentText();
    // Blocking signals keeps clear and addItems from firing editTextChanged. Without it, refilling
    // the lists in prepare would close the open lot.
    const QSignalBlocker quiet(&combo);
    combo.clear();
    combo.addItems(items);
    combo.setEditText(text);
}

QLabel* buddy_label(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

QComboBox* editable_combo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    // NoInsert keeps Enter, which opens the lot, from also adding the typed name to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Typed "LOT-1" must not become "LOT-12" by completion; the names
    // held are in the list.
    combo->setCompleter(nullptr);
    combo->setMinimumContentsLength(16);
    return combo;
}

}  // namespace

TForm_Lot::TForm_Lot(LotServices services, QWidget* parent) : QDialog(parent), services_(std::move(services))
{
    setWindowTitle(QStringLiteral("Lot"));
    build_widgets();
    connect_widgets();
    // Starting disabled also empties lot_ and the table, so the dialog opens with no lot.
    set_entry_enabled(false);
    resize(760, 520);
}

void TForm_Lot::build_widgets()
{
    ComboBox_customer = editable_combo(this);
    ComboBox_lot = editable_combo(this);
    Button_open = new QPushButton(QStringLiteral("&Open"), this);
    Grid_drives = new QTableWidget(0, ColumnCount, this);
    Grid_drives->setHorizontalHeaderLabels({QStringLiteral("Serial"), QStringLiteral("Asset tag"),
                                            QStringLiteral("Media"), QStringLiteral("Destination")});
    Grid_drives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_drives->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_drives->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_drives->verticalHeader()->hide();
    Grid_drives->setWordWrap(false);
    for (int c : {Serial, AssetTag, Media})
        Grid_drives->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    Grid_drives->horizontalHeader()->setStretchLastSection(true);
    Grid_drives->setAccessibleName(QStringLiteral("Drives of the lot"));
    Edit_serial = new QLineEdit(this);
    Edit_serial->setPlaceholderText(QStringLiteral("Scan or type the drive's serial, then Enter"));
    // The serials of the station's records, any part of them; any other
    // serial may be typed all the same.
    auto* completer = new QCompleter(new QStringListModel(this), Edit_serial);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    Edit_serial->setCompleter(completer);
    Edit_asset = new QLineEdit(this);
    Edit_asset->setPlaceholderText(QStringLiteral("Scan or type its asset tag, then Enter to save the row"));
    ComboBox_media = new QComboBox(this);
    // The item data is the store's name for the media type, and commit_row saves it as "media".
    // The item index equals the MediaType value, and show_row_fields relies on this.
    for (const char* name : MEDIA_NAMES)
        ComboBox_media->addItem(*name ? QString::fromLatin1(name) : QStringLiteral("unknown"), QString::fromLatin1(name));
    Edit_destination = new QLineEdit(this);
    Label_status = new QLabel(this);
    Label_status->setWordWrap(true);
    Label_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Button_close = new QPushButton(QStringLiteral("Close"), this);
    // Enter belongs to the fields (a scanner ends each code with it), never
    // to a button.
    for (QPushButton* b : {Button_open, Button_close})
        b->setAutoDefault(false);

    auto* lot_row = new QHBoxLayout;
    lot_row->addWidget(buddy_label(QStringLiteral("&Customer:"), ComboBox_customer, this));
    lot_row->addWidget(ComboBox_customer, 1);
    lot_row->addWidget(buddy_label(QStringLiteral("&Lot:"), ComboBox_lot, this));
    lot_row->addWidget(ComboBox_lot, 1);
    lot_row->addWidget(Button_open);
    auto* entry = new QGridLayout;
    entry->addWidget(buddy_label(QStringLiteral("&Serial:"), Edit_serial, this), 0, 0);
    entry->addWidget(Edit_serial, 0, 1);
    entry->addWidget(buddy_label(QStringLiteral("&Asset tag:"), Edit_asset, this), 0, 2);
    entry->addWidget(Edit_asset, 0, 3);
    entry->addWidget(buddy_label(QStringLiteral("&Media:"), ComboBox_media, this), 1, 0);
    entry->addWidget(ComboBox_media, 1, 1);
    entry->addWidget(buddy_label(QStringLiteral("&Destination:"), Edit_destination, this), 1, 2);
    entry->addWidget(Edit_destination, 1, 3);
    entry->setColumnStretch(1, 1);
    entry->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Label_status, 1);
    buttons->addWidget(Button_close, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lot_row);
    layout->addWidget(Grid_drives, 1);
    layout->addLayout(entry);
    layout->addLayout(buttons);

    // The tab order follows the work: pick the lot, then scan, then review the table.
    QWidget* order[] = {ComboBox_customer, ComboBox_lot, Button_open, Edit_serial, Edit_asset,
                        ComboBox_media, Edit_destination, Grid_drives, Button_close};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TForm_Lot::connect_widgets()
{
    // Enter in the customer field only moves on to the lot field; Enter in the lot field opens the
    // lot.
    connect(ComboBox_customer->lineEdit(), &QLineEdit::returnPressed, this, [this] { ComboBox_lot->setFocus(); });
    connect(ComboBox_lot->lineEdit(), &QLineEdit::returnPressed, this, &TForm_Lot::open_lot);
    connect(Button_open, &QPushButton::clicked, this, &TForm_Lot::open_lot);
    connect(Edit_serial, &QLineEdit::returnPressed, this, &TForm_Lot::serial_entered);
    connect(Edit_asset, &QLineEdit::returnPressed, this, &TForm_Lot::commit_row);
    connect(Edit_destination, &QLineEdit::returnPressed, this, &TForm_Lot::commit_row);
    connect(Button_close, &QPushButton::clicked, this, &QDialog::close);
    // Activating a row loads it into the entry fields, so a later commit rewrites that drive.
    connect(Grid_drives, &QTableWidget::cellActivated, this, [this](int row, int) { edit_row(row); });
    // Another customer or lot in the fields: the open one is closed until
    // the new one is opened.
    for (QComboBox* combo : {ComboBox_customer, ComboBox_lot})
        connect(combo, &QComboBox::editTextChanged, this, [this] {
            // Fields are compared by same_key against the open lot. Retyping the same names keeps
            // the lot open; any other text closes it, and a closed lot stays closed.
            if (!lot_.empty() && (!same_key(entered_text(*ComboBox_customer), customer_) ||
                                  !same_key(entered_text(*ComboBox_lot), lot_)))
                set_entry_enabled(false);
        });
}

void TForm_Lot::set_entry_enabled(bool enabled)
{
    // Only closing clears the lot and the table; enabling leaves both as they are.
    if (!enabled) {
        lot_.clear();
        Grid_drives->setRowCount(0);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{Edit_serial, Edit_asset, ComboBox_media, Edit_destination})
        w->setEnabled(enabled);
}

void TForm_Lot::prepare()
{
    DriveOutcomes outcomes;
    std::string error;
    // A failed load is reported in the status label, but the lists below are still refilled from
    // store_.
    if (!load_intake(services_.work_dir, store_, error) || !station_outcomes(services_.work_dir, outcomes, error))
        refuse(error);
    refill(*ComboBox_customer, distinct(store_, &IntakeDrive::customer));
    refill(*ComboBox_lot, distinct(store_, &IntakeDrive::lot));
    QStringList serials;
    for (const auto& [key, outcome] : outcomes)
        serials << qs(outcome.serial);
    serials.sort(Qt::CaseInsensitive);
    static_cast<QStringListModel*>(Edit_serial->completer()->model())->setStringList(serials);
    // An open lot's table is rebuilt from the store just loaded, which may have changed since the
    // lot was opened.
    if (!lot_.empty())
        fill_table({});
    (lot_.empty() ? static_cast<QWidget*>(ComboBox_customer) : Edit_serial)->setFocus();
}

bool TForm_Lot::open_lot()
{
    // The current lot is closed first, so every refusal below leaves no lot open.
    set_entry_enabled(false);
    // The store is loaded into a local copy, so a failed read leaves store_ as it was.
    IntakeStore store;
    std::string error;
    if (!load_intake(services_.work_dir, store, error)) {
        refuse(error);
        return false;
    }
    store_ = std::move(store);
    IntakeDrive named;
    // The owner is taken from the first drive whose lot matches the typed lot by same_key.
    const auto first = std::find_if(store_.drives.begin(), store_.drives.end(), [this](const IntakeDrive& d) {
        return same_key(d.lot, entered_text(*ComboBox_lot));
    });
    // The customer the lot's drives name.
    const std::string owner = first == store_.drives.end() ? std::string() : first->customer;
    if (entered_text(*ComboBox_customer).empty())
        ComboBox_customer->setEditText(qs(owner));
    if (!set_intake_field(named, "lot", entered_text(*ComboBox_lot), error) ||
        !set_intake_field(named, "customer", entered_text(*ComboBox_customer), error)) {
        refuse(error);
        return false;
    }
    // A field that set_intake_field leaves empty is refused. The message's prefix tells refuse
    // which field to focus.
    if (named.lot.empty() || named.customer.empty()) {
        refuse(named.lot.empty() ? "lot: give the lot's name" : "customer: give the customer's name");
        return false;
    }
    // A non-empty owner means first points at a drive, so first->lot is valid here. For example,
    // lot "LOT-6" held by Acme, opened with customer "Beta", is refused with a message naming
    // Acme.
    if (!owner.empty() && !same_key(owner, named.customer)) {
        refuse("lot: " + first->lot + " is a lot of " + owner + "; choose that customer or another lot");
        return false;
    }
    customer_ = named.customer;
    lot_ = named.lot;
    set_entry_enabled(true);
    fill_table({});
    tell(binding_text(lot_, customer_) + ": " + std::to_string(Grid_drives->rowCount()) +
         " drives. Scan or type a serial, then its asset tag.");
    Edit_serial->setFocus();
    return true;
}

void TForm_Lot::serial_entered()
{
    // A blank scan does nothing, so an extra Enter from a scanner is ignored.
    if (lot_.empty() || trim_blanks(ss(Edit_serial->text())).empty())
        return;
    IntakeDrive drive;
    std::string error;
    // An empty edit list only resolves the serial into drive; nothing is saved at this step.
    if (!edited_intake_drive(store_, ss(Edit_serial->text()), {}, drive, error)) {
        refuse(error);
        return;
    }
    // A drive the intake knows shows its media; in this lot its tag and
    // destination too, to be changed. Otherwise the fields stay as the
    // last row left them.
    if (const IntakeDrive* held = store_.find(drive.serial); held && same_key(held->lot, lot_))
        show_row_fields(*held);
    else if (held)
        ComboBox_media->setCurrentIndex(static_cast<int>(held->media));
    Edit_asset->setFocus();
    Edit_asset->selectAll();
}

// Saving a row needs an open lot. Media and destination stay in their fields after the save, so a
// run of alike drives needs only serials and tags.
bool TForm_Lot::commit_row()
{
    if (lot_.empty())
        return false;
    IntakeStore store;
    IntakeDrive drive;
    std::string error;
    const std::vector<IntakeEdit> edits = {
        {"customer", customer_},
        {"lot", lot_},
        {"asset_tag", ss(Edit_asset->text())},
        {"media", ss(ComboBox_media->currentData().toString())},
        {"destination", ss(Edit_destination->text())}};
    // Read again: another program (kt42r-intake) may have changed it.
    if (!load_intake(services_.work_dir, store, error) ||
        !edited_intake_drive(store, ss(Edit_serial->text()), edits, drive, error)) {
        refuse(error);
        return false;
    }
    // A serial the store does not hold is a new drive and is added without asking.
    if (const IntakeDrive* held = store.find(drive.serial); held && !may_move(*held))
        return false;
    merge_intake(store, {drive});
    // store_ is replaced only after a successful save, so a failed save leaves the table showing
    // the saved state.
    if (!save_intake_salted(services_.work_dir, store, error)) {
        refuse(error + "; the row is not saved");
        return false;
    }
    store_ = std::move(store);
    fill_table(drive.serial);
    Edit_serial->clear();
    Edit_asset->clear();
    Edit_serial->setFocus();
    tell(drive.serial + " saved; " + binding_text(lot_, customer_) + " holds " +
         std::to_string(Grid_drives->rowCount()) + " drives.");
    return true;
}

// Three cases decide. A drive with no lot and either no customer or this customer comes silently,
// and so does one already in this lot and customer. Any other drive, for example one in LOT-5 of
// Acme when LOT-6 is open, is moved only if the operator agrees.
bool TForm_Lot::may_move(const IntakeDrive& held)
{
    // A drive in no lot yet, or one of this customer's without a lot,
    // comes without asking.
    const bool unbound = held.lot.empty() && (held.customer.empty() || same_key(held.customer, customer_));
    if (unbound || (same_key(held.lot, lot_) && same_key(held.customer, customer_)))
        return true;
    const std::string now = binding_text(held.lot, held.customer);
    if (services_.question.ask(held.serial + " is bound to " + now + ".\nMove it to " +
                                   binding_text(lot_, customer_) + "?",
                               "Lot"))
        return true;
    // A refused move leaves the serial selected, so the next scan replaces it.
    tell(held.serial + " is left in " + now + ".");
    Edit_serial->setFocus();
    Edit_serial->selectAll();
    return false;
}

void TForm_Lot::fill_table(const std::string& selected_serial)
{
    // The table is rebuilt from store_ in store order, holding only the drives whose lot matches
    // lot_ by same_key.
    Grid_drives->setRowCount(0);
    for (const IntakeDrive& d : store_.drives) {
        if (!same_key(d.lot, lot_))
            continue;
        const int row = Grid_drives->rowCount();
        Grid_drives->insertRow(row);
        const std::string cells[] = {d.serial, d.asset_tag, media_type_name(d.media), d.destination};
        for (int c = 0; c < ColumnCount; ++c)
            Grid_drives->setItem(row, c, new QTableWidgetItem(qs(cells[c])));
        // A row whose serial matches selected_serial becomes current and is scrolled into view.
        if (same_key(d.serial, selected_serial)) {
            Grid_drives->setCurrentCell(row, Serial);
            Grid_drives->scrollToItem(Grid_drives->item(row, Serial));
        }
    }
}

void TForm_Lot::show_row_fields(const IntakeDrive& drive)
{
    Edit_asset->setText(qs(drive.asset_tag));
    ComboBox_media->setCurrentIndex(static_cast<int>(drive.media));  // listed in MediaType's order
    Edit_destination->setText(qs(drive.destination));
}

void TForm_Lot::edit_row(int row)
{
    const QTableWidgetItem* serial = Grid_drives->item(row, Serial);
    // A serial no longer in store_ is ignored, and so is any row when no lot is open.
    const IntakeDrive* held = serial ? store_.find(ss(serial->text())) : nullptr;
    if (lot_.empty() || !held)
        return;
    Edit_serial->setText(qs(held->serial));
    show_row_fields(*held);
    Edit_asset->setFocus();
    Edit_asset->selectAll();
}

void TForm_Lot::refuse(const std::string& reason)
{
    // The focus goes to the field named by the reason's prefix. For example, "lot: give the lot's
    // name" focuses the lot box.
    const std::pair<const char*, QWidget*> fields[] = {
        {"customer:", ComboBox_customer}, {"lot:", ComboBox_lot}, {"asset_tag:", Edit_asset},
        {"media:", ComboBox_media},       {"destination:", Edit_destination}};
    // With no lot open, the default focus is the lot box; otherwise it is the serial field.
    QWidget* at = lot_.empty() ? static_cast<QWidget*>(ComboBox_lot) : Edit_serial;
    for (const auto& [prefix, widget] : fields)
        if (reason.starts_with(prefix))
            at = widget;
    Label_status->setStyleSheet(QStringLiteral("color: #b00020"));
    Label_status->setText(qs(reason));
    at->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(at))
        edit->selectAll();
}

void TForm_Lot::tell(const std::string& text)
{
    // Clearing the style sheet removes the red that refuse set.
    Label_status->setStyleSheet(QString());
    Label_status->setText(qs(text));
}

}  // namespace kt42r::ui
