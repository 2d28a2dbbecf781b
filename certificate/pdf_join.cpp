/*
 * Joins several complete PDF files, the parts, into one output file as it goes. For each part,
 * append reads the xref table and trailer, gives its objects new numbers after those already
 * written, leaves out the part's catalog and information dictionary, and writes its page tree
 * again as a node under object 1. Call open first, then append any number of times, then finish,
 * which writes objects 1 to 3, the xref table and the trailer. offsets_, written_, nodes_,
 * page_count_, parts_ and failed_ carry state from one call to the next.
 */
#include "certificate/pdf_join.h"

#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace kt42r {

namespace {

// A stream is found only when the dictionary's ">>" is followed by exactly these bytes. Otherwise
// object_of reads the object as plain text up to "\nendobj".
constexpr std::string_view STREAM_START = ">>\nstream\r\n";
constexpr std::string_view STREAM_END = "\nendstream";
// Each entry is exactly 20 bytes. read_xref uses this to step through the table and to limit the
// entry count.
constexpr std::size_t XREF_ENTRY = 20;  // "oooooooooo ggggg n\r\n"
constexpr std::uint32_t FIRST_PART_OBJECT = 4;

// Reads an unsigned decimal number at at and moves at past its digits. When no digit is there, it
// returns nullopt and leaves at unchanged.
std::optional<std::uint64_t> number_at(std::string_view text, std::size_t& at)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

// "/Key N 0 R" in text: N, or nullopt.
std::optional<std::uint64_t> reference_of(std::string_view text, std::string_view key)
{
    // Only the first occurrence of key is tried, and only references with generation 0 are
    // accepted.
    std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    at += key.size();
    if (at >= text.size() || text[at] != ' ')
        return std::nullopt;
    ++at;
    const std::optional<std::uint64_t> n = number_at(text, at);
    if (!n || text.substr(at, 4) != " 0 R")
        return std::nullopt;
    return n;
}

struct Part {
    std::string_view bytes;
    // Object 0, free entries and numbers past the table all read as 0, which object_of rejects.
    std::vector<std::uint64_t> offsets;  // by object number; 0: not in use
    std::uint64_t root = 0, info = 0;
};

bool read_xref(Part& p, std::string& error)
{
    // Takes the last "startxref" in the part and expects a single xref subsection that starts at
    // object 0.
    const std::size_t mark = p.bytes.rfind("startxref\n");
    std::size_t at = mark == std::string_view::npos ? 0 : mark + 10;
    const std::optional<std::uint64_t> xref = mark == std::string_view::npos ? std::nullopt : number_at(p.bytes, at);
    if (!xref || *xref >= p.bytes.size() || p.bytes.substr(*xref, 7) != "xref\n0 ") {
        error = "a part has no xref table";
        return false;
    }
    at = *xref + 7;
    const std::optional<std::uint64_t> count = number_at(p.bytes, at);
    // Limiting count to size / 20 first means count * XREF_ENTRY cannot overflow in the check that
    // enough bytes remain.
    if (!count || *count > p.bytes.size() / XREF_ENTRY || at >= p.bytes.size() || p.bytes[at] != '\n' ||
        p.bytes.size() - at - 1 < *count * XREF_ENTRY) {
        error = "a part's xref table is damaged";
        return false;
    }
    ++at;
    p.offsets.assign(*count, 0);
    for (std::uint64_t n = 0; n < *count; ++n, at += XREF_ENTRY) {
        std::size_t digits = at;
        const std::optional<std::uint64_t> offset = number_at(p.bytes, digits);
        // The entry's kind letter sits at column 17, after the ten offset digits, a space, five
        // generation digits and a space.
        const char kind = p.bytes[at + 17];
        if (!offset || (kind != 'n' && kind != 'f') || *offset >= p.bytes.size()) {
            error = "a part's xref table is damaged";
            return false;
        }
        if (kind == 'n' && n > 0)
            p.offsets[n] = *offset;
    }
    // The trailer is taken to be everything after the last entry.
    const std::string_view trailer = p.bytes.substr(at);
    const auto root = reference_of(trailer, "/Root");
    const auto info = reference_of(trailer, "/Info");
    if (!root || !info || *root >= p.offsets.size() || *info >= p.offsets.size()) {
        error = "a part's trailer names no catalog";
        return false;
    }
    p.root = *root;
    p.info = *info;
    return true;
}

// One object of a part: its dictionary or value text, and the stream data
// when it has one.
struct PartObject {
    std::string_view text;
    std::string_view stream;
    bool has_stream = false;
};

std::optional<PartObject> object_of(const Part& p, std::uint64_t number);

std::optional<std::uint64_t> stream_length(const Part& p, std::string_view dict)
{
    // An indirect /Length names an object whose text must start with the number. A direct "/Length
    // 123" fails reference_of because " 0 R" does not follow it, so the search below reads it.
    if (const auto ref = reference_of(dict, "/Length")) {
        const std::optional<PartObject> length = object_of(p, *ref);
        if (!length || length->has_stream)
            return std::nullopt;
        std::size_t at = 0;
        return number_at(length->text, at);
    }
    std::size_t at = dict.find("/Length ");
    if (at == std::string_view::npos)
        return std::nullopt;
    at += 8;
    return number_at(dict, at);
}

std::optional<PartObject> object_of(const Part& p, std::uint64_t number)
{
    // The object must start exactly at its xref offset with "N 0 obj\n".
    if (number == 0 || number >= p.offsets.size() || p.offsets[number] == 0)
        return std::nullopt;
    const std::string head = std::to_string(number) + " 0 obj\n";
    const std::string_view rest = p.bytes.substr(p.offsets[number]);
    if (rest.substr(0, head.size()) != head)
        return std::nullopt;
    const std::size_t end = rest.find("\nendobj", head.size());
    const std::size_t stream = rest.find(STREAM_START, head.size());
    if (end == std::string_view::npos)
        return std::nullopt;
    PartObject o;
    // A "stream" found after this object's endobj belongs to a later object.
    if (stream == std::string_view::npos || stream > end) {
        o.text = rest.substr(head.size(), end - head.size());
        return o;
    }
    // The text keeps the dictionary's closing ">>" and stops before the stream keyword.
    o.text = rest.substr(head.size(), stream + 2 - head.size());
    const std::optional<std::uint64_t> length = stream_length(p, o.text);
    const std::size_t data = stream + STREAM_START.size();
    // The stream is cut by its /Length and must be followed by "\nendstream". This lets stream
    // data contain "\nendobj" without harm.
    if (!length || *length > rest.size() - data || rest.substr(data + *length, STREAM_END.size()) != STREAM_END)
        return std::nullopt;
    o.stream = rest.substr(data, *length);
    o.has_stream = true;
    return o;
}

// Characters that may come before a reference's object number. A digit after anything else, such
// as inside a name or a longer number, does not start a reference.
bool delimiter(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '[' || c == '<';
}

// The text with every "N 0 R" renumbered through map (0: not kept); false
// for a reference to an object the part does not have. Literal strings
// are copied as they are.
bool renumbered(std::string_view text, const std::vector<std::uint32_t>& map, std::string& out)
{
    out.clear();
    // Counts nested parentheses. Escaped pairs are copied whole, so "\(" and "\)" do not change
    // the depth.
    int depth = 0;  // inside a literal string
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (depth > 0 || c == '(') {
            if (c == '\\' && i + 1 < text.size()) {
                out.append(text.substr(i, 2));
                i += 2;
                continue;
            }
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            out += c;
            ++i;
            continue;
        }
        std::size_t at = i;
        const bool starts = std::isdigit(static_cast<unsigned char>(c)) && (i == 0 || delimiter(text[i - 1]));
        const std::optional<std::uint64_t> n = starts ? number_at(text, at) : std::nullopt;
        // " 0 R" followed by a letter or digit is not a reference. With map[5] = 12, "/Font 5 0 R"
        // becomes "/Font 12 0 R".
        if (n && text.substr(at, 4) == " 0 R" && (at + 4 == text.size() || !std::isalnum(static_cast<unsigned char>(text[at + 4])))) {
            // Root and info map to 0, so a kept object that refers to the catalog or the
            // information dictionary makes the append fail.
            if (*n >= map.size() || map[*n] == 0)
                return false;
            out += std::to_string(map[*n]) + " 0 R";
            i = at + 4;
            continue;
        }
        out += c;
        ++i;
    }
    return true;
}

