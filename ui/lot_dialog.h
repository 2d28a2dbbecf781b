// The Lot dialog ("Intake" > "Lot...", Ctrl+L in the main window): an
// operator opens a lot for a customer and binds drives to it, a row a
// drive: serial, asset tag, media type and destination. A barcode scanner
// types like a keyboard and ends with Enter, so serial, Enter, asset tag,
// Enter saves the row and starts the next one without the mouse.
//
// Each row is saved as it is entered, through the station's intake store
// (docs/intake.md) read again just before: the dialog holds nothing of its
// own to lose when it is closed, and a row that is refused or cannot be
// written stays in the fields with the reason under them. A drive bound to
// another lot or customer is moved only when the operator says so.
#pragma once

#include "intake/intake_store.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace kt42r::ui {

class Question;

// What the dialog needs of the monitor; the question outlives it.
struct LotServices {
    Question& question;
    std::string work_dir;  // the intake's files and DATABASE/ are below it
};

class TForm_Lot final : public QDialog {
public:
    enum Column { Serial, AssetTag, Media, Destination, ColumnCount };

    explicit TForm_Lot(LotServices services, QWidget* parent = nullptr);

    // On each opening: the customers and lots of the intake and the serials
    // of the station's records (offered as the operator types), as the
    // files stand.
    void prepare();
    // Opens the lot the fields name: its drives in the table and the
    // serial field ready. false with the reason shown.
    bool open_lot();
    // Enter in the serial field: the asset tag is next (for a drive of the
    // open lot, its tag, media and destination as they are, to be changed).
    void serial_entered();
    // Saves the row the fields hold and starts the next one; false with the
    // reason shown and the row left in the fields.
    bool commit_row();
    // The lot open; empty: none.
    const std::string& open_lot_name() const { return lot_; }

    QComboBox* ComboBox_customer;
    QComboBox* ComboBox_lot;
    QPushButton* Button_open;
    QTableWidget* Grid_drives;
    QLineEdit* Edit_serial;
    QLineEdit* Edit_asset;
    QComboBox* ComboBox_media;
    QLineEdit* Edit_destination;
    QLabel* Label_status;
    QPushButton* Button_close;

private:
    void build_widgets();
    void connect_widgets();
    void set_entry_enabled(bool enabled);
    void fill_table(const std::string& selected_serial);
    void show_row_fields(const IntakeDrive& drive);
    // The reason in the status line and the focus on the field at fault
    // (the one its text names, else the serial).
    void refuse(const std::string& reason);
    void tell(const std::string& text);
    // Whether a drive bound elsewhere may come to the open lot (asks).
    bool may_move(const IntakeDrive& held);
    void edit_row(int row);

    LotServices services_;
    IntakeStore store_;     // as last read or written
    std::string customer_;  // of the open lot
    std::string lot_;
};

}  // namespace kt42r::ui
