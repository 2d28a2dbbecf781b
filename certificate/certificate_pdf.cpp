/*
 * Renders a certificate document to PDF with libharu: one page per log record, then summary sheets
 * listing every record, then, when the document has a lot, sheets of the lot's figures and its
 * verification sample. Sheets are numbered in that order across the whole file.
 * write_certificate_pdf cuts them into parts of SHEETS_PER_PART, each built by write_part as a
 * separate libharu document with its own fonts and logo, and appends each part to one PdfJoin
 * file. Drawing goes through Sheet, which holds one page and both faces. libharu errors gather in
 * HaruError through a callback and are checked once a part is saved.
 */
#include "certificate/certificate_pdf.h"

#include "certificate/pdf_join.h"

#include "util/file_io.h"
#include "util/text.h"

#include <hpdf.h>
#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kt42r {

namespace {

// 8 MiB.
constexpr std::size_t MAX_LOGO_BYTES = 8u << 20;
constexpr std::uint32_t MAX_LOGO_SIDE = 4096;  // pixels; a PNG is decoded whole

// Layout sizes are PDF points, 72 to the inch.
constexpr float MARGIN = 42;
constexpr float LABEL_WIDTH = 150;
constexpr float FIELD_SIZE = 9;
constexpr float LEADING = 11.5f;
constexpr float QR_SIDE = 104;
constexpr float QR_BOTTOM = MARGIN + 34;
constexpr float ROW_HEIGHT = 11;
constexpr float SUMMARY_SIZE = 7.5f;

// Regular and bold of one family; they are used together or not at all.
struct FontFiles {
    std::string regular, bold;
};

// Liberation Sans (Debian's fonts-liberation2), DejaVu Sans, Arial.
std::vector<FontFiles> font_candidates(const std::string& dir)
{
    const std::pair<const char*, const char*> names[] = {
        {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
        {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
        {"arial.ttf", "arialbd.ttf"},
    };
    std::vector<std::string> dirs;
    if (!dir.empty()) {
        dirs.push_back(dir);
    } else {
        if (const char* env = std::getenv("KT42R_FONT_DIR"); env && *env)
            dirs.emplace_back(env);
        dirs.insert(dirs.end(), {"/usr/share/fonts/truetype/liberation2",
                                 "/usr/share/fonts/truetype/liberation",
                                 "/usr/share/fonts/truetype/dejavu"});
        if (const char* windir = std::getenv("WINDIR"); windir && *windir)
            dirs.push_back(join_path(windir, "Fonts"));
    }
    // Every folder with every family: with KT42R_FONT_DIR and WINDIR both set that is 5 × 3 = 15
    // candidates.
    std::vector<FontFiles> out;
    for (const std::string& d : dirs)
        for (const auto& [regular, bold] : names)
            out.push_back({join_path(d, regular), join_path(d, bold)});
    return out;
}

// libharu reports errors through a callback and carries on; the first one
// is kept and the document is given up at the next check.
struct HaruError {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = 0;
};

// Later errors are ignored, so the code reported is the first one hit.
void on_haru_error(HPDF_STATUS code, HPDF_STATUS detail, void* user)
{
    auto* e = static_cast<HaruError*>(user);
    if (e->code == HPDF_OK) {
        e->code = code;
        e->detail = detail;
    }
}

// HPDF_Free releases the document together with the pages, fonts and images it holds.
struct DocFree {
    void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};
using Doc = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree>;

struct Fonts {
    HPDF_Font regular = nullptr;
    HPDF_Font bold = nullptr;
};

// A page and the two faces, with the few drawing steps the layout uses.
class Sheet {
public:
    Sheet(HPDF_Page page, const Fonts& fonts) : page_(page), fonts_(fonts) {}

    float width() const { return HPDF_Page_GetWidth(page_); }
    float height() const { return HPDF_Page_GetHeight(page_); }

    // libharu gives widths in thousandths of the font size: a width of 5000 at 9 points is 45
    // points.
    float measure(const std::string& text, bool bold, float size) const
    {
        const HPDF_TextWidth w = HPDF_Font_TextWidth(bold ? fonts_.bold : fonts_.regular,
                                                     reinterpret_cast<const HPDF_BYTE*>(text.c_str()),
                                                     static_cast<HPDF_UINT>(text.size()));
        return static_cast<float>(w.width) * size / 1000.0f;
    }

    void text(float x, float y, const std::string& t, bool bold, float size)
    {
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, bold ? fonts_.bold : fonts_.regular, size);
        HPDF_Page_TextOut(page_, x, y, t.c_str());
        HPDF_Page_EndText(page_);
    }

    // The text shrunk (down to 5.5 points) and then cut so that it fits.
    void fitted(float x, float y, std::string t, bool bold, float size, float room)
    {
        // First shrinks in half-point steps, not below 5.5 points.
        while (size > 5.5f && measure(t, bold, size) > room)
            size -= 0.5f;
        // Each pass drops four bytes and adds "...", one byte shorter than before: "ABCDEFGH"
        // becomes "ABCD..." and then "ABC...". It stops once the text fits or has three bytes
        // left.
        while (t.size() > 3 && measure(t, bold, size) > room)
            t = t.substr(0, t.size() - 4) + "...";
        text(x, y, t, bold, size);
    }

    void fill_rect(float x, float y, float w, float h, float r, float g, float b)
    {
        HPDF_Page_SetRGBFill(page_, r, g, b);
        HPDF_Page_Rectangle(page_, x, y, w, h);
        HPDF_Page_Fill(page_);
        // Later text is drawn in black again.
        HPDF_Page_SetRGBFill(page_, 0, 0, 0);
    }

    void line(float x1, float y1, float x2, float y2, float width = 0.6f)
    {
        HPDF_Page_SetLineWidth(page_, width);
        HPDF_Page_MoveTo(page_, x1, y1);
        HPDF_Page_LineTo(page_, x2, y2);
        HPDF_Page_Stroke(page_);
    }

    HPDF_Page page() const { return page_; }

private:
    HPDF_Page page_;
    Fonts fonts_;
};

// Breaks text into lines that fit room (at spaces where it can).
std::vector<std::string> wrapped(const Sheet& sheet, const std::string& text, float size, float room)
{
    std::vector<std::string> lines;
    std::string rest = text;
    while (sheet.measure(rest, false, size) > room && rest.size() > 1) {
        std::size_t cut = rest.size() - 1;
        // The widest fitting prefix is found by stepping back one byte at a time; cut never goes
        // below 1, so even a single glyph wider than room makes progress.
        while (cut > 1 && sheet.measure(rest.substr(0, cut), false, size) > room)
            --cut;
        const std::size_t space = rest.rfind(' ', cut);
        // A space is used only in the cut's second half: with cut 40, a space at 30 ends the line
        // there, but one at 10 leaves the word split at 40.
        if (space != std::string::npos && space > cut / 2)
            cut = space;
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(cut);
        if (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
    }
    lines.push_back(rest);
    return lines;
}

// The QR code's dark modules as filled squares, a run of a row at a time;
// four modules of quiet zone are left white around it.
bool draw_qr(Sheet& sheet, float x, float y, float side, const std::string& text)
{
    // Version 0 asks for the smallest symbol that holds the data, at error correction level M;
    // null when the text does not fit.
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()),
                                     reinterpret_cast<const unsigned char*>(text.data()), 0,
                                     QR_ECLEVEL_M);
    if (!code)
        return false;
    const int n = code->width;
    // Four quiet modules on each side: a 25-module code at side 104 gives 104 / 33 ≈ 3.15 points
    // per module.
    const float module = side / static_cast<float>(n + 8);
    HPDF_Page_SetRGBFill(sheet.page(), 0, 0, 0);
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n;) {
            // Bit 0 of each libqrencode byte marks a dark module.
            if (!(code->data[row * n + col] & 1)) {
                ++col;
                continue;
            }
            int end = col;
            while (end < n && (code->data[row * n + end] & 1))
                ++end;
            // Rows run down from the top: row r's bottom edge lies 5 + r modules below the top,
            // past the four quiet ones.
            HPDF_Page_Rectangle(sheet.page(), x + module * static_cast<float>(4 + col),
                                y + side - module * static_cast<float>(5 + row),
                                module * static_cast<float>(end - col), module);
            col = end;
        }
    }
    // All rectangles gathered in the path are filled at once.
    HPDF_Page_Fill(sheet.page());
    QRcode_free(code);
    return true;
}

