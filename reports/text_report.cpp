#include "reports/text_report.h"

#include "logstore/vocabulary.h"
#include "util/text.h"

#include <algorithm>

namespace kt42r {

namespace {

// The report prints 32-bit numbers with "%ld"/"%d" and 64-bit ones with
// "%Ld", all signed, as the machine's own tools read them.
long as_long(std::uint32_t v)
{
    return static_cast<long>(static_cast<std::int32_t>(v));
}

long long as_long_long(std::uint64_t v)
{
    return static_cast<long long>(v);
}

RecordDate start_date(const DuplicatorLogRecord& r)
{
    return record_date_at(r.data() + DuplicatorLogRecord::START_TIME);
}

std::string date_time_text(const char* format, const RecordDate& d)
{
    return strprintf(format, d[0] + 2000, d[1], d[2], d[3], d[4], d[5]);
}

bool is_copy_job(int job_code)
{
    return job_code == 1 || job_code == 2 || job_code == 3;
}

std::string copy_area_text(const DuplicatorLogRecord& first)
{
    switch (first.copy_area_mode()) {
    case 0: return "System and Files\r\n";
    case 1: return "Partition\r\n";
    case 2: return "Whole HDD\r\n";
    case 3: return strprintf("Percentage(%d%% to %d%%)\r\n", first.range_start(), first.range_end());
    default: return strprintf("(%02Xh)\r\n", first.copy_area_mode());
    }
}

std::string sectors_text(const char* format, std::uint64_t sectors, std::uint16_t sector_size)
{
    return strprintf(format, size_text(sectors, sector_size).c_str(), as_long_long(sectors));
}

// The source drive block of a copy job, up to and including the blank line.
std::string copy_source_text(std::span<const DuplicatorLogRecord> run)
{
    const DuplicatorLogRecord& first = run.front();
    const std::uint16_t sector_size = first.sector_size();
    std::string out;
    if (first.port_no() == 1) {
        out += strprintf("     Source HDD Model : %s\r\n", copy_field_text(first.drive_model()).c_str());
        out += strprintf("              Version : %s\r\n", copy_field_text(first.drive_firmware()).c_str());
        out += strprintf("        Serial Number : %s\r\n", copy_field_text(first.drive_serial()).c_str());
        out += sectors_text("             Capacity : %s(%lld sectors)\r\n", first.capacity_sectors(),
                            sector_size);
        out += sectors_text("            Data Size : %s(%lld sectors)\r\n", first.data_size_sectors(),
                            sector_size);
    } else {
        out += sectors_text("     Source Data Size : %s(%lld sectors)\r\n", first.data_size_sectors(),
                            sector_size);
    }
    out += "            copy Area : " + copy_area_text(first);

    // The last source record that carries a CRC supplies it.
    std::uint32_t low = 0, high = 0;
    for (const auto& r : run) {
        if (r.port_no() == 1 && (r.source_crc64_low() != 0 || r.source_crc64_high() != 0)) {
            low = r.source_crc64_low();
            high = r.source_crc64_high();
        }
    }
    if (low != 0 && high != 0)
        out += strprintf("      CRC-64-ECMA-182 : %08lX%08lX\r\n", static_cast<unsigned long>(high),
                         static_cast<unsigned long>(low));
    out += "\r\n";
    return out;
}

}  // namespace

const std::string REPORT_SEPARATOR = std::string(155, '=') + "\r\n";

std::string report_asctime(const LocalTime& now)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int wd = (now.weekday % 7 + 7) % 7;
    const int mo = (now.month >= 1 && now.month <= 12) ? now.month - 1 : 0;
    return strprintf("%s %s %02d %02d:%02d:%02d %4d%s", days[wd], months[mo], now.day, now.hour,
                     now.minute, now.second, now.year, "\n");
}

std::string report_header_text(const MachineInfo& info, const DayDate& start, const DayDate& end,
                               const LocalTime& now)
{
    const std::string version = info.version();
    std::string out = "\r\n";
    out += strprintf(" Print Date     : %s\r\n\r\n", report_asctime(now).c_str());
    out += strprintf(" Machine Name   : %s\r\n", info.nickName().c_str());
    out += strprintf(" Machine Model  : %s\r\n", info.modelName().c_str());
    // The summary's version text is "v%d.%d.%d" and the report drops the
    // "v"; the information block's "%d.%02d.%d" has none to drop.
    const char* shown = version.c_str() + (version.starts_with('v') ? 1 : 0);
    out += strprintf(" Machine Version: %s\r\n", shown);
    out += strprintf(" Machine ID     : %s\r\n", info.machine_id().c_str());
    out += strprintf(" Port Quantity  : %d\r\n", static_cast<int>(info.maxDeviceQty()));
    out += "\r\n";
    out += strprintf("   startNo Date : %d-%02d-%02d\r\n", start.year, start.month, start.day);
    out += strprintf("     endNo Date : %d-%02d-%02d\r\n\r\n", end.year, end.month, end.day);
    out += REPORT_SEPARATOR;
    return out;
}

