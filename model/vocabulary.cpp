#include "model/vocabulary.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "model/record_codec.h"
#include "util/append.h"
#include "util/bytes.h"
#include "util/text.h"

namespace kt42r {

const EraseNames ERASE_NAMES_DEFAULT = {
    "QUICK ERASE", "FULL ERASE", "DoD ERASE", "DoD ERASE+VERIFY", "FULL ERASE 7-PASS", "NSA ERASE",
};

const EraseNames ERASE_NAMES_OVERWRITE = {
    "QUICK OVERWRITE",         "FULL OVERWRITE",   "3-PASS OVERWRITE",
    "3-PASS OVERWRITE+VERIFY", "7-PASS OVERWRITE", "NSA ERASE",
};

EraseNames ERASE_NAMES = ERASE_NAMES_DEFAULT;

void select_erase_names(std::string_view customer_code)
{
    ERASE_NAMES = customer_code == "00700" ? ERASE_NAMES_OVERWRITE : ERASE_NAMES_DEFAULT;
}

namespace {

// Names shared by both job name tables; nullptr where the tables differ or
// have no entry.
const char* common_job_name(int code, const EraseNames& erase_names)
{
    switch (code) {
    case 1: return "COPY";
    case 2: return "COMPARE";
    case 3: return "COPY+COMPARE";
    case 4: return "SCAN";
    case 5: case 6: case 7: case 8: case 9: return erase_names[static_cast<std::size_t>(code - 5)];
    case 10: return "SECURE ERASE";
    case 35: return "E.SECURE ERASE";
    case 36: return erase_names[5];
    case 37: return "BLOCK ERASE";
    default: return nullptr;
    }
}

// A fixed-width text field printed with %s: it ends at its first NUL or at
// its width, never past the field.
std::string field_as_c_text(std::string_view field)
{
    std::size_t nul = field.find('\0');
    return std::string(field.substr(0, nul));
}

}  // namespace

std::string job_name(int code, const EraseNames& erase_names)
{
    if (const char* name = common_job_name(code, erase_names))
        return name;
    switch (code) {
    case 0: return "STANDBY";
    case 20: return "COPY";
    case 26: return "GET ID";
    case 30: return "BMB21-2007 ERASE(7-PASS)";
    case 31: case 32: return "HMG ERASE(3-PASS)";
    case 33: return "VSITR ERASE(7-PASS)";
    case 34: return "CUSTOM ERASE";
    case 38: return "CRYPTO SCRAMBLE";
    case 39: return "OVERWRITE";
    default: return std::to_string(code);
    }
}

std::string record_job_name(int code, const EraseNames& erase_names)
{
    if (const char* name = common_job_name(code, erase_names))
        return name;
    if (code == 0)
        return "NOTHING";
    if (code >= 11)
        return "NULL FUNCTION";
    // Codes 0..10 are all named above; a negative code is not a byte.
    return std::to_string(code);
}

const char* verify_mark(int job_code, std::uint8_t option_flags)
{
    bool marked_job = job_code == 6 || job_code == 9 || job_code == 10 || job_code == 35;
    return marked_job && (option_flags & 1) ? "(+V)" : "";
}

std::string port_state_name(int code)
{
    switch (code) {
    case 0: case 1: return " ";
    case 2: return "TURNING ON";
    case 3: return "READY";
    case 4: return "READ";
    case 5: return "WRITE";
    case 6: return "COMPARE";
    case 7: return "ERASE";
    case 8: return "SECURE ERASE";
    case 9: return "STOP MOTOR";
    case 16: return "FINISH";
    default: return std::to_string(code);
    }
}

namespace {

// bytes / 2^shift rounded to a whole number as printf's "%.0f" rounds the
// exact quotient: to nearest, a tie to even.
std::uint64_t rounded_shift(std::uint64_t bytes, unsigned shift)
{
    const std::uint64_t whole = bytes >> shift;
    const std::uint64_t rest = bytes & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return whole + ((rest > half || (rest == half && (whole & 1))) ? 1 : 0);
}

}  // namespace

char* put_capacity_text(char* p, std::uint64_t total_sectors, std::uint16_t sector_size)
{
    if (sector_size == 0)
        return p;
    // The size is taken as a double, as the machine's tools do; dividing it
    // by a power of two is exact, so the printf rounding can be done on the
    // whole number. A 64-bit product is below 2^64: at most 11 digits of GB.
    const double bytes = static_cast<double>(total_sectors * sector_size);
    if (bytes >= 9223372036854775808.0) {  // 2^63: beyond any drive, printf does it
        const int n = std::snprintf(p, CAPACITY_ROOM, "%.0fGB", bytes / 1073741824.0);
        return p + (n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), CAPACITY_ROOM - 1) : 0);
    }
    const auto b = static_cast<std::uint64_t>(bytes);
    if (bytes >= 107374182400.0) {
        p = put_uint(p, rounded_shift(b, 30));
    } else if (bytes >= 10485760000.0) {
        const std::uint64_t tenths = rounded_shift(b * 10, 30);  // b * 10 < 2^40 here
        p = put_uint(p, tenths / 10);
        *p++ = '.';
        p = put_uint(p, tenths % 10);
    } else {
        p = put_uint(p, rounded_shift(b, 20));
        *p++ = 'M';
        *p++ = 'B';
        return p;
    }
    *p++ = 'G';
    *p++ = 'B';
    return p;
}

