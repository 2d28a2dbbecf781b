/*
 * Checks the PDF text writer by reading its output back the way a PDF reader would. parse()
 * follows startxref to the cross-reference table, records each object's offset, and collects the
 * shown lines of every page's content stream. The tests then compare object offsets, page breaks
 * at fifty lines or at separators, escaping, the 511-byte line split, text-mode file reading, a
 * 200-page table and the fixed header, info, catalog and trailer bytes. fixed_time gives every
 * document the same creation date, so exact byte comparisons hold.
 */
#include "reports/pdf_writer.h"

#include "tests/fixtures/files.h"
#include "util/file_io.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kt42r {
namespace {

LocalTime fixed_time()
{
    LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 14;
    t.minute = 7;
    t.second = 9;
    return t;
}

std::string numbered_lines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += strprintf("line %d\r\n", i);
    return text;
}

// What a reader of the finished file sees: the cross-reference entries and,
// per page, the text lines of its content stream.
struct ParsedPdf {
    std::vector<std::size_t> xref;  // entry i = position of object i (0 unused)
    std::vector<std::vector<std::string>> pages;
};

ParsedPdf parse(const std::string& pdf)
{
    ParsedPdf out;
    // rfind takes the last startxref, and the offset number starts right after its 10 characters.
    const std::size_t sx = pdf.rfind("startxref\n");
    EXPECT_NE(sx, std::string::npos);
    const std::size_t xref = std::strtoul(pdf.c_str() + sx + 10, nullptr, 10);
    EXPECT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    std::size_t first = 0, count = 0;
    // Reads the subsection header, for example "0 15" for a one-page document, so count is the
    // number of entries including the free entry 0.
    std::sscanf(pdf.c_str() + xref + 5, "%zu %zu", &first, &count);
    // Each entry is 20 bytes, so entry i's offset starts at row + 20 * i, and the trailer must
    // start right after the last entry.
    std::size_t row = pdf.find("0000000000 65535 f \n", xref);
    EXPECT_NE(row, std::string::npos);
    out.xref.push_back(0);
    for (std::size_t i = 1; i < count; ++i)
        out.xref.push_back(std::strtoul(pdf.c_str() + row + 20 * i, nullptr, 10));
    EXPECT_EQ(pdf.compare(row + 20 * count, 8, "trailer\n"), 0);

    // Pages are objects 12, 15, ...; their streams are the next objects.
    for (std::size_t obj = 13; obj + 1 < count; obj += 3) {
        // Each page takes three objects: the page, its stream and the stream's length object. With
        // count 15, only object 13 is read, because for the next step 16 + 1 is not below 15.
        std::size_t start = pdf.find("stream\n", out.xref[obj]) + 7;
        std::size_t end = pdf.find("endstream", start);
        // The declared length is the number on the line after object obj + 1's "N 0 obj" line, and
        // it must equal the bytes between "stream\n" and "endstream".
        std::size_t declared = std::strtoul(pdf.c_str() + pdf.find('\n', out.xref[obj + 1]) + 1,
                                            nullptr, 10);
        EXPECT_EQ(end - start, declared) << "stream of object " << obj;
        std::vector<std::string> lines;
        // A shown line is the string between "T* (" and ") Tj\n", kept escaped as the writer wrote
        // it.
        for (std::size_t p = pdf.find("T* (", start); p < end; p = pdf.find("T* (", p + 1)) {
            std::size_t close = pdf.find(") Tj\n", p);
            lines.push_back(pdf.substr(p + 4, close - p - 4));
        }
        out.pages.push_back(lines);
    }
    return out;
}