std::string port_result_line(const DuplicatorLogRecord& r, int mode)
{
    const RecordDate d = start_date(r);
    const std::uint16_t sector_size = r.sector_size();
    std::string out(11, ' ');
    out += strprintf("Port:%02d, ", r.port_no());
    out += strprintf(" %04d-%02d-%02d %02d:%02d:%02d (%5ld seconds)", d[0] + 2000, d[1], d[2], d[3],
                     d[4], d[5], as_long(r.job_time_ms() / 1000));
    out += strprintf("[%-40s]", copy_field_text(r.drive_model()).c_str());
    out += strprintf("[%-8s]", copy_field_text(r.drive_firmware()).c_str());
    out += strprintf("[%-20s]", copy_field_text(r.drive_serial()).c_str());
    const std::string capacity = sectors_text(" %s(%lld)", r.capacity_sectors(), sector_size);
    out += strprintf("%-20s", capacity.c_str());
    if (mode == REPORT_MODE_PDF)
        out += strprintf("\r\n%56s", " ");
    if (r.read_speed() != 0)
        out += strprintf("[Read Speed=%s/second]", size_text(r.read_speed(), sector_size).c_str());
    if (r.write_speed() != 0)
        out += strprintf("[Write Speed=%s/second]", size_text(r.write_speed(), sector_size).c_str());
    if (r.power_cycle_count() != 0)
        out += strprintf(" [power_on_hours=%ld, power_cycle=%ld]", as_long(r.power_on_hours()),
                         as_long(r.power_cycle_count()));
    out += "\r\n";
    return out;
}

std::string job_report_text(std::span<const DuplicatorLogRecord> run, int mode)
{
    if (run.empty())
        return {};
    const DuplicatorLogRecord& first = run.front();
    const int job = first.job_code();
    const bool copy = is_copy_job(job);
    // In a copy job the source drive (port 1) is neither counted nor listed.
    auto counted = [copy](const DuplicatorLogRecord& r) { return !copy || r.port_no() != 1; };

    int passes = 0, fails = 0;
    RecordDate start = start_date(first);
    for (const auto& r : run) {
        if (counted(r))
            (r.result() == 0 ? passes : fails)++;
        if (!copy)
            start = std::min(start, start_date(r));  // field by field, year first
    }
    const DuplicatorLogRecord& last = run.back();
    const RecordDate end = date_add_seconds(start_date(last), last.job_time_ms() / 1000 + 1);

    std::string out = strprintf("Job: %s%s\r\n\r\n", record_job_name(job).c_str(),
                                verify_mark(job, first.option_flags()));
    out += date_time_text("     Time  Start: %04d-%02d-%02d %02d:%02d:%02d\r\n", start);
    out += date_time_text("             End: %04d-%02d-%02d %02d:%02d:%02d\r\n", end);
    out += "\r\n";
    if (copy)
        out += copy_source_text(run);
    out += strprintf("     Quantity  Total: %d\r\n", passes + fails);
    out += strprintf("                Pass: %d\r\n", passes);
    out += strprintf("                Fail: %d\r\n", fails);
    out += "\r\n";
    for (bool pass_list : {true, false}) {
        if ((pass_list ? passes : fails) == 0)
            continue;
        out += pass_list ? "     [Pass Record]\r\n" : "     [Fail Record]\r\n";
        for (const auto& r : run)
            if (counted(r) && (r.result() == 0) == pass_list)
                out += port_result_line(r, mode);
        out += "\r\n";
    }
    out += REPORT_SEPARATOR;
    out += "\r\n";
    return out;
}

std::vector<std::span<const DuplicatorLogRecord>>
split_job_runs(std::span<const DuplicatorLogRecord> records)
{
    std::vector<std::span<const DuplicatorLogRecord>> runs;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= records.size(); ++i) {
        if (i == records.size() || records[i].job_serial() != records[begin].job_serial()) {
            runs.push_back(records.subspan(begin, i - begin));
            begin = i;
        }
    }
    return runs;
}

