/*
 * Builds the printable text report of a machine's log: for a duplicator a header and one block per
 * job run, for an eraser one certificate per passing record. LogReportWriter takes windows of raw
 * records in file order, keeps those whose start date is in range, converts them with
 * swap_duplicator_record or swap_clear_record, and groups duplicator records by job serial. Each
 * run's block is written when the next serial appears, and finish writes the last run and flushes
 * the sink. log_report_text drives one writer with no sink over a whole log. The date and port
 * lines are written through raw cursors into room reserved beforehand.
 */
#include "reports/text_report.h"

#include "model/machine_kind.h"
#include "model/record_codec.h"
#include "model/vocabulary.h"
#include "util/append.h"
#include "util/text.h"

#include <algorithm>

namespace kt42r {

namespace {

// The report prints 32-bit numbers with "%ld"/"%d" and 64-bit ones with
// "%Ld", all signed, as the machine's own tools read them.
long as_long(std::uint32_t v)
{
    // Going through int32_t makes values with the high bit set negative, e.g. 0xFFFFFFFF gives -1,
    // as a signed "%ld" reads them.
    return static_cast<long>(static_cast<std::int32_t>(v));
}

long long as_long_long(std::uint64_t v)
{
    // Values above LLONG_MAX come out negative, matching the signed "%Ld".
    return static_cast<long long>(v);
}

RecordDate start_date(const DuplicatorLogRecord& r)
{
    return record_date_at(r.data() + DuplicatorLogRecord::START_TIME);
}

std::string copy_area_text(const DuplicatorLogRecord& first)
{
    // Modes 0 to 3 have names; any other mode shows as its hex byte, e.g. mode 7 gives "(07h)".
    // Mode 3 with a range of 10 to 90 gives "Percentage(10% to 90%)".
    switch (first.copy_area_mode()) {
    case 0: return "System and Files\r\n";
    case 1: return "Partition\r\n";
    case 2: return "Whole HDD\r\n";
    case 3: return strprintf("Percentage(%d%% to %d%%)\r\n", first.range_start(), first.range_end());
    default: return strprintf("(%02Xh)\r\n", first.copy_area_mode());
    }
}

// "%04d-%02d-%02d %02d:%02d:%02d" of a record date.
constexpr std::size_t DATE_TIME_ROOM = 32;
void put_date_time(TextPut& out, const RecordDate& d)
{
    // The year is stored as an offset from 2000: d[0] = 24 prints "2024". Fields 1 and 2 are
    // preceded by '-', field 3 by a blank and fields 4 and 5 by ':', giving "2024-03-05 14:07:09",
    // 19 bytes and within DATE_TIME_ROOM.
    char* p = put_int(out.cursor(), d[0] + 2000, 4, true);
    for (std::size_t i = 1; i < 6; ++i) {
        *p++ = i < 3 ? '-' : i == 3 ? ' ' : ':';
        p = put_int(p, d[i], 2, true);
    }
    // The cursor is written back so that the caller's TextPut continues after the date.
    out.cursor() = p;
}

void append_date_time(std::string& out, const RecordDate& d)
{
    // put_date_time writes through an unchecked cursor, so room for the longest date is taken in
    // out first.
    TextRoom room(out, DATE_TIME_ROOM);
    put_date_time(room, d);
}

// "<label>%s(%lld sectors)\r\n" with the size text of the sectors.
void append_sectors_line(std::string& out, const char* label, std::uint64_t sectors,
                         std::uint16_t sector_size)
{
    out += label;
    // The size text comes first, then the raw count, e.g. "Capacity : <size>(1953525168 sectors)".
    append_size_text(out, sectors, sector_size);
    out += '(';
    append_int(out, as_long_long(sectors));
    out += " sectors)\r\n";
}

// The source drive block of a copy job, up to and including the blank line.
void append_copy_source(std::string& out, std::span<const DuplicatorLogRecord> run)
{
    const DuplicatorLogRecord& first = run.front();
    const std::uint16_t sector_size = first.sector_size();
    // Only a source record on port 1 gives the drive's model, version, serial and capacity.
    // Otherwise the block has just the data size.
    if (first.port_no() == 1) {
        out.append("     Source HDD Model : ").append(copy_field_view(first.drive_model())).append("\r\n");
        out.append("              Version : ").append(copy_field_view(first.drive_firmware())).append("\r\n");
        out.append("        Serial Number : ").append(copy_field_view(first.drive_serial())).append("\r\n");
        append_sectors_line(out, "             Capacity : ", first.capacity_sectors(), sector_size);
        append_sectors_line(out, "            Data Size : ", first.data_size_sectors(), sector_size);
    } else {
        append_sectors_line(out, "     Source Data Size : ", first.data_size_sectors(), sector_size);
    }
    out += "            copy Area : " + copy_area_text(first);

    // The last source record that carries a CRC supplies it.
    std::uint32_t low = 0, high = 0;
    // Later records overwrite earlier ones, so the last port 1 record with either CRC half nonzero
    // supplies both halves.
    for (const auto& r : run) {
        if (r.port_no() == 1 && (r.source_crc64_low() != 0 || r.source_crc64_high() != 0)) {
            low = r.source_crc64_low();
            high = r.source_crc64_high();
        }
    }
    // The line is printed only when both halves are nonzero. The high half comes first, each as 8
    // hex digits, 16 in all.
    if (low != 0 && high != 0) {
        out += "      CRC-64-ECMA-182 : ";
        append_hex(out, high, 8);
        append_hex(out, low, 8);
        out += "\r\n";
    }
    out += "\r\n";
}

// The most a port line takes: its texts at their field widths, the date,
// five numbers, three sizes, and the words, blanks and line ends (under
// 200 bytes).
constexpr std::size_t PORT_LINE_MOST = DuplicatorLogRecord::DRIVE_MODEL_WIDTH +
                                       DuplicatorLogRecord::DRIVE_FIRMWARE_WIDTH +
                                       DuplicatorLogRecord::DRIVE_SERIAL_WIDTH + DATE_TIME_ROOM +
                                       5 * number_room(5) + 3 * CAPACITY_ROOM + 200;
// If the field widths or rooms grow past LINE_ROOM, this fails at compile time instead of letting
// the line's unchecked puts outgrow their room.
static_assert(PORT_LINE_MOST <= LINE_ROOM);

void append_port_result_line(std::string& out, const DuplicatorLogRecord& r, int mode)
{
    const std::uint16_t sector_size = r.sector_size();
    TextLine line(out);
    line.fill(11, ' ');
    line.put("Port:");
    line.put_int(r.port_no(), 2, true);
    line.put(",  ");
    put_date_time(line, start_date(r));
    line.put(" (");
    // Milliseconds are truncated to whole seconds at width 5: 123456 ms prints "  123".
    line.put_int(as_long(r.job_time_ms() / 1000), 5);
    line.put(" seconds)[");
    // Model, firmware and serial are left-justified to 40, 8 and 20 so that the bracket columns
    // line up from line to line.
    line.put_left(copy_field_view(r.drive_model()), 40);
    line.put("][");
    line.put_left(copy_field_view(r.drive_firmware()), 8);
    line.put("][");
    line.put_left(copy_field_view(r.drive_serial()), 20);
    line.put(']');
    // " %s(%lld)" in a column of 20.
    const char* column = line.cursor();
    line.put(' ');
    line.cursor() = put_size_text(line.cursor(), r.capacity_sectors(), sector_size);
    line.put('(');
    line.put_int(as_long_long(r.capacity_sectors()));
    line.put(')');
    if (const auto taken = static_cast<std::size_t>(line.cursor() - column); taken < 20)
        line.fill(20 - taken, ' ');
    // In PDF mode the speeds and power data go on a second line indented by 56 blanks, so the line
    // fits the page.
    if (mode == REPORT_MODE_PDF) {
        line.put("\r\n");
        line.fill(56, ' ');
    }
    // Each bracketed part appears only when its value is nonzero. The power-on hours are printed
    // only when the power cycle count is nonzero.
    if (r.read_speed() != 0) {
        line.put("[Read Speed=");
        line.cursor() = put_size_text(line.cursor(), r.read_speed(), sector_size);
        line.put("/second]");
    }
    if (r.write_speed() != 0) {
        line.put("[Write Speed=");
        line.cursor() = put_size_text(line.cursor(), r.write_speed(), sector_size);
        line.put("/second]");
    }
    if (r.power_cycle_count() != 0) {
        line.put(" [power_on_hours=");
        line.put_int(as_long(r.power_on_hours()));
        line.put(", power_cycle=");
        line.put_int(as_long(r.power_cycle_count()));
        line.put(']');
    }
    line.put("\r\n");
}

void append_job_report(std::string& out, std::span<const DuplicatorLogRecord> run, int mode)
{
    // finish calls this with a run of zero records, which must add nothing.
    if (run.empty())
        return;
    const DuplicatorLogRecord& first = run.front();
    const int job = first.job_code();
    const bool copy = is_copy_job(job);
    // In a copy job the source drive (port 1) is neither counted nor listed.
    auto counted = [copy](const DuplicatorLogRecord& r) { return !copy || r.port_no() != 1; };

    // A result of 0 is a pass; any other value is a fail.
    int passes = 0, fails = 0;
    RecordDate start = start_date(first);
    for (const auto& r : run) {
        if (counted(r))
            (r.result() == 0 ? passes : fails)++;
        // A copy job's start is its first record's start; any other job takes the earliest start
        // among the run's records.
        if (!copy)
            start = std::min(start, start_date(r));  // field by field, year first
    }
    const DuplicatorLogRecord& last = run.back();
    // The end is the last record's start plus its job time, not the latest end among all the
    // records.
    const RecordDate end = record_end(RecordLayout::Duplicator, start_date(last), last.job_time_ms());

    out.append("Job: ").append(record_job_name(job)).append(verify_mark(job, first.option_flags()));
    out += "\r\n\r\n     Time  Start: ";
    append_date_time(out, start);
    out += "\r\n             End: ";
    append_date_time(out, end);
    out += "\r\n\r\n";
    if (copy)
        append_copy_source(out, run);
    out += "     Quantity  Total: ";
    append_int(out, passes + fails);
    out += "\r\n                Pass: ";
    append_int(out, passes);
    out += "\r\n                Fail: ";
    append_int(out, fails);
    out += "\r\n\r\n";
    // The pass list comes before the fail list, each in file order; a list with no records is left
    // out, header included.
    for (bool pass_list : {true, false}) {
        if ((pass_list ? passes : fails) == 0)
            continue;
        out += pass_list ? "     [Pass Record]\r\n" : "     [Fail Record]\r\n";
        for (const auto& r : run)
            if (counted(r) && (r.result() == 0) == pass_list)
                append_port_result_line(out, r, mode);
        out += "\r\n";
    }
    out += REPORT_SEPARATOR;
    out += "\r\n";
}

}  // namespace

const std::string REPORT_SEPARATOR = std::string(155, '=') + "\r\n";

std::string report_asctime(const LocalTime& now)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The weekday is brought into 0..6 even when negative (-1 gives "Sat"). A month outside 1..12
    // shows as "Jan" instead of indexing out of bounds.
    const int wd = (now.weekday % 7 + 7) % 7;
    const int mo = (now.month >= 1 && now.month <= 12) ? now.month - 1 : 0;
    // The line ends in a bare LF, and the header adds "\r\n\r\n" after it, so that line ends LF CR
    // LF CR LF.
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
    // These are the requested range's dates, not the dates of the records found.
    out += strprintf("   startNo Date : %d-%02d-%02d\r\n", start.year, start.month, start.day);
    out += strprintf("     endNo Date : %d-%02d-%02d\r\n\r\n", end.year, end.month, end.day);
    out += REPORT_SEPARATOR;
    return out;
}

