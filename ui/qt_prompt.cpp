#include "ui/qt_prompt.h"

#include "ui/qt_text.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace kt42r::ui {

void QtPrompt::message_box(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::NoIcon, qs(caption), qs(text), QMessageBox::Ok);
    box.exec();
}

bool QtSaveFileDialog::execute(const SaveDialogRequest& request, std::string& path)
{
    QFileDialog dialog(nullptr, QString(), QDir::currentPath(), qs(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(qs(request.default_extension));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = ss(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    return true;
}

int QtModalRunner::run_modal(QDialog& dialog)
{
    return dialog.exec();
}

}  // namespace kt42r::ui
