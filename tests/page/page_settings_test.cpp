// The page settings file: what is read back from which content, and the
// bytes written.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "page/page_settings.h"
#include "page_test_util.h"
#include "util/text.h"

namespace kt42r {
namespace {

using Widths = std::array<int, PAGE_WIDTH_TABLE_SIZE>;

// The defaults are whatever a default-constructed PageSettings holds, so these tests do not fix
// their values.
const Widths DEFAULT_WIDTHS = PageSettings{}.column_widths;

// Defaults with the leading entries replaced in order: widths({11, 22, 33}) changes entries 0 to 2
// only.
Widths widths(std::initializer_list<int> first)
{
    Widths w = DEFAULT_WIDTHS;
    std::size_t i = 0;
    for (int v : first)
        w[i++] = v;
    return w;
}

// A count line of 8 followed by eight widths, each line ending in a blank and LF.
const char* const EIGHT = "8 \n60 \n121 \n181 \n122 \n126 \n291 \n101 \n376 \n";

// taken is the parse result; the other fields are what the settings hold afterwards.
struct ParseCase {
    const char* name;
    std::string content;
    bool taken;
    int height;
    Widths widths;
    std::string output;
};

TEST(PageSettings, ReadBackFromContent)
{
    const Widths eight = widths({60, 121, 181, 122, 126, 291, 101, 376});
    // The ID must be the whole first word, after any leading blanks. Once taken, reading stops at
    // the first value that fails: fields read so far stay, the rest keep defaults, and the file
    // name is read only if every number before it was. A count above 20 or below 0 reads no
    // widths, so the next line is the file name. Blank lines between numbers are skipped; the file
    // name is trimmed of blanks and CRs and cut at 511 characters or a NUL.
    const ParseCase cases[] = {
        {"whole file, LF", std::string("QX01 \n280 \n") + EIGHT + "/srv/jobs/report.xml\n", true, 280,
         eight, "/srv/jobs/report.xml"},
        {"whole file, CR LF",
         to_crlf(std::string("QX01 \n280 \n") + EIGHT + "C:\\jobs\\report.xml\n"), true, 280, eight,
         "C:\\jobs\\report.xml"},
        {"another machine's file", std::string("QX02 \n280 \n") + EIGHT + "x.xml\n", false, 300,
         DEFAULT_WIDTHS, ""},
        {"an ID that only starts like ours", std::string("QX011 \n280 \n") + EIGHT, false, 300,
         DEFAULT_WIDTHS, ""},
        {"first word after blanks", std::string("  QX01 more words\n280 \n") + EIGHT + "a.xml\n", true,
         280, eight, "a.xml"},
        {"count 3", "QX01 \n280 \n3 \n11 \n22 \n33 \nr.xml\n", true, 280, widths({11, 22, 33}), "r.xml"},
        {"count above 20: the next line is the file", "QX01 \n280 \n25 \n60 \n61 \n", true, 280,
         DEFAULT_WIDTHS, "60"},
        {"blank lines between numbers", "QX01 \n\n280 \n\n3 \n\n11 \n22 \n33 \n\nr.xml\n", true, 280,
         widths({11, 22, 33}), "r.xml"},
        {"file name trimmed", "QX01 \n280 \n1 \n70 \n   /a b/c.xml   \r\n", true, 280, widths({70}),
         "/a b/c.xml"},
        {"file name with CR and blanks mixed at its end", "QX01 \n280 \n1 \n70 \nc.xml\r \r  \n", true,
         280, widths({70}), "c.xml"},
        {"no file name line", "QX01 \n280 \n1 \n70 \n", true, 280, widths({70}), ""},
        {"cut after the height", "QX01 \n280 \n", true, 280, DEFAULT_WIDTHS, ""},
        {"no number where one belongs", "QX01 \nabc \n3 \n", true, 300, DEFAULT_WIDTHS, ""},
        {"a width missing", "QX01 \n280 \n3 \n11 \nx.xml\n", true, 280, widths({11}), ""},
        {"number too big for an int", "QX01 \n99999999999 \n", true, 300, DEFAULT_WIDTHS, ""},
        {"negative count reads no widths", "QX01 \n280 \n-2 \nr.xml\n", true, 280, DEFAULT_WIDTHS,
         "r.xml"},
        {"file name cut at 511 characters",
         "QX01 \n280 \n0 \n" + std::string(600, 'a') + "\n", true, 280, DEFAULT_WIDTHS,
         std::string(511, 'a')},
        {"file name ends at a NUL", std::string("QX01 \n280 \n0 \nab\0cd\n", 20), true, 280,
         DEFAULT_WIDTHS, "ab"},
        {"empty", "", false, 300, DEFAULT_WIDTHS, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh default object per case, so fields the parse leaves alone show as defaults.
        PageSettings s;
        EXPECT_EQ(parse_page_settings(c.content, "QX01", s), c.taken);
        EXPECT_EQ(s.top_panel_height, c.height);
        EXPECT_EQ(s.column_widths, c.widths);
        EXPECT_EQ(s.output_file, c.output);
    }
}

TEST(PageSettings, FirstLineIsReadAsOneLineOf1023Characters)
{
    // Whatever follows the first 1023 characters is read as the numbers.
    PageSettings s;
    // 4 + 1019 = 1023 characters fill the first line's limit, so "280 " after them, on the same
    // text line, is read as the height.
    std::string content = "QX01" + std::string(1019, ' ') + "280 \n1 \n70 \nr.xml\n";
    EXPECT_TRUE(parse_page_settings(content, "QX01", s));
    EXPECT_EQ(s.top_panel_height, 280);
    EXPECT_EQ(s.column_widths[0], 70);
    EXPECT_EQ(s.output_file, "r.xml");
}

// Gives each test a temporary folder.
class PageSettingsFile : public test::TempDirTest {};

TEST_F(PageSettingsFile, WrittenWithCrLfAndReadBack)
{
    PageSettings s;
    s.top_panel_height = 280;
    s.column_widths = widths({60, 120, 180, 120, 125, 290, 100, 400});
    s.output_file = "C:\\jobs\\report.xml";
    const std::string file = page_settings_path(dir(), "QX01");
    // Written with CR LF line ends and compared with the golden file byte for byte.
    ASSERT_TRUE(write_page_settings(file, "QX01", s));
    EXPECT_EQ(test::read_bytes(file), test::read_bytes(test::golden_path("QX01.kt4r-2.par")));

    PageSettings back;
    ASSERT_TRUE(read_page_settings(file, "QX01", back));
    EXPECT_EQ(back.top_panel_height, 280);
    EXPECT_EQ(back.column_widths, s.column_widths);
    EXPECT_EQ(back.output_file, s.output_file);
}

TEST_F(PageSettingsFile, PathAndMissingFile)
{
    EXPECT_EQ(page_settings_path("DATABASE", "QX01"), "DATABASE/QX01.kt4r-2.par");
    // An ID from a device never leads out of the folder.
    EXPECT_EQ(page_settings_path("DATABASE", "../../etc/x"), "DATABASE/%2E%2E%2F.%2E%2Fetc%2Fx.kt4r-2.par");

    PageSettings s;
    s.top_panel_height = 123;
    // A missing file returns false and leaves the settings untouched: the height stays 123.
    EXPECT_FALSE(read_page_settings(path("none.par"), "QX01", s));
    EXPECT_EQ(s.top_panel_height, 123);
    // The folder does not exist, so the write fails.
    EXPECT_FALSE(write_page_settings(path("no/such/dir/x.par"), "QX01", s));
}

}  // namespace
}  // namespace kt42r