// libharu names its font subsets "HPDFAA+", "HPDFAB+" in every part; as
// the subsets of different parts differ, each part's get names of their
// own ("KAAB" and the part number in letters, then the two letters).
void retag_subsets(std::string& text, std::uint32_t part)
{
    // Only names of the form "/HPDF", two characters, '+' are changed. "HPDF" is swapped for a tag
    // of the same length, "K" and three letters with the lowest digit first: in part 27,
    // "/HPDFAB+" becomes "/KBBAAB+".
    for (std::size_t at = text.find("/HPDF"); at != std::string::npos; at = text.find("/HPDF", at + 1)) {
        if (at + 8 > text.size() || text[at + 7] != '+')
            continue;
        std::string tag = "K";
        for (std::uint32_t n = part, i = 0; i < 3; ++i, n /= 26)
            tag += static_cast<char>('A' + n % 26);
        text.replace(at + 1, 4, tag);
    }
}

bool is_page(std::string_view dict)
{
    // "/Type /Page" counts, but "/Type /Pages" does not. Only the first match is looked at.
    const std::size_t at = dict.find("/Type /Page");
    return at != std::string_view::npos && (at + 11 == dict.size() || dict[at + 11] != 's');
}

// One "k 0 R" line for each object, in the given order, for a /Kids array.
std::string references(const std::vector<std::uint32_t>& objects)
{
    std::string out;
    for (std::uint32_t k : objects)
        out += std::to_string(k) + " 0 R\n";
    return out;
}

