#include "reports/log_export.h"

#include "logstore/vocabulary.h"
#include "util/text.h"

#include <vector>

namespace kt42r {

namespace {

long as_long(std::uint32_t v)
{
    return static_cast<long>(static_cast<std::int32_t>(v));
}

bool is_copy_job(int job_code)
{
    return job_code == 1 || job_code == 2 || job_code == 3;
}

std::string capacity_field(std::uint64_t total_sectors, std::uint16_t sector_size)
{
    return sector_size != 0 ? capacity_text(total_sectors, sector_size) : "0";
}

std::string join_csv(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += ',';
        line += csv_field(fields[i]);
    }
    return line;
}

// The fields both layouts share, from the record number to the second.
template <typename Record>
std::vector<std::string> csv_lead_fields(const Record& r)
{
    const RecordDate d = record_date_at(r.data() + Record::START_TIME);
    return {strprintf("%ld", as_long(r.record_no() + 1)), strprintf("%d", r.port_no()),
            strprintf("%d", d[0] + 2000), strprintf("%d", d[1]), strprintf("%d", d[2]),
            strprintf("%d", d[3]), strprintf("%d", d[4]), strprintf("%d", d[5])};
}

template <typename Record>
void add_drive_fields(std::vector<std::string>& fields, const Record& r)
{
    fields.push_back(copy_field_text(r.drive_model()));
    fields.push_back(copy_field_text(r.drive_firmware()));
    fields.push_back(copy_field_text(r.drive_serial()));
}

// The source line rule of the CSV walk, over either layout.
template <typename Record, typename Format>
std::string csv_walk(const LogDataRecords& records, const DayDate& from, const DayDate& to,
                     Format format)
{
    std::string out;
    std::string pending;
    int previous_serial = -1;
    for (std::size_t i = 0; i < records.count; ++i) {
        Record r;
        r.assign(records.record(i), records.record_size);
        if (r.job_serial() != previous_serial)
            pending.clear();
        previous_serial = r.job_serial();
        if (!date_in_range(record_date_at(r.data() + Record::START_TIME), from, to))
            continue;
        if constexpr (std::is_same_v<Record, DuplicatorLogRecord>)
            swap_duplicator_record(r);
        else
            swap_clear_record(r);
        const std::string line = format(r) + "\n";
        if (r.port_no() == 1 && is_copy_job(r.job_code())) {
            pending = line;
            continue;
        }
        out += pending;
        pending.clear();
        out += line;
    }
    return out;
}

std::string xml_line(const char* name, const std::string& value)
{
    return strprintf("    <%s>%s</%s>\n", name, xml_escape(value).c_str(), name);
}

template <typename Record>
std::string xml_element(const Record& r)
{
    const RecordDate d = record_date_at(r.data() + Record::START_TIME);
    std::string out = "  <Record>\n";
    out += xml_line("IndexNo", strprintf("%ld", as_long(r.record_no() + 1)));
    out += xml_line("PortNo", strprintf("%d", r.port_no()));
    out += xml_line("Year", strprintf("%d", d[0] + 2000));
    out += xml_line("Month", strprintf("%d", d[1]));
    out += xml_line("Day", strprintf("%d", d[2]));
    out += xml_line("Hour", strprintf("%d", d[3]));
    out += xml_line("Minute", strprintf("%d", d[4]));
    out += xml_line("Second", strprintf("%d", d[5]));
    out += xml_line("SpendSecond", strprintf("%d", static_cast<int>(r.job_time_ms() / 1000)));
    out += xml_line("Job", job_name(r.job_code()));
    out += xml_line("Result", r.result() == 0 ? "PASS" : "FAIL");
    out += xml_line("Capacity", capacity_field(r.total_sectors(), r.sector_size()));
    out += xml_line("Model", copy_field_text(r.drive_model()));
    out += xml_line("Version", copy_field_text(r.drive_firmware()));
    out += xml_line("SerialNo", copy_field_text(r.drive_serial()));
    out += "  </Record>";
    return out;
}

template <typename Record>
std::string xml_walk(const LogDataRecords& records, const DayDate& from, const DayDate& to)
{
    std::string out;
    for (std::size_t i = 0; i < records.count; ++i) {
        Record r;
        r.assign(records.record(i), records.record_size);
        if (!date_in_range(record_date_at(r.data() + Record::START_TIME), from, to))
            continue;
        if constexpr (std::is_same_v<Record, DuplicatorLogRecord>)
            swap_duplicator_record(r);
        else
            swap_clear_record(r);
        if (r.port_no() == 1 && is_copy_job(r.job_code()))
            continue;
        out += xml_element(r) + "\n";
    }
    return out;
}

// Length of the UTF-8 sequence at s[i], 0 when it is not a well-formed one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    }
    if (n == 0 || i + n > s.size())
        return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

}  // namespace