TEST(PdfWriter, EveryCrossReferencePointsAtItsObjectNumber)
{
    for (int lines : {0, 49, 50, 51, 120}) {
        const std::string pdf = pdf_from_text(numbered_lines(lines), fixed_time());
        ParsedPdf parsed = parse(pdf);
        const std::size_t pages = parsed.pages.size();
        // Objects 0 to 11 are fixed and each page adds three, so 0 lines (one page) gives 15
        // entries and 120 lines (three pages) gives 21.
        ASSERT_EQ(parsed.xref.size(), 12 + 3 * pages) << lines;
        for (std::size_t obj = 1; obj < parsed.xref.size(); ++obj)
            EXPECT_EQ(pdf.substr(parsed.xref[obj], std::to_string(obj).size() + 6),
                      std::to_string(obj) + " 0 obj")
                << "object " << obj << " with " << lines << " lines";
        EXPECT_NE(pdf.find(strprintf("/Count %zu ", pages)), std::string::npos);
    }
}

TEST(PdfWriter, PagesOfFiftyLinesAndTheEndOfTextLine)
{
    struct Case {
        int lines;
        std::vector<std::size_t> per_page;  // text lines shown on each page
    };
    // A page shows at most 50 lines, and one empty line always ends the text, so 49 lines plus
    // that line fill exactly one page.
    const Case cases[] = {
        {0, {1}},                // one empty line
        {120, {50, 50, 21}},     // 20 lines plus the end-of-text line
        {100, {50, 50, 1}},      // the end is only found on a third page
        {49, {50}},
    };
    for (const auto& c : cases) {
        ParsedPdf parsed = parse(pdf_from_text(numbered_lines(c.lines), fixed_time()));
        std::vector<std::size_t> per_page;
        for (const auto& page : parsed.pages)
            per_page.push_back(page.size());
        EXPECT_EQ(per_page, c.per_page) << c.lines << " lines";
        EXPECT_EQ(parsed.pages.back().back(), "");
    }
    ParsedPdf parsed = parse(pdf_from_text(numbered_lines(120), fixed_time()));
    EXPECT_EQ(parsed.pages[1][0], "line 51\r\n");
    EXPECT_EQ(parsed.pages[2][19], "line 120\r\n");
}

TEST(PdfWriter, FromTheSecondSeparatorOnEachSeparatorEndsAPage)
{
    const std::string sep = std::string(155, '=') + "\r\n";
    // The first separator stays on page 1 after the header, and the second and third each end
    // their page. The trailing blank line and the end line then make up page 3.
    std::string text = "header\r\n" + sep + "job 1\r\n" + sep + "\r\n" + "job 2\r\n" + sep + "\r\n";
    ParsedPdf parsed = parse(pdf_from_text(text, fixed_time()));
    ASSERT_EQ(parsed.pages.size(), 3u);
    EXPECT_EQ(parsed.pages[0], (std::vector<std::string>{"header\r\n", sep, "job 1\r\n", sep}));
    EXPECT_EQ(parsed.pages[1], (std::vector<std::string>{"\r\n", "job 2\r\n", sep}));
    EXPECT_EQ(parsed.pages[2], (std::vector<std::string>{"\r\n", ""}));

    // Nine '=' are not a separator.
    parsed = parse(pdf_from_text("=========\r\n==========x\r\n=========\r\n", fixed_time()));
    EXPECT_EQ(parsed.pages.size(), 1u);
}

TEST(PdfWriter, LinesAreEscapedAndLongLinesSplitAt511Bytes)
{
    // '(', ')' and '\' each gain a backslash. A last line without CR LF is shown as it stands,
    // followed by the empty end line.
    ParsedPdf parsed = parse(pdf_from_text("a (b) \\c\r\nno end", fixed_time()));
    ASSERT_EQ(parsed.pages.size(), 1u);
    EXPECT_EQ(parsed.pages[0],
              (std::vector<std::string>{"a \\(b\\) \\\\c\r\n", "no end", ""}));

    // The 600 bytes split into 511 and the remaining 89 with the CR LF, and the end line follows,
    // giving three lines.
    parsed = parse(pdf_from_text(std::string(600, 'x') + "\r\n", fixed_time()));
    ASSERT_EQ(parsed.pages[0].size(), 3u);
    EXPECT_EQ(parsed.pages[0][0], std::string(511, 'x'));
    EXPECT_EQ(parsed.pages[0][1], std::string(89, 'x') + "\r\n");
}