std::string port_result_line(const DuplicatorLogRecord& r, int mode)
{
    std::string out;
    append_port_result_line(out, r, mode);
    return out;
}

std::string job_report_text(std::span<const DuplicatorLogRecord> run, int mode)
{
    std::string out;
    append_job_report(out, run, mode);
    return out;
}

std::vector<std::span<const DuplicatorLogRecord>>
split_job_runs(std::span<const DuplicatorLogRecord> records)
{
    std::vector<std::span<const DuplicatorLogRecord>> runs;
    std::size_t begin = 0;
    // The loop runs to size() inclusive so that the last run is pushed at i == size(); an empty
    // span gives no runs. Serials 5, 5, 7, 5 give three runs: [5, 5], [7] and [5].
    for (std::size_t i = 1; i <= records.size(); ++i) {
        if (i == records.size() || records[i].job_serial() != records[begin].job_serial()) {
            runs.push_back(records.subspan(begin, i - begin));
            begin = i;
        }
    }
    return runs;
}

namespace {

// "%d-%02d-%02d %02d:%02d:%02d" of a record date (the year without width).
void append_clear_date_time(std::string& out, const RecordDate& d)
{
    // The year has no width or padding, unlike put_date_time's "%04d".
    append_int(out, d[0] + 2000);
    for (std::size_t i = 1; i < 6; ++i) {
        out += i < 3 ? '-' : i == 3 ? ' ' : ':';
        append_int(out, d[i], 2, true);
    }
}

void append_clear_record(std::string& out, const ClearLogRecord& r, const LocalTime& now)
{
    const RecordDate start = record_date_at(r.data() + ClearLogRecord::START_TIME);
    out += "\r\n    >>> HDD Clear Record <<<\r\n\n";
    out.append("Action    : ").append(job_name(r.job_code())).append("\r\n");
    out.append("Machine ID: ").append(clear_machine_id_text(r));
    out += "\r\nPort      : ";
    append_int(out, r.port_no());
    out += "\r\n\n[HDD Information]\r\n";
    out.append("  Model     : ").append(copy_field_view(r.drive_model())).append("\r\n");
    out.append("  Version   : ").append(copy_field_view(r.drive_firmware())).append("\r\n");
    out.append("  Serial No.: ").append(copy_field_view(r.drive_serial())).append("\r\n");
    out.append("  Capacity  : ").append(clear_capacity_text(r)).append("\r\n\n");
    out += "  Bad Sector: ";
    append_int(out, as_long(r.bad_sector_count()));
    out += "\r\n";
    // The first bad sector's address is shown only when there is at least one bad sector.
    if (r.bad_sector_count() != 0) {
        out += "  Start Addr: ";
        append_int(out, as_long_long(r.first_bad_sector()));
        out += "\r\n";
    }
    out += "\nStart at ";
    append_clear_date_time(out, start);
    out += "\r\nEnd   at ";
    append_clear_date_time(out, record_end(RecordLayout::Clear, start, r.job_time_ms()));
    out.append("\r\nElapsed Time: ").append(clear_elapsed_text(r.job_time_ms())).append("\r\n");
    out += "\r\n\n\n\n";
    out.append(40, '_');
    out += "\r\n                             (Signature)\r\nPrint at ";
    append_int(out, now.year, 4, true);
    // The print time uses the full year from now, while record dates store the year as an offset
    // from 2000.
    const int parts[] = {now.month, now.day, now.hour, now.minute, now.second};
    for (std::size_t i = 0; i < 5; ++i) {
        out += i < 2 ? '-' : i == 2 ? ' ' : ':';
        append_int(out, parts[i], 2, true);
    }
    out += "\r\n";
    out.append(10, '\n');
}

}  // namespace