// PDF text string of printable ASCII.
std::string pdf_string(const std::string& text)
{
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        // A plain char of 0x80 or more is negative here, so every UTF-8 byte becomes '?'.
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out + ")";
}

}  // namespace

PdfJoin::~PdfJoin()
{
    // Closes the file only when finish was not reached, because finish sets file_ to null.
    if (file_)
        std::fclose(file_);
}

bool PdfJoin::put(std::string_view bytes)
{
    // After the first failure nothing more is written, but written_ still grows, so later offsets
    // stay in step. The result stays false from then on.
    if (!failed_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        failed_ = true;
    written_ += bytes.size();
    return !failed_;
}

void PdfJoin::start_object(std::uint32_t number)
{
    if (offsets_.size() <= number)
        offsets_.resize(number + 1, 0);
    // Records the object's byte offset for the xref table. Numbers skipped when offsets_ grows
    // stay 0 and are written as free entries.
    offsets_[number] = written_;
    put(std::to_string(number) + " 0 obj\n");
}

bool PdfJoin::open(const std::string& path, std::string& error)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = path + ": cannot be written";
        return false;
    }
    // The second line is a comment of high bytes that marks the file as binary. The comma
    // expression sets error only when the header write fails.
    return put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") || (error = path + ": cannot be written", false);
}

