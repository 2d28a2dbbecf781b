// Message boxes as the core sees them: one text, one caption, an OK
// button. The GUI shows a modal box (a nested event loop), the headless
// runner prints "CAPTION: TEXT" to standard error, tests record them.
#pragma once

#include <string>

namespace kt42r {

class Prompt {
public:
    virtual ~Prompt() = default;
    // Shows text with caption and returns when the user has answered OK.
    virtual void message_box(const std::string& text, const std::string& caption) = 0;
};

}  // namespace kt42r
