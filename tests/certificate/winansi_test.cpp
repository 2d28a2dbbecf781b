#include "certificate/certificate_pdf.h"

#include <gtest/gtest.h>

namespace kt42r {
namespace {

// Settings are UTF-8; the embedded fonts are set in Windows-1252. What it
// can show keeps its letter, anything else (and broken UTF-8) becomes '?'.
TEST(WinAnsi, FromUtf8)
{
    const struct {
        const char* utf8;
        const char* shown;
    } cases[] = {
        {"ACME Recycling", "ACME Recycling"},
        {"M\xC3\xBCller & S\xC3\xB6hne", "M\xFCller & S\xF6hne"},
        {"\xE2\x82\xAC 5 \xE2\x80\x94 \xE2\x80\x9Cok\xE2\x80\x9D", "\x80 5 \x97 \x93ok\x94"},
        {"\xC5\x92uvre \xC5\xB8", "\x8Cuvre \x9F"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},          // not in the code page
        {"a\xFF" "b\xC3", "a?b?"},                  // not UTF-8
        {"\xC0\xAF\xED\xA0\x80", "?????"},          // overlong, surrogate
        {"tab\there\x01", "tab?here?"},             // control characters
        {"\xC2\x81", "?"},                          // C1 control
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_winansi(c.utf8), c.shown) << c.utf8;
}

}  // namespace
}  // namespace kt42r