std::string clear_record_text(const ClearLogRecord& r, const LocalTime& now)
{
    const RecordDate start = record_date_at(r.data() + ClearLogRecord::START_TIME);
    const std::uint8_t* ids = r.machine_id_words();
    // The model text is cut at its 12 characters, not trimmed; the ID words
    // are read as the machine stored them, in the PC's (little-endian) order.
    const std::string model(r.machine_model().substr(0, r.machine_model().find('\0')));

    std::string out = "\r\n    >>> HDD Clear Record <<<\r\n\n";
    out += strprintf("Action    : %s\r\n", job_name(r.job_code()).c_str());
    out += strprintf("Machine ID: %s.%05d.%05d.%05d.%05d\r\n", model.c_str(), read_u16_le(ids),
                     read_u16_le(ids + 2), read_u16_le(ids + 4), read_u16_le(ids + 6));
    out += strprintf("Port      : %d\r\n\n", r.port_no());
    out += "[HDD Information]\r\n";
    out += strprintf("  Model     : %s\r\n", copy_field_text(r.drive_model()).c_str());
    out += strprintf("  Version   : %s\r\n", copy_field_text(r.drive_firmware()).c_str());
    out += strprintf("  Serial No.: %s\r\n", copy_field_text(r.drive_serial()).c_str());
    if (r.sector_size() == 0) {
        // No drive data: no size to divide by, shown as the record list does.
        out += "  Capacity  : (NULL)\r\n\n";
    } else {
        const float divisor = static_cast<float>(1073741824u / r.sector_size());
        const float gigabytes = static_cast<float>(r.total_sectors()) / divisor;
        out += strprintf("  Capacity  : %.1fGB\r\n\n", static_cast<double>(gigabytes));
    }
    out += strprintf("  Bad Sector: %ld\r\n", as_long(r.bad_sector_count()));
    if (r.bad_sector_count() != 0)
        out += strprintf("  Start Addr: %lld\r\n", as_long_long(r.first_bad_sector()));
    out += "\n";
    out += date_time_text("Start at %d-%02d-%02d %02d:%02d:%02d\r\n", start);
    out += date_time_text("End   at %d-%02d-%02d %02d:%02d:%02d\r\n",
                          get_end_DateTime_from_difference(start, r.job_time_ms()));

    const std::uint32_t ms = r.job_time_ms();
    long seconds = static_cast<long>(ms / 1000 + (ms % 1000 != 0 ? 1 : 0));
    out += "Elapsed Time:";
    if (seconds > 86399) {
        out += strprintf(" %ld day", seconds / 86400);
        seconds %= 86400;
    }
    out += strprintf(" %02ld:%02ld:%02ld\r\n", seconds / 3600, seconds / 60 % 60, seconds % 60);
    out += "\r\n\n\n\n" + std::string(40, '_') + "\r\n";
    out += "                             (Signature)\r\n";
    out += strprintf("Print at %04d-%02d-%02d %02d:%02d:%02d\r\n", now.year, now.month, now.day,
                     now.hour, now.minute, now.second);
    out += std::string(10, '\n');
    return out;
}

std::string log_report_text(const MachineInfo& info, const LogDataRecords& records,
                            const DayDate& start, const DayDate& end, int mode,
                            const LocalTime& now)
{
    if (records.count == 0)
        return {};
    std::string out;
    if (info.deviceType() == '3') {
        std::vector<DuplicatorLogRecord> in_range;
        for (std::size_t i = 0; i < records.count; ++i) {
            DuplicatorLogRecord r;
            r.assign(records.record(i), records.record_size);
            if (!date_in_range(start_date(r), start, end))
                continue;
            swap_duplicator_record(r);
            in_range.push_back(r);
        }
        out = report_header_text(info, start, end, now);
        for (auto run : split_job_runs(in_range))
            out += job_report_text(run, mode);
    } else if (info.deviceType() == '5') {
        for (std::size_t i = 0; i < records.count; ++i) {
            ClearLogRecord r;
            r.assign(records.record(i), records.record_size);
            if (!date_in_range(record_date_at(r.data() + ClearLogRecord::START_TIME), start, end))
                continue;
            swap_clear_record(r);
            if (r.result() == 0)
                out += clear_record_text(r, now);
        }
    }
    return out;
}

}  // namespace kt42r