struct Logo {
    HPDF_Image image = nullptr;
    float width = 0, height = 0;  // as drawn
};

// PNGs are decoded here with libpng's simplified reader, which reports a
// damaged file by its result (libharu's own PNG reader aborts the program
// on one), composited on white and handed over as 8-bit RGB.
bool load_png(HPDF_Doc pdf, const std::vector<std::uint8_t>& bytes, HPDF_Image& image)
{
    // The simplified API needs a zeroed png_image with its version set.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the size limits apply before any pixel buffer is allocated.
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return false;
    // The limit caps the pixel buffer at 4096 × 4096 × 3 bytes, 48 MiB.
    if (png.width == 0 || png.height == 0 || png.width > MAX_LOGO_SIDE || png.height > MAX_LOGO_SIDE) {
        png_image_free(&png);
        return false;
    }
    // RGB without alpha; transparency is blended with the white background given to finish_read.
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&png, &white, rgb.data(), 0, nullptr))
        return false;
    // Row stride 0 above packs the rows tightly, as the raw image loader expects.
    image = HPDF_LoadRawImageFromMem(pdf, rgb.data(), png.width, png.height, HPDF_CS_DEVICE_RGB, 8);
    return image != nullptr;
}

bool load_logo(HPDF_Doc pdf, const std::string& path, Logo& logo, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    // Reading one byte past the limit tells an oversized file apart: exactly 8 MiB passes, one
    // byte more fails.
    if (!read_whole_file(path, bytes, MAX_LOGO_BYTES + 1) || bytes.size() > MAX_LOGO_BYTES) {
        error = "logo " + path + ": cannot be read (or is over 8 MiB)";
        return false;
    }
    static const std::uint8_t png_magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The first eight bytes choose the PNG decoder; otherwise two leading bytes choose the JPEG
    // loader, and anything else fails below.
    if (bytes.size() >= 8 && std::equal(png_magic, png_magic + 8, bytes.begin())) {
        if (!load_png(pdf, bytes, logo.image)) {
            error = "logo " + path + ": not a PNG picture that can be read, or over 4096 x 4096 pixels";
            return false;
        }
    } else if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        // libharu reads only the JPEG's markers and embeds the rest as it is.
        logo.image = HPDF_LoadJpegImageFromMem(pdf, bytes.data(), static_cast<HPDF_UINT>(bytes.size()));
    }
    if (!logo.image) {
        error = "logo " + path + ": not a PNG or JPEG picture that can be read";
        return false;
    }
    const float w = static_cast<float>(HPDF_Image_GetWidth(logo.image));
    const float h = static_cast<float>(HPDF_Image_GetHeight(logo.image));
    // Fits the picture into a 150 × 48 point box keeping its proportions: 600 × 200 pixels scale
    // by min(0.25, 0.24) to 144 × 48.
    const float scale = std::min(150.0f / w, 48.0f / h);
    logo.width = w * scale;
    logo.height = h * scale;
    return true;
}

