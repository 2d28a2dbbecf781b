// The two shared dialogs of the machine pages. Both are made once at start
// and shown modally by whoever needs them; neither talks to a machine or
// writes a file: the callers take the results and act on them.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kt42r {
class SaveFileDialog;
}

namespace kt42r::ui {

class ModalRunner;

// The nickname dialog: the caller puts the current name into
// Edit_nickname, runs it and reads the edit back when it ends with OK.
class TForm_nickname final : public QDialog {
public:
    static constexpr int RESULT_OK = 1;
    static constexpr int RESULT_CANCEL = 3;
    static constexpr int NICKNAME_MAX_LENGTH = 50;

    explicit TForm_nickname(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit_nickname;
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cancel
};

// The settings dialog works in place on two texts the caller owns and hands
// over before each run; it has no Cancel, so whatever it left in them when
// it closed (however it closed) is the caller's to take.
class TFormSetting final : public QDialog {
public:
    TFormSetting(TForm_nickname& nickname, SaveFileDialog& save_dialog, ModalRunner& modal,
                 QWidget* parent = nullptr);

    void set_machine_name_buffer(std::string& buffer) { machine_name_ = &buffer; }
    // Also shows the text, or "No Output" when it is empty; a path too long
    // for the label is shortened in the middle and whole in its tooltip.
    void set_output_buffer(std::string& buffer);

    void Button_changeMachineNameClick();
    // The save dialog opens in the folder of the current output file.
    void Button_selectOutputDirectoryClick();
    void Button_exitClick() { close(); }

    QPushButton* Button_changeMachineName;
    QPushButton* Button_selectOutputDirectory;
    QLabel* Label_outputDirectory;
    QPushButton* Button_exit;

private:
    void show_output(const std::string& text);

    TForm_nickname& nickname_;
    SaveFileDialog& save_dialog_;
    ModalRunner& modal_;
    std::string* machine_name_ = nullptr;
    std::string* output_ = nullptr;
};

}  // namespace kt42r::ui
