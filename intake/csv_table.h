// Comma-separated tables as spreadsheets write them: one row a line (CR LF
// or LF), fields split by commas, a field in double quotes may hold commas,
// line ends and doubled quotes (""). Every byte is someone else's: the
// reader refuses what it cannot take apart whole and names the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r {

using CsvRow = std::vector<std::string>;

struct CsvLimits {
    std::size_t max_rows = 200000;
    std::size_t max_fields = 32;
    std::size_t max_field_bytes = 200;
};

// The rows of text, with a leading UTF-8 byte order mark dropped; blank
// lines are skipped. false with "line N: ..." for an open quote at the
// end, text after a closing quote, NUL bytes, or a table over the limits.
// line_of, when given, receives the line each row starts on.
bool parse_csv(std::string_view text, std::vector<CsvRow>& rows, std::string& error,
               const CsvLimits& limits = {}, std::vector<std::size_t>* line_of = nullptr);

// One row as written: fields quoted where they hold a comma, a quote, a
// line end or blanks at either end; ends with CR LF.
std::string csv_line(const CsvRow& row);

}  // namespace kt42r