// page_count is the number of sheets of the whole file, which every footer shows.
struct Layout {
    const CertificateDocument& doc;
    Fonts fonts;
    Logo logo;
    std::size_t page_count = 0;
};

// Logo, title and the line under it; returns the y below the header.
float draw_header(Sheet& s, const Layout& l, const std::string& title, const std::string& subtitle)
{
    float top = s.height() - MARGIN;
    float x = MARGIN;
    if (l.logo.image) {
        HPDF_Page_DrawImage(s.page(), l.logo.image, MARGIN, top - l.logo.height, l.logo.width,
                            l.logo.height);
        // The title moves right past the logo with a 14-point gap.
        x += l.logo.width + 14;
    }
    s.text(x, top - 16, title, true, 16);
    s.fitted(x, top - 31, to_winansi(subtitle), false, 9.5f, s.width() - MARGIN - x);
    // The header is at least 38 points tall, with or without a logo.
    const float bottom = top - std::max(l.logo.height, 38.0f) - 6;
    s.line(MARGIN, bottom, s.width() - MARGIN, bottom, 1.2f);
    return bottom;
}

void draw_footer(Sheet& s, const Layout& l, std::size_t page_no)
{
    const std::string signing = l.doc.key.id.empty()
                                    ? std::string("Not signed")
                                    : "Signed with key " + l.doc.key.id + " (minisign signature beside this file)";
    const std::string text = "Printed " + l.doc.printed + "  |  Machine " + l.doc.machine_id + "  |  " +
                             signing + "  |  Page " + std::to_string(page_no) + " of " +
                             std::to_string(l.page_count);
    s.line(MARGIN, MARGIN + 12, s.width() - MARGIN, MARGIN + 12);
    s.fitted(MARGIN, MARGIN, to_winansi(text), false, 7.5f, s.width() - 2 * MARGIN);
}

