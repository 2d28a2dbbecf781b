// Message boxes as the core sees them: one text, one caption, an OK
// button. The GUI shows a modal box (a nested event loop), programs without
// a window print them to standard error (StderrPrompt), tests record them.
#pragma once

#include <string>

namespace kt42r {

class Prompt {
public:
    virtual ~Prompt() = default;
    // Shows text with caption and returns when the user has answered OK.
    virtual void message_box(const std::string& text, const std::string& caption) = 0;
};

// Prints each box as one line on standard error and answers OK at once:
// "CAPTION: TEXT" (the headless monitor), or the text alone (the report
// tool, whose boxes are all errors). Counts the boxes shown.
class StderrPrompt final : public Prompt {
public:
    enum class Line { CaptionAndText, TextOnly };

    explicit StderrPrompt(Line line = Line::CaptionAndText) : line_(line) {}
    void message_box(const std::string& text, const std::string& caption) override;
    int shown() const { return shown_; }

private:
    Line line_;
    int shown_ = 0;
};

}  // namespace kt42r
