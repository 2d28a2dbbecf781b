/*
 * Reads and writes one machine's cursor file. write_cursor renders five CRLF lines and replaces
 * the file whole; read_cursor accepts only that exact shape. Any other file, including a four-line
 * first-format file or an out-of-range number, reads as the empty cursor.
 */
#include "central/cursor_file.h"

#include "model/log_record.h"
#include "protocol/crc.h"
#include "util/file_io.h"
#include "util/text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kt42r::central {

namespace {

constexpr const char* MAGIC = "kt42r central cursor 2";

// The text after "<key> " on a line of its own, or false.
bool line_value(const std::string& line, const char* key, std::string& value)
{
    const std::size_t n = std::strlen(key);
    // The key must be followed by one space and at least one character; a value over 64 characters
    // is refused too.
    if (line.size() <= n + 1 || line.compare(0, n, key) != 0 || line[n] != ' ')
        return false;
    value = line.substr(n + 1);
    return !value.empty() && value.size() <= 64;
}

bool parse_number(const std::string& text, int base, std::uint64_t max, std::uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // strtoull would skip leading spaces and take a sign, wrapping "-1" to a huge value, so those
    // are refused by hand; an overflow gives ULLONG_MAX, above every max passed here.
    if (*end != '\0' || text[0] == '-' || text[0] == '+' || text[0] == ' ' || v > max)
        return false;
    out = v;
    return true;
}

}  // namespace

std::string cursor_file_path(const std::string& dir, const std::string& machine_id)
{
    return join_path(dir, safe_file_name(machine_id) + ".cursor");
}

Cursor read_cursor(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(path, bytes, 4096))
        return {};
    std::vector<std::string> lines;
    std::string line;
    // Bytes after the last LF stay in line, and a non-empty remainder fails the check below, so a
    // file cut mid-line is refused.
    for (std::uint8_t b : bytes) {
        if (b == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    Cursor c;
    std::string records, crc, generation;
    std::uint64_t n = 0, value = 0, g = 0;
    if (!line.empty() || lines.size() != 5 || lines[0] != MAGIC ||
        !line_value(lines[1], "database", c.database_id) || !line_value(lines[2], "records", records) ||
        !line_value(lines[3], "last", crc) || !line_value(lines[4], "generation", generation) ||
        !parse_number(records, 10, UINT64_MAX / 2, n) || !parse_number(crc, 16, UINT32_MAX, value) ||
        !parse_number(generation, 10, UINT32_MAX, g) || (n == 0) != (g == 0))
        return {};
    c.records = n;
    c.last_crc = static_cast<std::uint32_t>(value);
    c.generation = static_cast<std::uint32_t>(g);
    return c;
}

bool write_cursor(const std::string& path, const Cursor& cursor)
{
    char tail[128];
    // Records 3, CRC 0x1a2b, generation 2 give "records 3\r\nlast 00001a2b\r\ngeneration 2\r\n".
    std::snprintf(tail, sizeof tail, "records %" PRIu64 "\r\nlast %08" PRIx32 "\r\ngeneration %" PRIu32 "\r\n",
                  cursor.records, cursor.last_crc, cursor.generation);
    const std::string text =
        std::string(MAGIC) + "\r\ndatabase " + cursor.database_id + "\r\n" + tail;
    return write_file_atomic(path, text.data(), text.size());
}

}  // namespace kt42r::central