void draw_banner(Sheet& s, float& y, const CertificatePage& p)
{
    // A pass gets a pale green band with dark green text, anything else a red band with white
    // text; fill_rect resets the fill, so the text colour is set after it.
    const bool pass = p.outcome == EraseOutcome::Pass;
    y -= 26;
    if (pass)
        s.fill_rect(MARGIN, y, s.width() - 2 * MARGIN, 20, 0.85f, 0.94f, 0.85f);
    else
        s.fill_rect(MARGIN, y, s.width() - 2 * MARGIN, 20, 0.80f, 0.0f, 0.0f);
    HPDF_Page_SetRGBFill(s.page(), pass ? 0.0f : 1.0f, pass ? 0.3f : 1.0f, pass ? 0.0f : 1.0f);
    s.fitted(MARGIN + 8, y + 6, to_winansi(p.headline), true, 12, s.width() - 2 * MARGIN - 16);
    HPDF_Page_SetRGBFill(s.page(), 0, 0, 0);
}

// The type of the fields: 9 points on 11.5, smaller when long values that
// wrap would otherwise run into the signatures and the QR code.
struct FieldType {
    float size = FIELD_SIZE;
    float leading = LEADING;
};

constexpr float SECTION_HEAD = 21;  // a section's title and rule

float value_room(const Sheet& s)
{
    return s.width() - 2 * MARGIN - LABEL_WIDTH;
}

// Tries 9 points and then half a point less each time, leading scaled alike (8 points gives about
// 10.2), until the sections fit above the QR code; at 6 points the loop stops and 6 is used
// untested.
FieldType field_type(const Sheet& s, const CertificatePage& p, float room_above_qr)
{
    FieldType type;
    for (; type.size > 6.0f; type.size -= 0.5f, type.leading = type.size * LEADING / FIELD_SIZE) {
        float height = 0;
        // Counts as draw_section advances: SECTION_HEAD per section and one leading per wrapped
        // value line.
        for (const CertificateSection& section : p.sections) {
            height += SECTION_HEAD;
            for (const CertificateField& f : section.fields)
                height += type.leading *
                          static_cast<float>(wrapped(s, to_winansi(f.value), type.size, value_room(s)).size());
        }
        if (height <= room_above_qr)
            break;
    }
    return type;
}

void draw_section(Sheet& s, float& y, const CertificateSection& section, const FieldType& type)
{
    // 18 down for the title, 3 more below its rule: SECTION_HEAD together.
    y -= SECTION_HEAD - 3;
    s.text(MARGIN, y, section.title, true, 10.5f);
    s.line(MARGIN, y - 3, s.width() - MARGIN, y - 3, 0.4f);
    y -= 3;
    const float value_x = MARGIN + LABEL_WIDTH;
    for (const CertificateField& f : section.fields) {
        // The label shares the value's first line; further wrapped lines move down by one leading
        // each.
        y -= type.leading;
        s.text(MARGIN + 6, y, to_winansi(f.label), false, type.size);
        const std::vector<std::string> lines = wrapped(s, to_winansi(f.value), type.size, value_room(s));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                y -= type.leading;
            s.text(value_x, y, lines[i], true, type.size);
        }
    }
}

// Operator and verifier lines at the left, the QR code at the right.
bool draw_signatures_and_qr(Sheet& s, const Layout& l, float y, const CertificatePage& p)
{
    // The QR code's place is fixed at the bottom right, whatever y the fields reached.
    const float bottom = MARGIN + 24;
    const float qr_x = s.width() - MARGIN - QR_SIDE;
    if (!draw_qr(s, qr_x, QR_BOTTOM, QR_SIDE, p.qr_text))
        return false;
    s.fitted(qr_x, bottom, "Record " + std::to_string(p.record_number) + " of " + p.machine_id,
             false, 7, QR_SIDE);
    const CertificateSettings& set = l.doc.settings;
    const std::pair<const char*, const CertificatePerson*> people[] = {
        {"Operator (sanitized by)", &set.operator_person}, {"Verifier (validated by)", &set.verifier}};
    float x = MARGIN;
    const float w = (qr_x - MARGIN - 30) / 2;
    // The signature lines sit 52 points above bottom, or 44 below the last field when the fields
    // end lower.
    const float line_y = std::min(y - 44, bottom + 52);
    for (const auto& [role, person] : people) {
        s.line(x, line_y, x + w - 10, line_y);
        s.text(x, line_y - 10, std::string(role) + ", signature and date", false, 7.5f);
        const std::string who = (person->name.empty() ? std::string(NOT_RECORDED) : person->name) +
                                (person->title.empty() ? "" : ", " + person->title);
        s.fitted(x, line_y - 21, to_winansi(who), true, 8.5f, w - 10);
        x += w + 15;
    }
    return true;
}