std::string clear_machine_id_text(const ClearLogRecord& r)
{
    // The model text is cut at its 12 characters, not trimmed; the ID words
    // are read as the machine stored them, in the PC's (little-endian) order.
    const std::string_view model = r.machine_model().substr(0, r.machine_model().find('\0'));
    std::string out(model);
    const std::uint8_t* ids = r.machine_id_words();
    for (int i = 0; i < 4; ++i) {
        out += '.';
        // Each of the four words is zero-padded to 5 digits, e.g. 258 gives "00258".
        append_int(out, read_u16_le(ids + 2 * i), 5, true);
    }
    return out;
}

std::string clear_capacity_text(const ClearLogRecord& r)
{
    // No drive data: no size to divide by, shown as the record list does.
    if (r.sector_size() == 0)
        return "(NULL)";
    // The integer division comes first. With 512-byte sectors the divisor is 2097152, so
    // 1953525168 sectors give "931.5GB".
    const float divisor = static_cast<float>(1073741824u / r.sector_size());
    const float gigabytes = static_cast<float>(r.total_sectors()) / divisor;
    return strprintf("%.1fGB", static_cast<double>(gigabytes));
}

std::string clear_date_time_text(const RecordDate& date)
{
    std::string out;
    append_clear_date_time(out, date);
    return out;
}

