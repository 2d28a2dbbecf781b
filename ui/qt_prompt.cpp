/*
 * Qt versions of the prompt interfaces: each builds its box or dialog on the stack, runs it
 * modally with exec, and turns the outcome into a bool, a path or a result code.
 */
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

bool QtQuestion::ask(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Question, qs(caption), qs(text), QMessageBox::Yes | QMessageBox::No);
    // Enter picks No, and any result other than Yes returns false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtSaveFileDialog::execute(const SaveDialogRequest& request, std::string& path)
{
    // A folder that has gone since (a removed drive, a renamed share) opens
    // the working folder instead.
    QString folder = qs(request.folder);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::currentPath();
    QFileDialog dialog(nullptr, QString(), folder, qs(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(qs(request.default_extension));
    dialog.setSizeGripEnabled(true);
    // A cancelled dialog, or one with no selected file, returns false and leaves path unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // The first selected file, with native separators, is converted back to local 8-bit text.
    path = ss(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    return true;
}

int QtModalRunner::run_modal(QDialog& dialog)
{
    return dialog.exec();
}

}  // namespace kt42r::ui