bool draw_certificate_page(HPDF_Doc pdf, const Layout& l, const CertificatePage& p,
                           std::size_t page_no, HPDF_PageSizes size)
{
    Sheet s(HPDF_AddPage(pdf), l.fonts);
    HPDF_Page_SetSize(s.page(), size, HPDF_PAGE_PORTRAIT);
    const CertificateSettings& set = l.doc.settings;
    // The organisation last: a long name is cut, the rest never is.
    float y = draw_header(s, l, "Certificate of Media Sanitization",
                          "After NIST SP 800-88 Rev. 2 and IEEE 2883-2022  |  Erasure of log record " +
                              std::to_string(p.record_number) + ", machine " + p.machine_id +
                              (set.organisation.empty() ? std::string() : "  |  " + set.organisation));
    draw_banner(s, y, p);
    // The fields get the room from below the banner to 8 points above the QR code.
    const FieldType type = field_type(s, p, y - (QR_BOTTOM + QR_SIDE + 8));
    for (const CertificateSection& section : p.sections)
        draw_section(s, y, section, type);
    const bool drawn = draw_signatures_and_qr(s, l, y, p);
    // The footer is drawn even when the QR code failed.
    draw_footer(s, l, page_no);
    return drawn;
}

struct TableColumn {
    const char* title;
    float share;  // of the table's width
};
// Each table's shares add up to 1, so its columns span the table's width.
const TableColumn SUMMARY_COLUMNS[] = {{"Record", 0.07f}, {"Port", 0.05f},      {"Serial number", 0.15f},
                                       {"Model", 0.24f},  {"Job", 0.25f},       {"Category", 0.13f},
                                       {"Result", 0.11f}};
const TableColumn SAMPLE_COLUMNS[] = {{"Serial number", 0.22f}, {"Checked by", 0.22f}, {"When", 0.2f},
                                      {"Method", 0.24f},        {"Result", 0.12f}};
// A set that gathers checks from several places says where each was made.
const TableColumn SAMPLE_COLUMNS_RECORDED[] = {{"Serial number", 0.18f}, {"Checked by", 0.16f}, {"When", 0.19f},
                                               {"Method", 0.2f},         {"Result", 0.09f},     {"Recorded at", 0.18f}};

constexpr float SUMMARY_HEAD = 110;  // totals block of the first summary page
constexpr float LOT_HEAD = 150;      // the lot's figures on its first page

// Table rows on a sheet whose first has head points of figures above them.
std::size_t rows_per_sheet(float page_height, float head)
{
    // At least one row, however large head is. On A4, 841.89 − 84 − 90 − 110 leaves room for 50
    // rows on a first summary sheet and 60 on the next.
    const float room = page_height - 2 * MARGIN - 60 - 30 - head;
    return static_cast<std::size_t>(std::max(1.0f, room / ROW_HEIGHT));
}

// On A4, 120 summary rows take 1 + ⌈70 / 60⌉ = 3 sheets; no rows still give one sheet.
std::size_t sheet_count(std::size_t rows, float page_height, float head)
{
    const std::size_t first = rows_per_sheet(page_height, head);
    if (rows <= first)
        return 1;
    const std::size_t next = rows_per_sheet(page_height, 0);
    return 1 + (rows - first + next - 1) / next;
}

// The first row and the number of rows of sheet n of such a table.
std::pair<std::size_t, std::size_t> sheet_rows(std::size_t n, std::size_t rows, float page_height, float head)
{
    // On A4, summary sheet 2 of 120 rows starts at 50 + 60 = 110 and holds 10 rows.
    const std::size_t first = rows_per_sheet(page_height, head);
    const std::size_t at = n == 0 ? 0 : first + (n - 1) * rows_per_sheet(page_height, 0);
    const std::size_t room = n == 0 ? first : rows_per_sheet(page_height, 0);
    // A sheet past the last row gets none.
    return {at, at < rows ? std::min(rows - at, room) : 0};
}

void draw_figures(Sheet& s, float& y, std::span<const std::pair<std::string, std::string>> lines)
{
    y -= 8;
    for (const auto& [label, value] : lines) {
        y -= 14;
        s.text(MARGIN + 6, y, label, false, 10);
        s.fitted(MARGIN + 120, y, to_winansi(value), true, 10, s.width() - 2 * MARGIN - 120);
    }
}

