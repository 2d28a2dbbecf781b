/*
 * Parses CSV text into rows of fields under limits on rows, fields and field size, and writes a
 * row back as one CSV line. parse_csv drops a UTF-8 byte order mark, then takes rows from
 * CsvReader, which walks the text once with a position and a line counter. The reader skips blank
 * lines, reads quoted or plain fields, and stops at the first error with a "line N:" message.
 * csv_line quotes only the fields that need it and doubles the quotes inside them.
 */
#include "intake/csv_table.h"

#include <algorithm>

namespace kt42r {

namespace {

class CsvReader {
public:
    CsvReader(std::string_view text, const CsvLimits& limits) : text_(text), limits_(limits) {}

    // The next row; false at the end or on an error (error_ then set).
    bool next(CsvRow& row)
    {
        row.clear();
        // Blank lines at the start, between rows and at the end give no row; "a\n\n\nb" gives two
        // rows.
        while (at_ < text_.size() && line_end())
            ;  // blank lines
        if (at_ >= text_.size())
            return false;
        // The line is taken after the blanks, so messages and line_of name the line where the row
        // begins, even when a quoted field spans lines.
        start_line_ = line_;
        for (;;) {
            std::string field;
            if (!read_field(field))
                return false;
            row.push_back(std::move(field));
            // The check comes after the push, so a row of exactly max_fields fields passes and the
            // first field over fails.
            if (row.size() > limits_.max_fields)
                return fail("more than " + std::to_string(limits_.max_fields) + " fields");
            // The end of the text also ends the last row; a trailing comma, as in "a,\n", gives a
            // last empty field, ["a", ""].
            if (at_ >= text_.size() || line_end())
                return true;
            // A plain field stops only at ',', '\r' or '\n', and a closing quote must be followed
            // by one of these, so anything else here is a lone '\r'.
            if (text_[at_] != ',')
                return fail("a carriage return without a line feed");
            ++at_;
        }
    }
    std::size_t start_line() const { return start_line_; }
    const std::string& error() const { return error_; }

private:
    // Steps over a line end at the reading position, if there is one.
    bool line_end()
    {
        // At the last character the two-byte compare sees a shorter string and fails, so a final
        // '\r' is not a line end; callers check at_ against the size first.
        if (text_.compare(at_, 2, "\r\n") == 0)
            at_ += 2;
        else if (text_[at_] == '\n')
            ++at_;
        else
            return false;
        ++line_;
        return true;
    }
    bool read_field(std::string& field)
    {
        if (at_ < text_.size() && text_[at_] == '"')
            return read_quoted(field);
        // With no separator left, find_first_of gives npos and min turns it into the end of the
        // text.
        const std::size_t end = std::min(text_.find_first_of(",\r\n", at_), text_.size());
        field.assign(text_.substr(at_, end - at_));
        at_ = end;
        // Text such as ab"c, whose quote is not at the start, is refused.
        if (field.find('"') != std::string::npos)
            return fail("a quote inside a field that does not begin with one");
        return checked(field);
    }
    bool read_quoted(std::string& field)
    {
        const std::size_t opened = line_;
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            // A doubled quote stands for one; this ++at_ and the loop's together step over both.
            if (c == '"' && text_.compare(at_, 2, "\"\"") == 0) {
                field += '"';
                ++at_;
            } else if (c == '"') {
                ++at_;
                if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' && text_[at_] != '\n')
                    return fail("text after a closing quote");
                return checked(field);
            } else {
                // Line breaks inside quotes become part of the field and still advance the count,
                // so later messages name the right line.
                line_ += c == '\n';
                field += c;
            }
            // Reading stops as soon as the field passes the limit, rather than going on to its
            // closing quote; checked then fails.
            if (field.size() > limits_.max_field_bytes)
                return checked(field);
        }
        // The message names the line where the quote was opened, not the end of the text.
        line_ = opened;
        return fail("a quote is opened and never closed");
    }
    bool checked(const std::string& field)
    {
        if (field.size() > limits_.max_field_bytes)
            return fail("a field over " + std::to_string(limits_.max_field_bytes) + " bytes");
        if (field.find('\0') != std::string::npos)
            return fail("a NUL byte");
        return true;
    }
    bool fail(const std::string& why)
    {
        error_ = "line " + std::to_string(line_) + ": " + why;
        return false;
    }

    std::string_view text_;
    const CsvLimits& limits_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t start_line_ = 1;
    std::string error_;
};

bool needs_quotes(const std::string& field)
{
    // A field with a space at its start or end is quoted as well.
    return field.find_first_of(",\"\r\n") != std::string::npos ||
           (!field.empty() && (field.front() == ' ' || field.back() == ' '));
}

}  // namespace

bool parse_csv(std::string_view text, std::vector<CsvRow>& rows, std::string& error, const CsvLimits& limits,
               std::vector<std::size_t>* line_of)
{
    rows.clear();
    if (line_of)
        line_of->clear();
    // A UTF-8 byte order mark at the start would otherwise become part of the first field.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    CsvReader reader(text, limits);
    CsvRow row;
    while (reader.next(row)) {
        // The check comes before the push, so max_rows rows are accepted and the next one fails,
        // named by its start line.
        if (rows.size() == limits.max_rows) {
            error = "line " + std::to_string(reader.start_line()) + ": more than " +
                    std::to_string(limits.max_rows) + " rows";
            return false;
        }
        rows.push_back(std::move(row));
        if (line_of)
            line_of->push_back(reader.start_line());
    }
    // next returns false both at the end and on an error; only a set error_ tells them apart.
    error = reader.error();
    return error.empty();
}

std::string csv_line(const CsvRow& row)
{
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i)
            out += ',';
        if (!needs_quotes(row[i])) {
            out += row[i];
            continue;
        }
        out += '"';
        for (char c : row[i])
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
    }
    // Each line ends with CRLF, which the reader accepts as a line end.
    return out + "\r\n";
}

}  // namespace kt42r
