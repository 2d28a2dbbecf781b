#include "central/record_row.h"

#include "logstore/log_data_file.h"
#include "logstore/vocabulary.h"
#include "protocol/machine_kind.h"

#include <cstdio>

namespace kt42r::central {

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 if none.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n)
{
    const unsigned char c = p[0];
    std::size_t len = 0;
    unsigned min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    unsigned code = c & (0xFF >> (len + 1));
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}

// COPY's text format takes a backslash as the start of an escape.
void append_copy_text(std::string& out, std::string_view text)
{
    for (char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
}

void append_field(std::string& out, std::string_view bytes)
{
    append_copy_text(out, central_text(copy_field_view(bytes)));
}

template <typename T>
void append_number(std::string& out, T value)
{
    out += std::to_string(value);
}

void append_time(std::string& out, const LogTime& t)
{
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days[t.month - 1] ||
        (t.month == 2 && t.day == 29 && !leap) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        out += "\\N";
        return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    out += text;
}

// The decoded columns of either layout, from started_at to sector_size.
template <typename Record>
void append_decoded(std::string& out, const Record& r)
{
    append_time(out, r.start_time());
    out += '\t';
    append_number(out, r.port_no());
    out += '\t';
    append_number(out, static_cast<int>(r.job_code()));
    out += '\t';
    append_copy_text(out, central_text(job_name(r.job_code())));
    out += '\t';
    append_number(out, static_cast<int>(r.result()));
    out += '\t';
    append_field(out, r.drive_model());
    out += '\t';
    append_field(out, r.drive_serial());
    out += '\t';
    // bigint is signed; a count above its range is no capacity at all.
    if (r.total_sectors() > static_cast<std::uint64_t>(INT64_MAX))
        out += "\\N";
    else
        append_number(out, r.total_sectors());
    out += '\t';
    append_number(out, r.sector_size());
}

}  // namespace

std::string central_text(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = p[i];
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (std::size_t len = c >= 0x80 ? utf8_sequence(p + i, bytes.size() - i) : 0) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
        }
    }
    return out;
}

void append_record_row(std::string& out, const MachineInfo& info, const std::string& station,
                       const std::uint8_t* record)
{
    static const char hex[] = "0123456789abcdef";
    append_copy_text(out, central_text(info.machine_id()));
    out += '\t';
    append_number(out, stored_record_no(record, info));
    out += "\t\\\\x";
    for (std::size_t i = 0; i < LOG_RECORD_SIZE; ++i) {
        out += hex[record[i] >> 4];
        out += hex[record[i] & 15];
    }
    out += '\t';
    append_copy_text(out, central_text(station));
    out += '\t';
    switch (machine_traits(info.deviceType()).records) {
    case RecordLayout::Duplicator:
        append_decoded(out, converted_duplicator_record(record));
        break;
    case RecordLayout::Clear:
        append_decoded(out, converted_clear_record(record));
        break;
    case RecordLayout::None:
        out += "\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N";
        break;
    }
    out += '\n';
}

}  // namespace kt42r::central