std::string clear_elapsed_text(std::uint32_t ms)
{
    // A partial second rounds up: 1001 ms gives 2 seconds. Above 86399 seconds whole days lead, so
    // 90061 seconds gives "1 day 01:01:01".
    long seconds = static_cast<long>(ms / 1000 + (ms % 1000 != 0 ? 1 : 0));
    std::string out;
    if (seconds > 86399) {
        append_int(out, seconds / 86400);
        out += " day ";
        seconds %= 86400;
    }
    append_int(out, seconds / 3600, 2, true);
    out += ':';
    append_int(out, seconds / 60 % 60, 2, true);
    out += ':';
    append_int(out, seconds % 60, 2, true);
    return out;
}

std::string clear_record_text(const ClearLogRecord& r, const LocalTime& now)
{
    std::string out;
    append_clear_record(out, r, now);
    return out;
}

namespace {

// The start date of record i; a record shorter than its date reads zeros
// there, as a copy of it would.
RecordDate start_date_of(const LogDataRecords& records, std::size_t i)
{
    // The six date bytes must lie within the record for the date to be read in place. Otherwise
    // the record is copied so that the missing bytes read as zeros.
    if (records.record_size >= DuplicatorLogRecord::START_TIME + 6)
        return record_date_at(records.record(i) + DuplicatorLogRecord::START_TIME);
    DuplicatorLogRecord r;
    r.assign(records.record(i), records.record_size);
    return start_date(r);
}

}  // namespace

