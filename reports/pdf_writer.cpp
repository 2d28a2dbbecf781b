/*
 * Turns plain text into an uncompressed PDF 1.2 file, one object at a time. build_pdf writes
 * objects 1 to 8 and the resources object 11, then one page per call to put_page until LineReader
 * runs out of text, then the catalog, the page tree, the cross-reference table and the trailer.
 * PdfBuilder collects the bytes and keeps each object's byte position by its number; with a sink
 * it hands out full pieces as it goes, and positions still count from the start of the file.
 * pdf_from_text keeps the whole PDF in memory, write_pdf_from_text streams it to a sink, and
 * text_to_pdf reads a text-mode file and writes the PDF to disk.
 */
#include "reports/pdf_writer.h"

#include "util/append.h"
#include "util/file_io.h"
#include "util/text.h"

#include <cstdio>
#include <vector>

namespace kt42r {

namespace {

constexpr int kLinesPerPage = 50;
constexpr std::size_t kMaxLine = 511;  // what fgets reads into 512 bytes
// Objects 1 to 11 are fixed, so page p takes the numbers 12+3p, 13+3p and 14+3p; page 2, for
// example, uses 18, 19 and 20.
constexpr int kFirstPageObject = 12;

const char* const kFixedObjects[] = {
    "1 0 obj\n  <<\n  /Type /Annot\n  /Subtype /Link\n  /Rect [ 0 0 0 0 ]\n  /Border [ 0 0 0 ]\n"
    "  /A\n    <<\n    /S /URI\n    /URI (https://kt42r.example.org/)\n    >>\n  >>\nendobj\n",
    "2 0 obj\n  <<\n  /Type /Annot\n  /Subtype /Link\n  /Rect [ 0 0 0 0 ]\n  /Border [ 0 0 0 ]\n"
    "  /A\n    <<\n    /S /URI\n    /URI (https://kt42r.example.org/support/)\n    >>\n  >>\n"
    "endobj\n",
    nullptr,  // 3: document information, built with the date
    "4 0 obj\n  <<\n  /Type /Encoding\n  /Differences [ 0 /.notdef ]\n  >>\nendobj\n",
    "5 0 obj\n  <<\n  /Type /Font\n  /Subtype /Type1\n  /Name /F1\n  /Encoding 4 0 R\n"
    "  /BaseFont /Courier\n  >>\nendobj\n",
    "6 0 obj\n  <<\n  /BaseFont /MingStd\n  /Type /Font\n  /Subtype /Type0\n  /Name /F2\n"
    "  /Encoding /ETen-B5-H\n  /DescendantFonts [ 7 0 R ]\n  >>\nendobj\n",
    "7 0 obj\n  <<\n  /BaseFont /MingStd\n  /Type /Font\n  /Subtype /CIDFontType2\n"
    "  /FontDescriptor 8 0 R\n  /CIDSystemInfo\n    <<\n    /Registry (Adobe)\n"
    "    /Ordering (CNS1)\n    /Supplement 0\n    >>\n  /DW 1000\n  /W [ 13000 14000 500 ]\n"
    "  >>\nendobj\n",
    "8 0 obj\n  <<\n  /FontName /MingStd\n  /Type /FontDescriptor\n"
    "  /FontBBox [ 0 -99 500 401 ]\n  >>\nendobj\n",
};

const char* const kResources =
    "11 0 obj\n  <<\n  /Font\n    <<\n    /F1 5 0 R\n    /F2 6 0 R\n    >>\n"
    "  /ProcSet [ /PDF /Text ]\n  /XObject\n    <<\n    >>\n  >>\nendobj\n";

// Hands out the text line by line as fgets would: up to and including the
// next LF, at most kMaxLine bytes; false at the end of the text.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool next(std::string_view& line)
    {
        if (pos_ >= text_.size())
            return false;
        // A line longer than the limit is cut: a 600-byte line with no LF comes out as 511 bytes,
        // then 89.
        std::size_t limit = std::min(text_.size() - pos_, kMaxLine);
        std::size_t lf = text_.substr(pos_, limit).find('\n');
        // The LF stays at the end of the line, so the PDF string keeps the line end.
        std::size_t len = lf == std::string_view::npos ? limit : lf + 1;
        line = text_.substr(pos_, len);
        pos_ += len;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The PDF being built, with the position of every object by its number.
// With a sink, the bytes go out whenever a piece is full; positions count
// from the start of the file either way.
class PdfBuilder {
public:
    explicit PdfBuilder(const PdfSink* sink = nullptr) : sink_(sink) {}
    void put(std::string_view bytes) { out_.append(bytes); }
    std::string& out() { return out_; }
    void begin_object(int number)
    {
        // The vector index is the object number; numbers not yet begun hold 0.
        if (offsets_.size() <= static_cast<std::size_t>(number))
            offsets_.resize(static_cast<std::size_t>(number) + 1, 0);
        offsets_[static_cast<std::size_t>(number)] = size();
    }
    // Bytes already handed to the sink are counted, so positions stay relative to the start of the
    // file after a flush.
    std::size_t size() const { return handed_out_ + out_.size(); }
    const std::vector<std::size_t>& offsets() const { return offsets_; }
    std::string take() { return std::move(out_); }
    // Hands the bytes to the sink once a piece is full (or at the end).
    bool flush(bool end = false)
    {
        // Without a sink the bytes only accumulate in out_. Once the sink fails, ok_ stays false
        // and every later flush does nothing.
        if (!sink_ || !ok_ || (!end && out_.size() < kPiece))
            return ok_;
        ok_ = (*sink_)(out_);
        handed_out_ += out_.size();
        out_.clear();
        return ok_;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    const PdfSink* sink_;
    bool ok_ = true;
    std::size_t handed_out_ = 0;
    std::string out_;
    std::vector<std::size_t> offsets_;  // grows with the pages: no page limit
};

void put_literal_line(PdfBuilder& pdf, std::string_view line)
{
    std::string& out = pdf.out();
    // T* moves down one leading (11 points) before the string is shown, so the first line sits 11
    // points below the Tm origin.
    out += "T* (";
    // Most lines have nothing to escape; three memchr scans tell.
    if (line.find('\\') == std::string_view::npos && line.find('(') == std::string_view::npos &&
        line.find(')') == std::string_view::npos) {
        out += line;
    } else {
        // Backslash and both parentheses are escaped, so "a(b" becomes "a\(b" and cannot end the
        // literal string early.
        for (char c : line) {
            if (c == '\\' || c == '(' || c == ')')
                out.push_back('\\');
            out.push_back(c);
        }
    }
    out += ") Tj\n";
}

bool is_separator(std::string_view line)
{
    return line.size() >= 10 && line.substr(0, 10) == "==========";
}

// "<number> 0 obj\n"
void put_object_head(PdfBuilder& pdf, int number)
{
    pdf.begin_object(number);
    append_int(pdf.out(), number);
    pdf.put(" 0 obj\n");
}

// Writes one page and its stream; returns false once the text has ended.
bool put_page(PdfBuilder& pdf, int page_object, LineReader& reader, int& separators)
{
    put_object_head(pdf, page_object);
    pdf.put("  <<\n  /Type /Page\n  /Parent 10 0 R\n  /Resources 11 0 R\n  /Contents ");
    append_int(pdf.out(), page_object + 1);
    pdf.put(" 0 R\n  /Rotate 0\n  >>\nendobj\n");
    put_object_head(pdf, page_object + 1);
    // The length is an indirect object written after the stream, because it is only known once the
    // lines are in.
    pdf.put("  <<\n  /Length ");
    append_int(pdf.out(), page_object + 2);
    pdf.put(" 0 R\n  >>\nstream\n");
    // The stream length counts from just after "stream\n" up to and including "ET\n", but not
    // "endstream".
    const std::size_t stream_start = pdf.size();
    pdf.put("BT\n/F1 9 Tf\n1 0 0 1 30 600 Tm\n11 TL\n");

    bool more = true;
    for (int lines = 0; lines < kLinesPerPage; ++lines) {
        std::string_view line;
        // At the end of the text the page still gets one empty line and is finished. Empty text
        // gives one page, and text of exactly 50 lines gives a second page holding only the empty
        // line.
        if (!reader.next(line)) {
            put_literal_line(pdf, {});
            more = false;
            break;
        }
        put_literal_line(pdf, line);
        // The count is shared across pages. The first separator does not end the page; the second
        // and each one after it ends the page right after that line.
        if (is_separator(line) && ++separators >= 2)
            break;
    }
    pdf.put("ET\n");
    const std::size_t stream_length = pdf.size() - stream_start;
    pdf.put("endstream\nendobj\n");
    put_object_head(pdf, page_object + 2);
    append_uint(pdf.out(), stream_length);
    pdf.put("\nendobj\n");
    return more;
}

bool build_pdf(PdfBuilder& pdf, std::string_view text, const LocalTime& now)
{
    pdf.put("%PDF-1.2\n%\xE2\xE3\xCF\xD3\n");
    // Object 3 is built from now, and the others come from kFixedObjects, indexed by number minus
    // one.
    for (int number = 1; number <= 8; ++number) {
        pdf.begin_object(number);
        if (number == 3)
            pdf.put(strprintf("3 0 obj\n  <<\n  /CreationDate (D:%04d%02d%02d%02d%02d%02d+01'00')\n"
                              "  /Producer (%s)\n  /Title (%s)\n  >>\nendobj\n",
                              now.year, now.month, now.day, now.hour, now.minute, now.second,
                              "HDD Duplicator", "HDD Duplicator Log Infomation"));
        else
            pdf.put(kFixedObjects[number - 1]);
    }
    pdf.begin_object(11);
    pdf.put(kResources);

    LineReader reader(text);
    int separators = 0;
    int pages = 0;
    // The post-increment gives this call the old page index, so the first page is object 12. After
    // the loop, pages counts every call, including the last one.
    while (put_page(pdf, kFirstPageObject + 3 * pages++, reader, separators)) {
        // Flushing once per page keeps at most about one piece plus one page in memory. The last
        // page goes out with a later flush.
        if (!pdf.flush())
            return false;
    }

    // The catalog and the page tree come after the pages because the page count and the Kids list
    // are known only then.
    pdf.begin_object(9);
    pdf.put("9 0 obj<< /Type /Catalog /Pages 10 0 R >>endobj\n");
    pdf.begin_object(10);
    pdf.put(strprintf("10 0 obj<< /Type/Pages/Count %d /MediaBox [ 0 0 900 637 ] /Kids [ ", pages));
    for (int p = 0; p < pages; ++p) {
        append_int(pdf.out(), kFirstPageObject + 3 * p);
        pdf.put(" 0 R ");
    }
    pdf.put("] >>endobj\n");
    if (!pdf.flush())
        return false;

    // This is taken after the flush, so it is the table's absolute position that startxref names.
    const std::size_t xref = pdf.size();
    const std::vector<std::size_t> offsets = pdf.offsets();
    // The numbers 1 to 11 and every page's three numbers are all begun, so the table has no gaps.
    const std::size_t entries = offsets.size();  // highest object number + 1
    pdf.put(strprintf("xref\n%d %zu\n0000000000 65535 f \n", 0, entries));
    for (std::size_t number = 1; number < entries; ++number) {
        append_uint(pdf.out(), offsets[number], 10, true);
        pdf.put(" 00000 n \n");
        // A big table is handed out in pieces as it grows.
        if (!pdf.flush())
            return false;
    }
    pdf.put(strprintf("trailer\n<<\n  /Size %zu\n  /Root 9 0 R\n  /Info 3 0 R\n>>\nstartxref\n%zu\n"
                      "%%%%EOF\n",
                      entries, xref));
    // With end set, whatever is left goes to the sink, even if it is less than a piece.
    return pdf.flush(true);
}

}  // namespace

std::string pdf_from_text(std::string_view text, const LocalTime& now)
{
    PdfBuilder pdf;
    // Without a sink, flush never fails and nothing leaves out_, so take returns the whole file.
    build_pdf(pdf, text, now);
    return pdf.take();
}

bool write_pdf_from_text(std::string_view text, const LocalTime& now, const PdfSink& sink)
{
    PdfBuilder pdf(&sink);
    return build_pdf(pdf, text, now);
}

bool text_to_pdf(const std::string& text_path, const std::string& pdf_path, Clock& clock)
{
    std::vector<std::uint8_t> text;
    if (!read_whole_file(text_path, text))
        return false;
    // Read in text mode: the file was written so, and its CR LF stand for
    // the LF of the text.
    text.resize(undo_text_mode(reinterpret_cast<char*>(text.data()), text.size()));
    // Binary mode keeps the bytes exactly as written, which the stored object positions depend on.
    std::FILE* f = std::fopen(pdf_path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = write_pdf_from_text(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), clock.local_time(),
        [f](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), f) == piece.size(); });
    // The file is closed whether or not writing succeeded, and a failed close also makes the
    // result false.
    return std::fclose(f) == 0 && written;
}

}  // namespace kt42r