bool PdfJoin::append(std::string_view bytes, std::string& error)
{
    Part p{bytes, {}, 0, 0};
    if (!read_xref(p, error))
        return false;
    const std::optional<PartObject> catalog = object_of(p, p.root);
    const std::optional<std::uint64_t> tree = catalog ? reference_of(catalog->text, "/Pages") : std::nullopt;
    if (!tree || *tree >= p.offsets.size()) {
        error = "a part has no page tree";
        return false;
    }
    // The part's page tree becomes the file's; its catalog and information
    // are left out.
    std::vector<std::uint32_t> map(p.offsets.size(), 0);
    // Numbering carries on after the highest number written so far and never goes below 4. For a
    // first part with objects 1 to 10, root 1, info 2 and tree 3, objects 3 to 10 become 4 to 11
    // and the node is 4; the next part starts at 12.
    std::uint32_t next = static_cast<std::uint32_t>(std::max<std::size_t>(offsets_.size(), FIRST_PART_OBJECT));
    for (std::uint64_t n = 1; n < p.offsets.size(); ++n)
        if (p.offsets[n] != 0 && n != p.root && n != p.info)
            map[n] = next++;
    const std::uint32_t node = map[*tree];
    std::vector<std::uint32_t> pages;
    std::string text;
    for (std::uint64_t n = 1; n < p.offsets.size(); ++n) {
        // The page tree is written below, with Kids rebuilt from the pages found.
        if (map[n] == 0 || n == *tree)
            continue;
        const std::optional<PartObject> o = object_of(p, n);
        if (!o || !renumbered(o->text, map, text)) {
            error = "a part's object " + std::to_string(n) + " cannot be read";
            return false;
        }
        // Every page must be a direct child of the part's tree. Any other Pages node is refused.
        if (o->text.find("/Type /Pages") != std::string_view::npos) {
            error = "a part has a page tree of more than one level";
            return false;
        }
        // Pages are collected in object-number order, and that becomes their order in the node,
        // whatever order the part's own Kids had.
        if (is_page(o->text))
            pages.push_back(map[n]);
        retag_subsets(text, parts_);
        start_object(map[n]);
        put(text);
        // Stream data is copied unchanged. Only the dictionary text is renumbered and retagged.
        if (o->has_stream) {
            put("\nstream\r\n");
            put(o->stream);
            put("\nendstream");
        }
        put("\nendobj\n");
    }
    // The part's page tree is a node of the file's, below object 1.
    start_object(node);
    // Object 1 is written by finish.
    put("<<\n/Type /Pages\n/Parent 1 0 R\n/Kids [\n" + references(pages) + "]\n/Count " +
        std::to_string(pages.size()) + "\n>>\nendobj\n");
    nodes_.push_back(node);
    page_count_ += pages.size();
    ++parts_;
    if (failed_)
        error = "the file cannot be written";
    return !failed_;
}

bool PdfJoin::finish(const std::string& title, const std::string& producer, std::string& error)
{
    start_object(1);
    // The root lists the part nodes in append order, with page_count_ as the total.
    put("<<\n/Type /Pages\n/Kids [\n" + references(nodes_) + "]\n/Count " + std::to_string(page_count_) +
        "\n>>\nendobj\n");
    start_object(2);
    put("<<\n/Type /Catalog\n/Pages 1 0 R\n>>\nendobj\n");
    start_object(3);
    put("<<\n/Title " + pdf_string(title) + "\n/Producer " + pdf_string(producer) + "\n>>\nendobj\n");
    // Bytes counted by put, including any not written after a failure.
    const std::uint64_t xref = written_;
    put("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f\r\n");
    // Ten-digit offsets keep each entry at 20 bytes. Numbers with no object become free entries.
    for (std::size_t n = 1; n < offsets_.size(); ++n)
        put(offsets_[n] ? strprintf("%010llu 00000 n\r\n", static_cast<unsigned long long>(offsets_[n]))
                        : std::string("0000000000 65535 f\r\n"));
    put("trailer\n<<\n/Size " + std::to_string(offsets_.size()) + "\n/Root 2 0 R\n/Info 3 0 R\n>>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
    // A buffered write error may only show when the file is closed, so the result of fclose counts
    // too.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !closed)
        error = "the file cannot be written";
    return !failed_ && closed;
}

}  // namespace kt42r
