#include "ui/setting_dialogs.h"

#include "reports/logdata_window.h"
#include "ui/form_fonts.h"
#include "ui/qt_prompt.h"
#include "ui/qt_text.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kt42r::ui {

namespace {

// A font given by its pixel height, as the form resources give them; where
// the family is missing a stand-in is taken (form_fonts.h).
QFont pixel_font(const char* family, int pixel_height)
{
    QFont font = form_font(family);
    font.setPixelSize(pixel_height);
    return font;
}

}  // namespace

TForm_nickname::TForm_nickname(QWidget* parent)
    : QDialog(parent),
      Label1(new QLabel(QStringLiteral("Change Machine Name"), this)),
      Edit_nickname(new QLineEdit(this)),
      Button1(new QPushButton(QStringLiteral("OK"), this)),
      Button2(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Nickname"));
    setFont(pixel_font("Book Antiqua", 16));
    setFixedSize(560, 300);
    Label1->move(48, 32);
    Label1->adjustSize();
    Edit_nickname->setGeometry(48, 56, 433, 28);
    Edit_nickname->setMaxLength(NICKNAME_MAX_LENGTH);
    Button1->setGeometry(184, 176, 121, 41);
    Button1->setDefault(true);
    Button2->setGeometry(360, 176, 121, 41);
    for (QPushButton* b : {Button1, Button2})
        fit_caption(*b);

    connect(Button1, &QPushButton::clicked, this, [this] { done(RESULT_OK); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(RESULT_CANCEL); });
}

TFormSetting::TFormSetting(TForm_nickname& nickname, SaveFileDialog& save_dialog,
                           ModalRunner& modal, QWidget* parent)
    : QDialog(parent),
      Button_changeMachineName(new QPushButton(QStringLiteral("Change Machine Name"), this)),
      Button_selectOutputDirectory(new QPushButton(QStringLiteral("Select Output Directory"), this)),
      Label_outputDirectory(new QLabel(this)),
      Button_exit(new QPushButton(QStringLiteral("Exit"), this)),
      nickname_(nickname),
      save_dialog_(save_dialog),
      modal_(modal)
{
    setWindowTitle(QStringLiteral("Setting"));
    setFont(pixel_font("Baskerville Old Face", 19));
    setFixedSize(624, 286);
    Button_changeMachineName->setGeometry(32, 32, 225, 41);
    Button_selectOutputDirectory->setGeometry(32, 104, 225, 41);
    // As wide as the dialog leaves, with the left margin on the right too:
    // a longer path is shortened in the middle (show_output).
    Label_outputDirectory->setGeometry(32, 152, width() - 2 * 32,
                                       Label_outputDirectory->fontMetrics().height());
    Button_exit->setGeometry(448, 192, 113, 41);
    for (QPushButton* b : {Button_changeMachineName, Button_selectOutputDirectory, Button_exit})
        fit_caption(*b);

    connect(Button_changeMachineName, &QPushButton::clicked, this,
            &TFormSetting::Button_changeMachineNameClick);
    connect(Button_selectOutputDirectory, &QPushButton::clicked, this,
            &TFormSetting::Button_selectOutputDirectoryClick);
    connect(Button_exit, &QPushButton::clicked, this, &TFormSetting::Button_exitClick);
}

void TFormSetting::set_output_buffer(std::string& buffer)
{
    output_ = &buffer;
    show_output(buffer);
}

void TFormSetting::show_output(const std::string& text)
{
    // The file name is what the operator looks for: a path too long for
    // the label loses its middle, and the tooltip holds it whole.
    const QString path = qs(text);
    QLabel* label = Label_outputDirectory;
    label->setText(text.empty() ? QStringLiteral("No Output")
                                : label->fontMetrics().elidedText(path, Qt::ElideMiddle,
                                                                  label->contentsRect().width()));
    label->setToolTip(path);
}

void TFormSetting::Button_changeMachineNameClick()
{
    if (!machine_name_)
        return;
    nickname_.Edit_nickname->setText(qs(*machine_name_));
    if (modal_.run_modal(nickname_) == TForm_nickname::RESULT_OK)
        *machine_name_ = ss(nickname_.Edit_nickname->text());
}

void TFormSetting::Button_selectOutputDirectoryClick()
{
    SaveDialogRequest request{"xml", "XML files (*.xml)"};
    // The dialog opens where the current job report file is.
    if (output_ && !output_->empty())
        request.folder = ss(QDir::toNativeSeparators(QFileInfo(qs(*output_)).absolutePath()));
    std::string path;
    if (!save_dialog_.execute(request, path))
        return;
    show_output(path);
    if (output_)
        *output_ = path;
}

}  // namespace kt42r::ui