void append_capacity_text(std::string& out, std::uint64_t total_sectors, std::uint16_t sector_size)
{
    TextRoom room(out, CAPACITY_ROOM);
    room.cursor() = put_capacity_text(room.cursor(), total_sectors, sector_size);
}

std::string capacity_text(std::uint64_t total_sectors, std::uint16_t sector_size)
{
    std::string out;
    append_capacity_text(out, total_sectors, sector_size);
    return out;
}

char* put_size_text(char* p, std::uint64_t sectors, std::uint16_t sector_size)
{
    if (sector_size == 0) {
        *p++ = ' ';
        return p;
    }
    const std::uint64_t per = 1048576u / sector_size;  // sectors per MiB, at least 16
    // Sectors of a power of two bytes (as good as all drives) make a power
    // of two per MiB: shifts instead of divisions, three sizes a port line.
    const bool whole = std::has_single_bit(sector_size);
    const int shift = std::countr_zero(per);
    const std::uint64_t mib = whole ? sectors >> shift : sectors / per;
    const std::uint64_t rest = whole ? sectors & (per - 1) : sectors % per;
    auto mb = static_cast<std::uint32_t>(mib);
    const char* unit = "GB";
    if (mb == 0) {
        p = put_uint(p, static_cast<unsigned long>(sectors * sector_size / 1024));
        unit = "KB";
    } else if (mb < 10000) {
        p = put_uint(p, mb);
        *p++ = '.';
        p = put_uint(p, static_cast<unsigned>(whole ? (rest * 10) >> shift : rest * 10 / per));
        unit = "MB";
    } else {
        // One decimal digit of GiB by 103, not 102.4: 1023 MiB still reads .9.
        p = put_uint(p, mb >> 10);
        *p++ = '.';
        p = put_uint(p, (mb % 1024) / 103);
    }
    *p++ = unit[0];
    *p++ = unit[1];
    return p;
}

void append_size_text(std::string& out, std::uint64_t sectors, std::uint16_t sector_size)
{
    TextRoom room(out, CAPACITY_ROOM);
    room.cursor() = put_size_text(room.cursor(), sectors, sector_size);
}

std::string size_text(std::uint64_t sectors, std::uint16_t sector_size)
{
    std::string out;
    append_size_text(out, sectors, sector_size);
    return out;
}

void trim_spaces(std::string& text)
{
    std::size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(end + 1);
    text.erase(0, text.find_first_not_of(' '));
}