// text_to_pdf reads its file in text mode: each CR LF stored there is an
// LF of the text, so a text written in text mode comes back byte for byte.
TEST(PdfWriter, TextFileIsReadInTextMode)
{
    const std::string dir = test::make_temp_dir("pdf");
    ASSERT_FALSE(dir.empty());
    const std::string text = join_path(dir, "t.txt");
    const std::string pdf = join_path(dir, "t.pdf");
    // Read back, "a\r\r\n" gives "a\r\n" and "b\r\n" gives "b\n". The lone CR before d does not
    // end a line.
    const std::string stored = "a\r\r\nb\r\n(c)\rd\n";
    ASSERT_TRUE(write_file_atomic(text, stored.data(), stored.size()));
    ManualClock clock;
    ASSERT_TRUE(text_to_pdf(text, pdf, clock));
    ParsedPdf parsed = parse(test::read_text(pdf));
    ASSERT_EQ(parsed.pages.size(), 1u);
    EXPECT_EQ(parsed.pages[0], (std::vector<std::string>{"a\r\n", "b\n", "\\(c\\)\rd\n", ""}));
    std::filesystem::remove_all(dir);
}

TEST(PdfWriter, MoreThan166PagesGrowTheOffsetTable)
{
    // 9999 lines fill 199 pages of 50 and leave 49 lines plus the end line for page 200. The table
    // then has 12 + 600 = 612 entries, and the last object is 611.
    const std::string pdf = pdf_from_text(numbered_lines(200 * 50 - 1), fixed_time());
    ParsedPdf parsed = parse(pdf);
    ASSERT_EQ(parsed.pages.size(), 200u);
    EXPECT_EQ(parsed.xref.size(), 12u + 3 * 200);
    const std::size_t last = parsed.xref.size() - 1;
    // "611 0 obj\n" is exactly 10 characters, so this compares the whole object line at the last
    // offset.
    EXPECT_EQ(pdf.substr(parsed.xref[last], 10), std::to_string(last) + " 0 obj\n");
    EXPECT_EQ(parsed.pages[199].back(), "");
}

TEST(PdfWriter, FixedPartsAndCreationDate)
{
    const std::string pdf = pdf_from_text("", fixed_time());
    // The first 15 bytes are the version line followed by a second comment line of four bytes.
    EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.2\n%\xE2\xE3\xCF\xD3\n");
    // The date digits trace from fixed_time: 2024, 03, 05, 14, 07, 09.
    EXPECT_NE(pdf.find("3 0 obj\n  <<\n  /CreationDate (D:20240305140709+01'00')\n"
                       "  /Producer (HDD Duplicator)\n  /Title (HDD Duplicator Log Infomation)\n"
                       "  >>\nendobj\n"),
              std::string::npos);
    // An empty text still gets one page whose stream shows a single empty line with font F1 at
    // size 9 and leading 11.
    EXPECT_NE(pdf.find("stream\nBT\n/F1 9 Tf\n1 0 0 1 30 600 Tm\n11 TL\nT* () Tj\nET\nendstream\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("9 0 obj<< /Type /Catalog /Pages 10 0 R >>endobj\n10 0 obj<< /Type/Pages"
                       "/Count 1 /MediaBox [ 0 0 900 637 ] /Kids [ 12 0 R ] >>endobj\nxref\n0 15\n"),
              std::string::npos);
    // The number after startxref must equal the position of the first "xref\n" in the file.
    EXPECT_TRUE(pdf.ends_with("trailer\n<<\n  /Size 15\n  /Root 9 0 R\n  /Info 3 0 R\n>>\n"
                              "startxref\n" +
                              std::to_string(pdf.find("xref\n")) + "\n%%EOF\n"));
}

}  // namespace
}  // namespace kt42r
