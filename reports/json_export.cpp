#include "reports/json_export.h"

#include "logstore/vocabulary.h"
#include "protocol/machine_kind.h"
#include "util/append.h"
#include "util/base64.h"
#include "util/text.h"

#include <type_traits>

namespace kt42r {

namespace {

constexpr std::size_t EXPORT_PIECE = 1 << 20;

// What an erase method is, as far as its definition says: overwrite passes,
// the data of each pass, and whether the machine reads the drive back after
// them (the compare pass its port status shows). The record itself keeps
// none of this, only the job code. Zero passes: the method does not say
// (drive-internal erase commands, custom methods).
struct EraseMethod {
    int job_code;
    int passes;
    const char* pattern;  // nullptr: the method fixes no pattern
    bool compare_pass;
};

constexpr EraseMethod ERASE_METHODS[] = {
    {5, 1, nullptr, false},   {6, 1, nullptr, false},
    {7, 3, "00,FF,random", false},  {8, 3, "00,FF,random", true},
    {9, 7, nullptr, true},    {36, 2, nullptr, true},
    {30, 7, nullptr, false},  {31, 3, "00,FF,random", false},
    {32, 3, "00,FF,random", false}, {33, 7, "00,FF,00,FF,00,FF,AA", false},
};

const EraseMethod* erase_method(int job_code)
{
    for (const EraseMethod& m : ERASE_METHODS)
        if (m.job_code == job_code)
            return &m;
    return nullptr;
}

Json text_or_null(const char* text)
{
    return text ? Json(text) : Json(nullptr);
}

// A record date as ISO 8601 without an offset; null when the bytes are not
// a calendar date and time (a damaged record).
Json iso_local(const RecordDate& d, std::uint32_t plus_seconds)
{
    LocalTime t;
    t.year = d[0] + 2000;
    t.month = d[1];
    t.day = d[2];
    t.hour = d[3];
    t.minute = d[4];
    t.second = d[5];
    static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > month_days[t.month - 1] || t.hour > 23 ||
        t.minute > 59 || t.second > 59 || (t.month == 2 && t.day == 29 && t.year % 4 != 0))
        return nullptr;
    t = civil_from_seconds(seconds_from_civil(t) + plus_seconds);
    return strprintf("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

template <typename Record>
Json drive_object(const Record& r)
{
    const std::uint64_t sectors = r.total_sectors();
    Json drive;
    drive["model"] = copy_field_view(r.drive_model());
    drive["serial"] = copy_field_view(r.drive_serial());
    drive["firmware"] = copy_field_view(r.drive_firmware());
    drive["sector_size"] = r.sector_size();
    drive["sectors"] = sectors;
    drive["capacity_bytes"] = sectors * r.sector_size();
    return drive;
}

// The fields every kind shares, up to the drive.
template <typename Record>
Json common_fields(const Record& r, const char* kind, const char* result_word)
{
    const RecordDate start = record_date_at(r.data() + Record::START_TIME);
    const std::uint32_t seconds = r.job_time_ms() / 1000;
    Json j;
    j["record_number"] = static_cast<std::uint64_t>(r.record_no()) + 1;
    j["machine_kind"] = kind;
    j["job"] = {{"code", r.job_code()}, {"name", job_name(r.job_code())}};
    j["port"] = r.port_no();
    j["start_time"] = iso_local(start, 0);
    j["end_time"] = iso_local(start, seconds);
    j["elapsed_seconds"] = seconds;
    j["result"] = {{"code", r.result()}, {"word", result_word}};
    j["drive"] = drive_object(r);
    return j;
}

// The record's bytes as stored: the swap back of the converted copy.
template <typename Record>
std::string stored_base64(Record r)
{
    if constexpr (std::is_same_v<Record, DuplicatorLogRecord>)
        swap_duplicator_record(r);
    else
        swap_clear_record(r);
    return base64_encode(r.data(), LOG_RECORD_SIZE);
}

const char* copy_area_name(int mode)
{
    switch (mode) {
    case 0: return "system_and_files";
    case 1: return "partition";
    case 2: return "whole_drive";
    case 3: return "percentage";
    default: return nullptr;
    }
}

Json source_drive(const DuplicatorLogRecord* source)
{
    if (!source)
        return nullptr;
    Json drive = drive_object(*source);
    drive["record_number"] = static_cast<std::uint64_t>(source->record_no()) + 1;
    return drive;
}

Json duplicator_fields(const DuplicatorLogRecord& r, const DuplicatorLogRecord* source)
{
    const bool copy = is_copy_job(r.job_code());
    const std::uint64_t sector_size = r.sector_size();
    Json d;
    d["role"] = !copy ? "single" : r.port_no() == 1 ? "source" : "target";
    d["source_drive"] = source_drive(copy && r.port_no() != 1 ? source : nullptr);
    Json area;
    area["mode"] = r.copy_area_mode();
    area["name"] = text_or_null(copy_area_name(r.copy_area_mode()));
    area["start_percent"] = r.copy_area_mode() == 3 ? Json(r.range_start()) : Json(nullptr);
    area["end_percent"] = r.copy_area_mode() == 3 ? Json(r.range_end()) : Json(nullptr);
    d["copy_area"] = std::move(area);
    d["verify"] = r.with_verify();
    d["capacity_sectors"] = r.capacity_sectors();
    d["data_size_sectors"] = r.data_size_sectors();
    d["data_size_bytes"] = r.data_size_sectors() * sector_size;
    if (r.source_crc64_low() != 0 || r.source_crc64_high() != 0) {
        std::string crc;
        append_hex(crc, r.source_crc64_high(), 8);
        append_hex(crc, r.source_crc64_low(), 8);
        d["source_crc64"] = crc;
    } else {
        d["source_crc64"] = nullptr;
    }
    d["copy_time_ms"] = r.copy_time_ms();
    d["compare_time_ms"] = r.compare_time_ms();
    d["read_speed_bytes_per_second"] = r.read_speed() * sector_size;
    d["write_speed_bytes_per_second"] = r.write_speed() * sector_size;
    d["power_on_hours"] = r.power_on_hours();
    d["power_cycle_count"] = r.power_cycle_count();
    d["machine_firmware"] = strprintf("%d.%02d.%d", r.fw_major(), r.fw_minor(), r.fw_build());
    return d;
}

Json eraser_fields(const ClearLogRecord& r)
{
    const EraseMethod* m = erase_method(r.job_code());
    Json e;
    e["method"] = job_name(r.job_code());
    e["passes"] = m && m->passes ? Json(m->passes) : Json(nullptr);
    e["pattern"] = text_or_null(m ? m->pattern : nullptr);
    e["compare_pass"] = m && m->compare_pass;
    e["verify"] = r.with_verify();
    e["bad_sector_count"] = r.bad_sector_count();
    e["first_bad_sector"] = r.bad_sector_count() != 0 ? Json(r.first_bad_sector()) : Json(nullptr);
    return e;
}

const char* machine_kind_name(std::uint8_t device_type)
{
    switch (machine_traits(device_type).records) {
    case RecordLayout::Duplicator: return "duplicator";
    case RecordLayout::Clear: return "eraser";
    case RecordLayout::None: break;
    }
    return "other";
}

Json document_head(const MachineInfo& info, const DayDate& from, const DayDate& to,
                   const JsonReportHeader& header)
{
    Json doc;
    doc["schema"] = JSON_RECORDS_SCHEMA;
    doc["generator"] = {{"program", header.program}, {"version", header.version}};
    Json machine;
    machine["machine_id"] = info.machine_id();
    machine["nickname"] = info.nickName();
    machine["model"] = info.modelName();
    machine["firmware_version"] = info.version();
    machine["port_quantity"] = info.maxDeviceQty();
    machine["kind"] = machine_kind_name(info.deviceType());
    doc["machine"] = std::move(machine);
    doc["range"] = {{"from", strprintf("%04d-%02d-%02d", from.year, from.month, from.day)},
                    {"to", strprintf("%04d-%02d-%02d", to.year, to.month, to.day)}};
    doc["made_at"] = iso8601_with_offset(header.made, header.utc_offset_minutes);
    return doc;
}

// The records of the range, one line each, a comma before all but the first.
template <typename Record>
bool json_walk(const LogDataRecords& records, const DayDate& from, const DayDate& to,
               std::string& out, const ExportSink& sink, std::size_t& written)
{
    DuplicatorLogRecord source;
    bool have_source = false;
    int previous_serial = -1;
    for (std::size_t i = 0; i < records.count; ++i) {
        Record r;
        r.assign(records.record(i), records.record_size);
        if (r.job_serial() != previous_serial)
            have_source = false;
        previous_serial = r.job_serial();
        const bool in_range = date_in_range(record_date_at(r.data() + Record::START_TIME), from, to);
        Json j;
        if constexpr (std::is_same_v<Record, DuplicatorLogRecord>) {
            // A run's source drive is named for its targets even when the
            // source record itself lies before the range.
            swap_duplicator_record(r);
            if (r.port_no() == 1 && is_copy_job(r.job_code())) {
                source = r;
                have_source = true;
            }
            if (!in_range)
                continue;
            j = json_record(r, have_source ? &source : nullptr);
        } else {
            if (!in_range)
                continue;
            swap_clear_record(r);
            j = json_record(r);
        }
        out += written++ ? ",\n" : "\n";
        out += json_record_text(j);
        if (out.size() >= EXPORT_PIECE) {
            if (!sink(out))
                return false;
            out.clear();
        }
    }
    return true;
}

}  // namespace

const char* program_version()
{
    return KT42R_VERSION_TEXT;
}

Json json_record(const DuplicatorLogRecord& record, const DuplicatorLogRecord* source)
{
    Json j = common_fields(record, "duplicator", duplicator_result_word(record.result()));
    j["duplicator"] = duplicator_fields(record, source);
    j["stored_base64"] = stored_base64(record);
    return j;
}

Json json_record(const ClearLogRecord& record)
{
    Json j = common_fields(record, "eraser", record.result() == 0 ? "PASS" : "FAIL");
    j["eraser"] = eraser_fields(record);
    j["stored_base64"] = stored_base64(record);
    return j;
}

std::string json_record_text(const Json& record)
{
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string iso8601_with_offset(const LocalTime& t, int utc_offset_minutes)
{
    const int a = utc_offset_minutes < 0 ? -utc_offset_minutes : utc_offset_minutes;
    return strprintf("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, utc_offset_minutes < 0 ? '-' : '+', a / 60, a % 60);
}

bool json_export(const MachineInfo& info, const LogDataRecords& records, const DayDate& from,
                 const DayDate& to, const JsonReportHeader& header, const ExportSink& sink,
                 std::size_t* record_count)
{
    // The head is written whole but for its closing brace; "records" is its
    // last member and follows one record per line.
    std::string out = json_record_text(document_head(info, from, to, header));
    out.pop_back();
    out += ",\"records\":[";
    out.reserve(EXPORT_PIECE + 8192);
    std::size_t written = 0;
    bool ok = true;
    switch (machine_traits(info.deviceType()).records) {
    case RecordLayout::Duplicator:
        ok = json_walk<DuplicatorLogRecord>(records, from, to, out, sink, written);
        break;
    case RecordLayout::Clear:
        ok = json_walk<ClearLogRecord>(records, from, to, out, sink, written);
        break;
    case RecordLayout::None:
        break;
    }
    if (record_count)
        *record_count = written;
    if (!ok)
        return false;
    out += written ? "\n]}\n" : "]}\n";
    return sink(out);
}

std::string json_export_text(const MachineInfo& info, const LogDataRecords& records,
                             const DayDate& from, const DayDate& to, const JsonReportHeader& header)
{
    std::string text;
    json_export(info, records, from, to, header, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace kt42r