void draw_totals(Sheet& s, float& y, const CertificateTotals& t)
{
    const std::pair<std::string, std::string> lines[] = {
        {"Drives", std::to_string(t.drives)},   {"PASS", std::to_string(t.pass)},
        {"FAIL", std::to_string(t.fail)},
        {"From log records", t.records.empty() ? std::string("none") : t.records},
        {"Undated records", t.undated ? t.undated_records + " (no readable date)" : std::string("none")},
    };
    draw_figures(s, y, lines);
    y -= 14;
    s.text(MARGIN + 6, y, "FAIL drives (a stopped erasure too) are not sanitized; each has its own page.", false, 8);
}

using TableRow = std::vector<std::string>;

void draw_table(Sheet& s, float& y, std::span<const TableColumn> columns, std::span<const TableRow> rows,
                std::span<const char> bold)
{
    const float table = s.width() - 2 * MARGIN;
    auto row = [&](const TableRow& cells, bool strong) {
        y -= ROW_HEIGHT;
        float x = MARGIN;
        // Cells beyond the columns are not drawn, so the sample rows' sixth cell is dropped in the
        // five-column layout.
        for (std::size_t c = 0; c < columns.size() && c < cells.size(); ++c) {
            const float w = table * columns[c].share;
            s.fitted(x + 2, y, to_winansi(cells[c]), strong, SUMMARY_SIZE, w - 4);
            x += w;
        }
    };
    y -= 6;
    TableRow head;
    for (const TableColumn& c : columns)
        head.push_back(c.title);
    // The heading row is bold and ruled off.
    row(head, true);
    s.line(MARGIN, y - 3, s.width() - MARGIN, y - 3, 0.4f);
    for (std::size_t i = 0; i < rows.size(); ++i)
        row(rows[i], bold[i]);
}

// Summary sheet n: the totals on the first, then rows as many as fit.
void draw_summary_sheet(HPDF_Doc pdf, const Layout& l, std::size_t n, std::size_t page_no, HPDF_PageSizes size)
{
    Sheet s(HPDF_AddPage(pdf), l.fonts);
    HPDF_Page_SetSize(s.page(), size, HPDF_PAGE_PORTRAIT);
    float y = draw_header(s, l, n == 0 ? "Summary of erasure certificates" : "Summary (continued)",
                          "Machine " + l.doc.machine_id + "  |  printed " + l.doc.printed);
    if (n == 0)
        draw_totals(s, y, l.doc.totals);
    const auto [at, take] = sheet_rows(n, l.doc.page_count(), s.height(), SUMMARY_HEAD);
    std::vector<TableRow> rows;
    // char rather than bool, so that std::span can view the vector.
    std::vector<char> bold;
    for (std::size_t i = at; i < at + take; ++i) {
        const CertificatePage p = l.doc.page(i);
        rows.push_back({std::to_string(p.record_number), p.port, p.serial, p.model, p.job, p.category, p.result});
        bold.push_back(p.outcome != EraseOutcome::Pass);
    }
    draw_table(s, y, SUMMARY_COLUMNS, rows, bold);
    draw_footer(s, l, page_no);
}

std::size_t lot_sheet_count(const CertificateDocument& doc, float page_height)
{
    // No lot, no sheets; a lot always gets at least one sheet, even with an empty sample.
    return doc.lot ? sheet_count(doc.lot->sample.size(), page_height, LOT_HEAD) : 0;
}

void draw_lot_figures(Sheet& s, float& y, const CertificateLot& lot)
{
    const std::pair<std::string, std::string> lines[] = {
        {"Lot", lot.name},
        {"Customer", lot.customer.empty() ? std::string(NOT_RECORDED) : lot.customer},
        {"Drives of the lot", std::to_string(lot.drives)},
        {"Lot PASS", std::to_string(lot.pass)},
        {"Lot FAIL", std::to_string(lot.fail)},
        {"Not erased yet", std::to_string(lot.not_erased)},
        {"Sample", std::to_string(lot.sample.size()) + " of " + std::to_string(lot.pass) +
                       " PASS drives (5%, at least one)"},
        {"Sample seed", lot.seed},
    };
    draw_figures(s, y, lines);
    y -= 14;
    s.text(MARGIN + 6, y, "A person other than the drive's operator checks each sampled drive again.", false, 8);
}

