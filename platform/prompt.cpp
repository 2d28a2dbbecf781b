/*
 * Writes each StderrPrompt box to standard error in its chosen line form, counts it and returns at
 * once, as if OK were answered.
 */
#include "platform/prompt.h"

#include <cstdio>

namespace kt42r {

void StderrPrompt::message_box(const std::string& text, const std::string& caption)
{
    if (line_ == Line::CaptionAndText)
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
    ++shown_;
}

}  // namespace kt42r
