#include "util/bytes.h"
#include "util/clock.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// The file-name form of a Machine ID: ordinary IDs unchanged, everything
// else escaped so that the name stays in its folder and no two IDs share it.
TEST(Text, SafeFileName)
{
    struct Case {
        std::string id;
        const char* safe;
    };
    const Case cases[] = {
        {"QX01", "QX01"},
        {"A-B_c 9", "A-B_c 9"},
        {"v1.2", "v1.2"},
        {"../etc", "%2E%2E%2Fetc"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"a..b", "a.%2Eb"},
        {"", "%00"},
        {"x:y*z?\"<>|", "x%3Ay%2Az%3F%22%3C%3E%7C"},
        {"ab\x01", "ab%01"},
        {"QX/1", "QX%2F1"},
        {"QX%2F1", "QX%252F1"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"CON", "%43ON"},
        {"nul.x", "%6Eul.x"},
        {"com7", "%63om7"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_file_name(c.id), c.safe) << c.id;
}

// Every byte value alone and in pairs: the forms differ pairwise, use only
// bytes a file name can hold, never climb out of a folder, and unescape to
// the ID.
TEST(Text, SafeFileNameIsInjectiveAndReversible)
{
    std::vector<std::string> ids{"", "QX_1", "QX/1", "QX%2F1", "QX%1", "CON", "%43ON", "..", "%2E."};
    for (int a = 1; a < 256; ++a) {
        ids.emplace_back(1, static_cast<char>(a));
        for (int b : {int{'.'}, int{'%'}, int{'/'}, int{'A'}, 0xFF})
            ids.push_back(std::string(1, static_cast<char>(a)) + static_cast<char>(b));
    }
    auto unescape = [](const std::string& name) {
        std::string out;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] != '%') {
                out.push_back(name[i]);
                continue;
            }
            out.push_back(static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        }
        return out;
    };
    std::map<std::string, std::string> owner;
    for (const std::string& id : ids) {
        const std::string name = safe_file_name(id);
        auto [it, fresh] = owner.emplace(name, id);
        EXPECT_TRUE(fresh || it->second == id) << "'" << id << "' and '" << it->second << "' share " << name;
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_NE(name.front(), '.') << name;
        for (char c : name)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_. %", c)) << name;
        if (!id.empty()) {
            EXPECT_EQ(unescape(name), id) << name;
        }
    }
}

TEST(Text, SameFileNameIgnoresLetterCase)
{
    EXPECT_TRUE(same_file_name("QX01", "qx01"));
    EXPECT_TRUE(same_file_name("QX/1", "qx/1"));
    EXPECT_FALSE(same_file_name("QX/1", "QX_1"));
    EXPECT_FALSE(same_file_name("QX01", "QX02"));
}

TEST(Text, CrLf)
{
    EXPECT_EQ(to_crlf("a\nb\r\nc\n"), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(strip_line_end("x\r\n"), "x");
    EXPECT_EQ(strip_line_end("x\n"), "x");
}

// A text-mode write and read together give back every byte, whatever line
// ends the text holds; the write alone gives each LF its own CR.
TEST(Text, TextModeWriteAndReadAreExact)
{
    struct Case {
        std::string text;
        std::string stored;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\r\nb"},
        {"date 2024\n\r\n\r\n", "date 2024\r\n\r\r\n\r\r\n"},
        {"\r", "\r"},
        {"\n\r", "\r\n\r"},
        {"\r\r\n\n", "\r\r\r\n\r\n"},
        {"x\r", "x\r"},
    };
    for (const auto& c : cases) {
        std::string stored = "kept:";
        append_text_mode(stored, c.text);
        EXPECT_EQ(stored, "kept:" + c.stored);
        std::string back = c.stored;
        back.resize(undo_text_mode(back.data(), back.size()));
        EXPECT_EQ(back, c.text);
    }
    // A text read in text mode that was not written so: bare LF and lone
    // CR stay, CR LF becomes LF.
    std::string read = "a\nb\rc\r\n";
    read.resize(undo_text_mode(read.data(), read.size()));
    EXPECT_EQ(read, "a\nb\rc\n");
}

TEST(Clock, CivilRoundTripAndAsctime)
{
    ManualClock clock;
    clock.set_local_time(2023, 12, 31, 23, 59, 44);
    clock.advance(16'000);
    LocalTime t = clock.local_time();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(asctime_text(t), "Mon Jan  1 00:00:00 2024\n");
}

TEST(Bytes, CursorStopsAtEnd)
{
    const std::uint8_t data[] = {0x12, 0x34, 0x56};
    ByteCursor c(data);
    EXPECT_EQ(c.u16_be(), 0x1234);
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.u16_be(), 0);
    EXPECT_FALSE(c.ok());
}

// Fields at named offsets: at() moves anywhere inside the range, span()
// hands out a sub-range; either past the end gives nothing and marks the
// cursor bad for good.
TEST(Bytes, CursorAtOffsetsAndSpans)
{
    const std::uint8_t data[] = {0x10, 0x20, 0x30, 0x40, 0x50};
    ByteCursor c(data);
    EXPECT_EQ(c.at(3).u16_be(), 0x4050);
    EXPECT_EQ(c.at(1).u8(), 0x20);
    const std::span<const std::uint8_t> s = c.at(2).span(3);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], 0x30);
    EXPECT_EQ(s.data(), data + 2);
    EXPECT_TRUE(c.at(5).span(0).empty());
    EXPECT_TRUE(c.ok());

    ByteCursor past(data);
    EXPECT_TRUE(past.at(4).span(2).empty());
    EXPECT_FALSE(past.ok());
    EXPECT_EQ(past.at(0).u8(), 0);  // bad stays bad

    ByteCursor beyond(data);
    EXPECT_EQ(beyond.at(6).u8(), 0);
    EXPECT_FALSE(beyond.ok());
}

}  // namespace
}  // namespace kt42r