// Lot sheet n: the lot's figures on the first, then its sample.
void draw_lot_sheet(HPDF_Doc pdf, const Layout& l, std::size_t n, std::size_t page_no, HPDF_PageSizes size)
{
    const CertificateLot& lot = *l.doc.lot;
    Sheet s(HPDF_AddPage(pdf), l.fonts);
    HPDF_Page_SetSize(s.page(), size, HPDF_PAGE_PORTRAIT);
    float y = draw_header(s, l, n == 0 ? "Lot summary" : "Lot summary (continued)",
                          "Lot " + lot.name + "  |  printed " + l.doc.printed);
    if (n == 0)
        draw_lot_figures(s, y, lot);
    const auto [at, take] = sheet_rows(n, lot.sample.size(), s.height(), LOT_HEAD);
    // The "Recorded at" column appears only when at least one check carries a place.
    const bool recorded = std::any_of(lot.sample.begin(), lot.sample.end(),
                                      [](const CertificateLotCheck& c) { return !c.recorded.empty(); });
    std::vector<TableRow> rows;
    std::vector<char> bold;
    for (std::size_t i = at; i < at + take; ++i) {
        const CertificateLotCheck& c = lot.sample[i];
        // A check with no result is unchecked; it is bold only once checked with a result other
        // than PASS.
        const bool checked = !c.result.empty();
        rows.push_back({c.serial, checked ? c.verifier : "not checked yet", c.when, c.method, c.result, c.recorded});
        bold.push_back(checked && c.result != "PASS");
    }
    if (recorded)
        draw_table(s, y, SAMPLE_COLUMNS_RECORDED, rows, bold);
    else
        draw_table(s, y, SAMPLE_COLUMNS, rows, bold);
    draw_footer(s, l, page_no);
}

bool load_fonts(HPDF_Doc pdf, const std::string& dir, HaruError& err, Fonts& fonts, std::string& error)
{
    // The first candidate with both files present is the one used; if libharu cannot load it, no
    // later candidate is tried.
    for (const FontFiles& f : font_candidates(dir)) {
        if (!file_exists(f.regular) || !file_exists(f.bold))
            continue;
        const char* regular = HPDF_LoadTTFontFromFile(pdf, f.regular.c_str(), HPDF_TRUE);
        const char* bold = regular ? HPDF_LoadTTFontFromFile(pdf, f.bold.c_str(), HPDF_TRUE) : nullptr;
        if (regular && bold) {
            // WinAnsiEncoding matches the bytes to_winansi produces.
            fonts.regular = HPDF_GetFont(pdf, regular, "WinAnsiEncoding");
            fonts.bold = HPDF_GetFont(pdf, bold, "WinAnsiEncoding");
            if (fonts.regular && fonts.bold)
                return true;
        }
        error = "font " + f.regular + " cannot be used (libharu error " + strprintf("0x%04X", static_cast<unsigned>(err.code)) + ")";
        return false;
    }
    error = "no TrueType font found (Liberation Sans or DejaVu Sans; set KT42R_FONT_DIR)";
    return false;
}

}  // namespace

// Decodes UTF-8 one sequence at a time into single bytes. Printable ASCII and U+00A0 to U+00FF
// keep their value; a code point found in the table becomes 0x80 plus its index; everything else,
// control characters and tabs included, becomes '?'. An invalid byte gives one '?' and is skipped
// alone: "é" becomes byte 0xE9.
std::string to_winansi(std::string_view utf8)
{
    // Windows-1252's bytes 0x80..0x9F; 0 where the byte is unassigned.
    static const std::uint16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = utf8_length(utf8, i);
        const bool ok = n != 0;
        const std::uint32_t cp = ok ? utf8_code_point(utf8, i, n) : 0;
        i += ok ? n : 1;
        char shown = '?';
        if (ok && cp >= 0x20 && cp < 0x7F)
            shown = static_cast<char>(cp);
        else if (ok && cp >= 0xA0 && cp <= 0xFF)
            shown = static_cast<char>(cp);
        else if (ok)
            for (int k = 0; k < 32; ++k)
                if (high[k] != 0 && high[k] == cp)
                    shown = static_cast<char>(0x80 + k);
        out += shown;
    }
    return out;
}

