// The desktop's message boxes, save dialog and modal runs. Each is an
// interface so that tests answer them without leaving a nested event loop
// waiting for a person.
#pragma once

#include "platform/prompt.h"
#include "reports/logdata_window.h"

class QDialog;

namespace kt42r::ui {

// A modal box without owner window: the caption, the text, one OK button.
class QtPrompt final : public Prompt {
public:
    void message_box(const std::string& text, const std::string& caption) override;
};

// QFileDialog in save mode, opening in the request's folder (else the
// process's current folder); it asks before overwriting and takes only
// existing folders.
class QtSaveFileDialog final : public SaveFileDialog {
public:
    bool execute(const SaveDialogRequest& request, std::string& path) override;
};

// A question with Yes and No buttons; true when the answer is Yes.
class Question {
public:
    virtual ~Question() = default;
    virtual bool ask(const std::string& text, const std::string& caption) = 0;
};

// A modal box whose default answer is No.
class QtQuestion final : public Question {
public:
    bool ask(const std::string& text, const std::string& caption) override;
};

// Shows a dialog modally and returns its result code.
class ModalRunner {
public:
    virtual ~ModalRunner() = default;
    virtual int run_modal(QDialog& dialog) = 0;
};

class QtModalRunner final : public ModalRunner {
public:
    int run_modal(QDialog& dialog) override;
};

}  // namespace kt42r::ui