void trim_line_end(std::string& text)
{
    std::size_t end = text.find_last_not_of("\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
}

namespace {

// A field is read eight bytes at a time (bytes_other_than): every record of
// a report reads three. A text of eight bytes or more is read in whole
// words only, the word at its far end overlapping the one before it where
// the length is not a multiple of eight, so no byte is left to a loop of
// its own.
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

// The word at p + at, and the high bit of each of its bytes that is (not) b.
std::uint64_t bytes_equal(const std::uint8_t* p, std::size_t at, std::uint8_t b)
{
    return ~bytes_other_than(read_u64_le(p + at), b) & HIGH_BITS;
}
std::uint64_t bytes_other(const std::uint8_t* p, std::size_t at, std::uint8_t b)
{
    return bytes_other_than(read_u64_le(p + at), b);
}

// The first of the first size bytes whose high bit found() sets for its word, or size.
template <typename Found>
std::size_t first_byte(const std::uint8_t* p, std::size_t size, Found found)
{
    for (std::size_t at = 0;; at += 8) {
        const std::size_t word = at + 8 <= size ? at : size - 8;
        if (const std::uint64_t bits = found(p, word))
            return word + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
        if (word + 8 == size)
            return size;
    }
}

// Where the field's first NUL is, or its size.
std::size_t field_end(const std::uint8_t* p, std::size_t size)
{
    if (size >= 8)
        return first_byte(p, size, [](const std::uint8_t* q, std::size_t at) { return bytes_equal(q, at, 0); });
    std::size_t at = 0;
    while (at < size && p[at] != 0)
        ++at;
    return at;
}

// The end of the first end bytes without their trailing blanks.
std::size_t trimmed_end(const std::uint8_t* p, std::size_t end)
{
    if (end < 8) {
        while (end > 0 && p[end - 1] == ' ')
            --end;
        return end;
    }
    for (std::size_t at = end;;) {
        const std::size_t word = at >= 8 ? at - 8 : 0;
        if (const std::uint64_t other = bytes_other(p, word, ' '))
            return word + static_cast<std::size_t>(63 - std::countl_zero(other)) / 8 + 1;
        if (word == 0)
            return 0;
        at = word;
    }
}

// The first of the first end bytes that is not a blank, or end.
std::size_t trimmed_begin(const std::uint8_t* p, std::size_t end)
{
    if (end >= 8)
        return first_byte(p, end, [](const std::uint8_t* q, std::size_t at) { return bytes_other(q, at, ' '); });
    std::size_t at = 0;
    while (at < end && p[at] == ' ')
        ++at;
    return at;
}

}  // namespace

std::string_view copy_field_view(std::string_view field)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(field.data());
    // The blanks at the end first: a padded field's text is short, and a
    // NUL is looked for before its end only. A NUL there ends the text.
    std::size_t end = trimmed_end(p, field.size());
    if (const std::size_t nul = field_end(p, end); nul < end)
        end = trimmed_end(p, nul);
    const std::size_t begin = trimmed_begin(p, end);
    return field.substr(begin, end - begin);
}

std::string copy_field_text(std::string_view field)
{
    return std::string(copy_field_view(field));
}

std::string copy_field_text(const std::uint8_t* field, std::size_t width)
{
    return copy_field_text(std::string_view(reinterpret_cast<const char*>(field), width));
}

namespace {

struct LineParts {
    std::uint32_t record_no;
    LogTime start;
    std::uint16_t port_no;
    int job_code;
    std::uint8_t option_flags;
    std::string_view job_name_text;
    int job_width;
    std::uint8_t result;
    std::uint32_t job_time_ms;
    std::uint64_t total_sectors;
    std::uint16_t sector_size;
    std::string_view drive_model, drive_firmware, drive_serial;
};

std::string record_line(const LineParts& r)
{
    // The record number is printed as the machine's signed 32-bit value.
    auto shown_no = static_cast<std::int32_t>(r.record_no + 1u);
    std::string line = strprintf("%07d %04d-%02d-%02d %02d:%02d:%02d  %03d  ", shown_no, r.start.year,
                                 r.start.month, r.start.day, r.start.hour, r.start.minute,
                                 r.start.second, r.port_no);
    if (r.job_code == 50) {
        line += strprintf("%-*s  ", r.job_width, field_as_c_text(r.job_name_text).c_str());
    } else {
        const std::string job = record_job_text(r.job_code, r.option_flags, {});
        line += strprintf("%-*s", r.job_width, job.c_str());
    }
    line += strprintf("%-9s", pass_fail_word(r.result));
    line += strprintf(" Spent %05u seconds ", r.job_time_ms / 1000);
    if (r.sector_size != 0)
        line += strprintf(" %-10s", capacity_text(r.total_sectors, r.sector_size).c_str());
    else
        line += " (NULL) ";
    line += strprintf(" %-30s", copy_field_text(r.drive_model).c_str());
    line += strprintf(" %-8s", copy_field_text(r.drive_firmware).c_str());
    line += strprintf(" %s", copy_field_text(r.drive_serial).c_str());
    return line;
}

}  // namespace

std::string format_record_line(const DuplicatorLogRecord& r)
{
    return record_line({r.record_no(), r.start_time(), r.port_no(), r.job_code(), r.option_flags(),
                        r.job_name_text(), 16, r.result(), r.job_time_ms(), r.total_sectors(),
                        r.sector_size(), r.drive_model(), r.drive_firmware(), r.drive_serial()});
}

std::string format_record_line(const ClearLogRecord& r)
{
    return record_line({r.record_no(), r.start_time(), r.port_no(), r.job_code(), r.option_flags(),
                        r.job_name_text(), 25, r.result(), r.job_time_ms(), r.total_sectors(),
                        r.sector_size(), r.drive_model(), r.drive_firmware(), r.drive_serial()});
}

}  // namespace kt42r