std::string csv_header(bool soho)
{
    return soho ? "indexNo,Port No,Year,Month,Day,Hour,Minute,Second,spend time(second),Job,Result,"
                  "Capacity,Total Sectors,model,version,serial number,Machine Model,Machine ID,"
                  "Machine Firmware Version,Copy Time,Comnpare Time"
                : "indexNo,Port No,Year,Month,Day,Hour,Minute,Second,spend time(second),Job,Result,"
                  "Capacity,model,version,serial number";
}

std::string csv_field(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csv_record_line(const DuplicatorLogRecord& r, bool soho)
{
    std::vector<std::string> f = csv_lead_fields(r);
    // An aborted job has no time: the field is a single space.
    f.push_back(r.result() == 1 ? " " : strprintf("%d", static_cast<int>(r.job_time_ms() / 1000)));
    f.push_back(job_name(r.job_code()) + verify_mark(r.job_code(), r.option_flags()));
    switch (r.result()) {
    case 0: f.push_back("PASS"); break;
    case 1: f.push_back("ABORT"); break;
    case 80:
    case 81: f.push_back("FAIL(LowSpeed)"); break;
    default: f.push_back("FAIL"); break;
    }
    f.push_back(capacity_field(r.total_sectors(), r.sector_size()));
    if (soho)
        f.push_back(strprintf("%lld", static_cast<long long>(r.total_sectors())));
    add_drive_fields(f, r);
    if (soho) {
        const std::string model = copy_field_text(r.machine_model());
        const int targets = r.port_qty() - 1;
        f.push_back(model == "QP4810XRS007"
                        ? strprintf("SAS/SATA Dup 1-%d (%s)", targets, model.c_str())
                        : strprintf("HDD Duplicator 1-%d (%s)", targets, model.c_str()));
        f.push_back(strprintf("%s.%05d.%05d.%05d.%05d", model.c_str(), r.machine_id_word(0),
                              r.machine_id_word(1), r.machine_id_word(2), r.machine_id_word(3)));
        f.push_back(strprintf("%d.%02d.%d", r.fw_major(), r.fw_minor(), r.fw_build()));
        const long firmware = r.fw_major() * 65536L + r.fw_minor() * 256L + r.fw_build();
        if (r.job_code() == 3 && firmware >= 140290) {  // 2.36.2 and later
            f.push_back(strprintf("%ld", as_long(r.copy_time_ms() / 1000)));
            f.push_back(strprintf("%ld", as_long(r.compare_time_ms() / 1000)));
        }
    }
    return join_csv(f);
}

std::string csv_record_line(const ClearLogRecord& r)
{
    std::vector<std::string> f = csv_lead_fields(r);
    f.push_back(strprintf("%d", static_cast<int>(r.job_time_ms() / 1000)));
    f.push_back(job_name(r.job_code()) + verify_mark(r.job_code(), r.option_flags()));
    f.push_back(r.result() == 0 ? "PASS" : "FAIL");
    f.push_back(capacity_field(r.total_sectors(), r.sector_size()));
    add_drive_fields(f, r);
    return join_csv(f);
}

std::string csv_export_text(const LogDataRecords& records, std::uint8_t device_type,
                            const DayDate& from, const DayDate& to, bool soho)
{
    if (records.count == 0)
        return {};
    std::string out = csv_header(soho) + "\n";
    if (device_type == '3')
        out += csv_walk<DuplicatorLogRecord>(records, from, to, [soho](const DuplicatorLogRecord& r) {
            return csv_record_line(r, soho);
        });
    else if (device_type == '5')
        out += csv_walk<ClearLogRecord>(records, from, to,
                                        [](const ClearLogRecord& r) { return csv_record_line(r); });
    return out;
}

std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (u < 0x20 && c != '\t' && c != '\r' && c != '\n')
            out += '?';
        else if (std::size_t n = utf8_length(text, i); n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        } else {
            out += n == 1 ? c : '?';
        }
        ++i;
    }
    return out;
}

std::string xml_record_element(const DuplicatorLogRecord& record)
{
    return xml_element(record);
}

std::string xml_record_element(const ClearLogRecord& record)
{
    return xml_element(record);
}

std::string xml_drive_element(int port_no, std::string_view model, std::string_view version,
                              std::string_view serial)
{
    std::string out = "  <Record>\n";
    out += xml_line("PortNo", strprintf("%d", port_no));
    out += xml_line("Model", copy_field_text(model.substr(0, 50)));
    out += xml_line("Version", copy_field_text(version.substr(0, 10)));
    out += xml_line("SerialNo", copy_field_text(serial.substr(0, 24)));
    out += "  </Record>";
    return out;
}

std::string xml_document_begin()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TEST_REPORT>\n";
}

std::string xml_document_end()
{
    return "</TEST_REPORT>\n";
}

std::string xml_export_text(const LogDataRecords& records, std::uint8_t device_type,
                            const DayDate& from, const DayDate& to)
{
    if (records.count == 0)
        return {};
    std::string out = xml_document_begin();
    if (device_type == '3')
        out += xml_walk<DuplicatorLogRecord>(records, from, to);
    else if (device_type == '5')
        out += xml_walk<ClearLogRecord>(records, from, to);
    out += xml_document_end();
    return out;
}

}  // namespace kt42r