LogReportWriter::LogReportWriter(const MachineInfo& info, const DayDate& start, const DayDate& end, int mode,
                                 const LocalTime& now, ExportSink sink)
    : info_(info),
      layout_(machine_traits(info.deviceType()).records),
      start_(start),
      end_(end),
      mode_(mode),
      now_(now),
      w_(std::move(sink))
{
}

bool LogReportWriter::add(const LogDataRecords& window)
{
    // An empty window leaves begun_ unset. The header therefore goes out with the first nonempty
    // window, whether or not any of its records lies in the range.
    if (window.count == 0)
        return true;
    // A duplicator's report starts with its header; an eraser's has none.
    if (!begun_ && layout_ == RecordLayout::Duplicator)
        w_.out() += report_header_text(info_, start_, end_, now_);
    begun_ = true;
    switch (layout_) {
    case RecordLayout::Duplicator:
        return add_duplicator(window);
    case RecordLayout::Clear:
        return add_clear(window);
    // A kind without a layout writes nothing, but still sets begun_.
    case RecordLayout::None:
        break;
    }
    return true;
}

// Runs are the consecutive records in range with one job serial; each is
// written as soon as the next one starts.
bool LogReportWriter::add_duplicator(const LogDataRecords& records)
{
    for (std::size_t i = 0; i < records.count; ++i) {
        if (!date_in_range(start_date_of(records, i), start_, end_))
            continue;
        ++in_range_;
        // Slots of run_ are reused from run to run, so run_size_, not run_.size(), is the run's
        // length; run_ only grows.
        if (run_size_ == run_.size())
            run_.emplace_back();
        DuplicatorLogRecord& r = run_[run_size_];
        r.assign(records.record(i), records.record_size);
        // The conversion happens after the copy, so job serials are compared on converted records,
        // while the range test above reads the date as stored.
        swap_duplicator_record(r);
        // A new job serial ends the run before it.
        const bool ends_run = run_size_ > 0 && r.job_serial() != run_.front().job_serial();
        // The run before is written whole, and then the new record moves to slot 0 to begin the
        // next run. The increment below makes that run's length 1.
        if (ends_run) {
            append_job_report(w_.out(), {run_.data(), run_size_}, mode_);
            run_.front() = r;
            run_size_ = 0;
        }
        ++run_size_;
        // The sink is offered text only at run boundaries, after the new record has been placed. A
        // failure therefore leaves that record pending.
        if (ends_run && !w_.maybe_flush())
            return false;
    }
    return true;
}

// One clear record text per passing record in range.
bool LogReportWriter::add_clear(const LogDataRecords& records)
{
    for (std::size_t i = 0; i < records.count; ++i) {
        ClearLogRecord r;
        r.assign(records.record(i), records.record_size);
        // As in add_duplicator, the date is read from the record as stored, before
        // swap_clear_record converts it.
        if (!date_in_range(record_date_at(r.data() + ClearLogRecord::START_TIME), start_, end_))
            continue;
        ++in_range_;
        swap_clear_record(r);
        // Failing records are counted in in_range_ but give no certificate.
        if (r.result() == 0)
            append_clear_record(w_.out(), r, now_);
        // The sink is offered text after every record in range, printed or not.
        if (!w_.maybe_flush())
            return false;
    }
    return true;
}

bool LogReportWriter::finish()
{
    // The pending run is written here. Resetting run_size_ makes a second finish add no text.
    append_job_report(w_.out(), {run_.data(), run_size_}, mode_);
    run_size_ = 0;
    return w_.flush();
}

std::string log_report_text(const MachineInfo& info, const LogDataRecords& records,
                            const DayDate& start, const DayDate& end, int mode,
                            const LocalTime& now)
{
    LogReportWriter report(info, start, end, mode, now);
    // Room for the whole report at once: a big log's report is some
    // hundreds of megabytes, and growing it step by step copies it.
    if (records.count != 0 && machine_traits(info.deviceType()).records == RecordLayout::Duplicator)
        report.text().reserve(1024 + records_in_range(records, info.deviceType(), start, end) *
                                         (mode == REPORT_MODE_PDF ? 340 : 280));
    report.add(records);
    report.finish();
    // The text is moved out of the writer, which ends here.
    return std::move(report.text());
}

}  // namespace kt42r