namespace {

float page_height(const CertificateDocument& doc)
{
    // Heights in points: Letter is 11 inches, A4 297 mm.
    return doc.settings.paper == PaperSize::Letter ? 792.0f : 841.89f;
}

// Sheets drawn in one libharu document before it is saved and joined:
// libharu keeps a document's pages in memory until it saves it.
constexpr std::size_t SHEETS_PER_PART = 200;

// Sheets [first, last) of the set (certificate pages, the summary, the lot's)
// as one PDF in memory.
bool write_part(const CertificateDocument& doc, const CertificatePdfOptions& options, std::size_t first,
                std::size_t last, std::size_t sheets, std::string& part, std::string& error)
{
    // Each part is a fresh document, so fonts and logo are loaded again for every part.
    HaruError err;
    Doc pdf(HPDF_New(on_haru_error, &err));
    if (!pdf) {
        error = "no memory for the PDF";
        return false;
    }
    HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
    Layout layout{doc, {}, {}, sheets};
    if (!load_fonts(pdf.get(), options.font_dir, err, layout.fonts, error))
        return false;
    if (!doc.settings.logo.empty() &&
        !load_logo(pdf.get(), join_path(options.logo_folder, doc.settings.logo), layout.logo, error))
        return false;
    const HPDF_PageSizes size = doc.settings.paper == PaperSize::Letter ? HPDF_PAGE_SIZE_LETTER : HPDF_PAGE_SIZE_A4;
    // Uses the same height as write_certificate_pdf, so both agree where the summary ends.
    const std::size_t summaries = sheet_count(doc.page_count(), page_height(doc), SUMMARY_HEAD);
    // Sheets [0, P) are certificate pages, the next summaries sheets the summary, the rest the
    // lot: with 3 records and one summary sheet, sheet 4 is lot sheet 0 and prints as page 5.
    for (std::size_t sheet = first; sheet < last; ++sheet) {
        if (sheet >= doc.page_count() + summaries) {
            draw_lot_sheet(pdf.get(), layout, sheet - doc.page_count() - summaries, sheet + 1, size);
            continue;
        }
        if (sheet >= doc.page_count()) {
            draw_summary_sheet(pdf.get(), layout, sheet - doc.page_count(), sheet + 1, size);
            continue;
        }
        const CertificatePage page = doc.page(sheet);
        if (!draw_certificate_page(pdf.get(), layout, page, sheet + 1, size)) {
            error = "the QR code of record " + std::to_string(page.record_number) + " cannot be made";
            return false;
        }
    }
    // Saved only when nothing went wrong so far.
    if (err.code == HPDF_OK && HPDF_SaveToStream(pdf.get()) == HPDF_OK) {
        part.resize(HPDF_GetStreamSize(pdf.get()));
        HPDF_UINT32 got = static_cast<HPDF_UINT32>(part.size());
        HPDF_ReadFromStream(pdf.get(), reinterpret_cast<HPDF_BYTE*>(part.data()), &got);
        // got returns the bytes actually read, and part is cut to them.
        part.resize(got);
    }
    // Checked again after saving, so an error during the save is reported too.
    if (err.code != HPDF_OK) {
        error = strprintf("the PDF cannot be made (libharu error 0x%04X, %u)", static_cast<unsigned>(err.code),
                          static_cast<unsigned>(err.detail));
        return false;
    }
    return true;
}

}  // namespace

bool write_certificate_pdf(const CertificateDocument& doc, const std::string& path,
                           const CertificatePdfOptions& options, std::string& error)
{
    const float height = page_height(doc);
    const std::size_t sheets =
        doc.page_count() + sheet_count(doc.page_count(), height, SUMMARY_HEAD) + lot_sheet_count(doc, height);
    PdfJoin file;
    if (!file.open(path, error))
        return false;
    std::string part;
    // 450 sheets give the parts [0, 200), [200, 400) and [400, 450).
    for (std::size_t first = 0; first < sheets; first += SHEETS_PER_PART) {
        if (!write_part(doc, options, first, std::min(sheets, first + SHEETS_PER_PART), sheets, part, error))
            return false;
        if (!file.append(part, error)) {
            error = "the PDF cannot be written: " + error;
            return false;
        }
    }
    if (!file.finish("Erasure certificates", "KT42R monitor", error)) {
        error = "the PDF cannot be written: " + error;
        return false;
    }
    return true;
}

}  // namespace kt42r

#include "certificate/renderer.h"

namespace kt42r {

std::unique_ptr<CertificateRenderer> make_certificate_renderer(const std::string& work_dir)
{
    CertificatePdfOptions options;
    // Logo names in the settings are looked up in the working folder; font_dir keeps its default.
    options.logo_folder = work_dir;
    return std::make_unique<PdfCertificateRenderer>(options);
}

}  // namespace kt42r
