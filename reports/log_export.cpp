#include "reports/log_export.h"

#include "model/machine_kind.h"
#include "model/record_codec.h"
#include "model/vocabulary.h"
#include "util/append.h"
#include "util/bytes.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <type_traits>

namespace kt42r {

namespace {

long as_long(std::uint32_t v)
{
    return static_cast<long>(static_cast<std::int32_t>(v));
}

bool needs_quotes(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// The high bit of each byte of the word that makes a field quoted.
constexpr std::uint64_t quoted_bytes(std::uint64_t word)
{
    return ~(bytes_other_than(word, ',') & bytes_other_than(word, '"') & bytes_other_than(word, '\r') &
             bytes_other_than(word, '\n')) &
           0x8080808080808080u;
}

// Eight bytes at a time, the last eight read whole even where they overlap
// the eight before: every record has three texts to look at.
bool needs_quotes(std::string_view text)
{
    if (text.size() < 8)
        return std::any_of(text.begin(), text.end(), [](char c) { return needs_quotes(c); });
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::uint64_t found = quoted_bytes(read_u64_le(p + text.size() - 8));
    for (std::size_t i = 0; i + 8 < text.size(); i += 8)
        found |= quoted_bytes(read_u64_le(p + i));
    return found != 0;
}

// The room a text of n bytes takes at most as a CSV field: every byte a
// doubled quote, and the two quotes around.
constexpr std::size_t csv_room(std::size_t n)
{
    return 2 * n + 2;
}

// A field that needs quotes; with crlf, an LF not behind a CR becomes CR
// LF, as in the rest of a file written in text mode.
void put_quoted_csv_field(TextPut& out, std::string_view text, bool crlf)
{
    out.put('"');
    char before = '"';
    for (char c : text) {
        if (c == '"')
            out.put('"');
        else if (c == '\n' && crlf && before != '\r')
            out.put('\r');
        out.put(c);
        before = c;
    }
    out.put('"');
}

void put_csv_field(TextPut& out, std::string_view text, bool crlf)
{
    if (needs_quotes(text))
        put_quoted_csv_field(out, text, crlf);
    else
        out.put(text);
}

void append_csv_field(std::string& out, std::string_view text)
{
    TextRoom room(out, csv_room(text.size()));
    put_csv_field(room, text, false);
}

// Words of the lines made and quoted once per code rather than once per
// record: the job (job name and verify mark, per job code and mark) and the
// result (per result code).
template <std::size_t N>
class CsvWords {
public:
    template <typename Make>
    std::string_view operator()(std::size_t code, Make make)
    {
        if (!made_[code]) {
            words_[code] = csv_field(make());
            made_[code] = true;
        }
        return words_[code];
    }

private:
    std::array<std::string, N> words_;
    std::bitset<N> made_;
};

// The capacity texts of the drives met so far: a log holds a few sizes of
// drive over and over.
class CsvCapacities {
public:
    std::string_view operator()(std::uint64_t total_sectors, std::uint16_t sector_size)
    {
        Entry& e = entries_[(total_sectors ^ (total_sectors >> 20) ^ sector_size) % entries_.size()];
        if (e.length == 0 || e.total_sectors != total_sectors || e.sector_size != sector_size) {
            e.total_sectors = total_sectors;
            e.sector_size = sector_size;
            e.length = static_cast<std::size_t>(put_capacity_text(e.text, total_sectors, sector_size) - e.text);
        }
        return {e.text, e.length};
    }

private:
    struct Entry {
        std::uint64_t total_sectors = 0;
        std::uint16_t sector_size = 0;
        std::size_t length = 0;  // 0: not made yet
        char text[CAPACITY_ROOM];
    };
    std::array<Entry, 64> entries_{};
};

// How the lines are written: with the machine's fields of customer code
// "00800", and with CR LF line ends (put_csv_field's crlf) or LF.
struct CsvStyle {
    bool soho = false;
    bool crlf = false;
    CsvWords<512> jobs = {};
    CsvWords<256> results = {};
    CsvCapacities capacities = {};

    template <typename Record>
    std::string_view job(const Record& r)
    {
        return jobs(r.job_code() * 2u + (r.option_flags() & 1u),
                    [&r] { return job_name(r.job_code()) + verify_mark(r.job_code(), r.option_flags()); });
    }
    std::string_view result(RecordLayout layout, std::uint8_t code)
    {
        return results(code, [=] { return std::string(result_word(layout, code)); });
    }

    std::string_view line_end() const { return crlf ? "\r\n" : "\n"; }
};

// The most a line takes: twelve numbers of at most 20 characters, the
// capacity, the result word, the commas, the job word (a name of at most
// 28 characters), the drive's texts at their field widths, with customer
// code "00800" the machine's three texts, and the line end.
constexpr std::size_t CSV_LINE_MOST =
    12 * 20 + CAPACITY_ROOM + 14 + 20 + csv_room(28) + csv_room(DuplicatorLogRecord::DRIVE_MODEL_WIDTH) +
    csv_room(DuplicatorLogRecord::DRIVE_FIRMWARE_WIDTH) + csv_room(DuplicatorLogRecord::DRIVE_SERIAL_WIDTH) +
    csv_room(40) + csv_room(36) + csv_room(11) + 2;
static_assert(CSV_LINE_MOST <= LINE_ROOM);

// The fields of one CSV line, each behind a comma but the first, and the
// line end (none for a line on its own).
class CsvLine {
public:
    CsvLine(std::string& out, bool crlf, std::string_view end) : line_(out), crlf_(crlf), end_(end) {}
    ~CsvLine() { line_.put(end_); }
    CsvLine(const CsvLine&) = delete;
    CsvLine& operator=(const CsvLine&) = delete;
    TextPut& next()
    {
        if (fields_++)
            line_.put(',');
        return line_;
    }
    void text(std::string_view t) { put_csv_field(next(), t, crlf_); }
    // A text already made a field.
    void field(std::string_view f) { next().put(f); }
    void number(long long v) { next().put_int(v); }
    // Numbers one after the other, put with the cursor at hand: a line
    // starts with eight of a few digits each.
    void numbers(std::initializer_list<long long> values)
    {
        char* p = line_.cursor();
        for (const long long v : values) {
            if (fields_++)
                *p++ = ',';
            p = put_int(p, v);
        }
        line_.cursor() = p;
    }
    void capacity(std::uint64_t total_sectors, std::uint16_t sector_size, CsvCapacities& capacities)
    {
        if (sector_size != 0)
            next().put(capacities(total_sectors, sector_size));
        else
            next().put('0');
    }

private:
    TextLine line_;
    bool crlf_;
    std::string_view end_;
    int fields_ = 0;
};

// The fields both layouts share, from the record number to the second.
template <typename Record>
void csv_lead_fields(CsvLine& line, const Record& r)
{
    const RecordDate d = record_date_at(r.data() + Record::START_TIME);
    line.numbers({as_long(r.record_no() + 1), r.port_no(), d[0] + 2000, d[1], d[2], d[3], d[4], d[5]});
}

template <typename Record>
void csv_drive_fields(CsvLine& line, const Record& r)
{
    line.text(copy_field_view(r.drive_model()));
    line.text(copy_field_view(r.drive_firmware()));
    line.text(copy_field_view(r.drive_serial()));
}

void append_csv_line(std::string& out, const DuplicatorLogRecord& r, CsvStyle& style, std::string_view end)
{
    CsvLine f(out, style.crlf, end);
    csv_lead_fields(f, r);
    // An aborted job has no time: the field is a single space.
    if (r.result() == 1)
        f.text(" ");
    else
        f.number(static_cast<int>(r.job_time_ms() / 1000));
    f.field(style.job(r));
    f.field(style.result(RecordLayout::Duplicator, r.result()));
    f.capacity(r.total_sectors(), r.sector_size(), style.capacities);
    if (style.soho)
        f.number(static_cast<long long>(r.total_sectors()));
    csv_drive_fields(f, r);
    if (style.soho) {
        const std::string model = copy_field_text(r.machine_model());
        const int targets = r.port_qty() - 1;
        f.text(model == "QP4810XRS007" ? strprintf("SAS/SATA Dup 1-%d (%s)", targets, model.c_str())
                                       : strprintf("HDD Duplicator 1-%d (%s)", targets, model.c_str()));
        f.text(strprintf("%s.%05d.%05d.%05d.%05d", model.c_str(), r.machine_id_word(0),
                         r.machine_id_word(1), r.machine_id_word(2), r.machine_id_word(3)));
        f.text(strprintf("%d.%02d.%d", r.fw_major(), r.fw_minor(), r.fw_build()));
        const long firmware = r.fw_major() * 65536L + r.fw_minor() * 256L + r.fw_build();
        if (r.job_code() == 3 && firmware >= 140290) {  // 2.36.2 and later
            f.number(as_long(r.copy_time_ms() / 1000));
            f.number(as_long(r.compare_time_ms() / 1000));
        }
    }
}

void append_csv_line(std::string& out, const ClearLogRecord& r, CsvStyle& style, std::string_view end)
{
    CsvLine f(out, style.crlf, end);
    csv_lead_fields(f, r);
    f.number(static_cast<int>(r.job_time_ms() / 1000));
    f.field(style.job(r));
    f.field(style.result(RecordLayout::Clear, r.result()));
    f.capacity(r.total_sectors(), r.sector_size(), style.capacities);
    csv_drive_fields(f, r);
}

template <typename Record>
void swap_record(Record& r)
{
    if constexpr (std::is_same_v<Record, DuplicatorLogRecord>)
        swap_duplicator_record(r);
    else
        swap_clear_record(r);
}

// The CSV walk: the source line of a copy job's run is held until a target
// of the run in range follows it.
template <typename Record>
class CsvWalk final : public RecordExport {
public:
    CsvWalk(const DayDate& from, const DayDate& to, bool soho, bool crlf, ExportSink sink)
        : RecordExport(from, to, std::move(sink), csv_header(soho) + (crlf ? "\r\n" : "\n"), ""),
          style_{soho, crlf}
    {
    }

private:
    bool walk(const LogDataRecords& records) override
    {
        Record r;  // one copy for the window: assign fills it whole
        for (std::size_t i = 0; i < records.count; ++i) {
            r.assign(records.record(i), records.record_size);
            // Serial and date are single bytes: they read the same before the swap.
            if (r.job_serial() != previous_serial_)
                pending_.clear();
            previous_serial_ = r.job_serial();
            if (!take(record_date_at(r.data() + Record::START_TIME)))
                continue;
            swap_record(r);
            if (r.port_no() == 1 && is_copy_job(r.job_code())) {
                pending_.clear();
                append_csv_line(pending_, r, style_, style_.line_end());
                continue;
            }
            std::string& out = writer().out();
            if (!pending_.empty()) {
                out += pending_;
                pending_.clear();
            }
            append_csv_line(out, r, style_, style_.line_end());
            if (!writer().maybe_flush())
                return false;
        }
        return true;
    }

    CsvStyle style_;
    std::string pending_;
    int previous_serial_ = -1;
};

// Plain ASCII without & < > and control characters stands as it is.
bool xml_plain(std::string_view text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '&' || c == '<' || c == '>')
            return false;
    }
    return true;
}

void append_xml_escaped(std::string& out, std::string_view text)
{
    if (xml_plain(text)) {
        out += text;
        return;
    }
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
}

// "    <name>value</name>\n"
void xml_line(std::string& out, std::string_view name, std::string_view value)
{
    out.append("    <").append(name).append(">");
    append_xml_escaped(out, value);
    out.append("</").append(name).append(">\n");
}

void xml_number_line(std::string& out, std::string_view name, long long value)
{
    out.append("    <").append(name).append(">");
    append_int(out, value);
    out.append("</").append(name).append(">\n");
}

template <typename Record>
void append_xml_element(std::string& out, const Record& r)
{
    const RecordDate d = record_date_at(r.data() + Record::START_TIME);
    out += "  <Record>\n";
    xml_number_line(out, "IndexNo", as_long(r.record_no() + 1));
    xml_number_line(out, "PortNo", r.port_no());
    xml_number_line(out, "Year", d[0] + 2000);
    xml_number_line(out, "Month", d[1]);
    xml_number_line(out, "Day", d[2]);
    xml_number_line(out, "Hour", d[3]);
    xml_number_line(out, "Minute", d[4]);
    xml_number_line(out, "Second", d[5]);
    xml_number_line(out, "SpendSecond", static_cast<int>(r.job_time_ms() / 1000));
    xml_line(out, "Job", job_name(r.job_code()));
    xml_line(out, "Result", pass_fail_word(r.result()));
    if (r.sector_size() != 0) {
        out += "    <Capacity>";
        append_capacity_text(out, r.total_sectors(), r.sector_size());
        out += "</Capacity>\n";
    } else {
        out += "    <Capacity>0</Capacity>\n";
    }
    xml_line(out, "Model", copy_field_view(r.drive_model()));
    xml_line(out, "Version", copy_field_view(r.drive_firmware()));
    xml_line(out, "SerialNo", copy_field_view(r.drive_serial()));
    out += "  </Record>";
}

template <typename Record>
class XmlWalk final : public RecordExport {
public:
    XmlWalk(const DayDate& from, const DayDate& to, ExportSink sink)
        : RecordExport(from, to, std::move(sink), xml_document_begin(), xml_document_end())
    {
    }

private:
    bool walk(const LogDataRecords& records) override
    {
        for (std::size_t i = 0; i < records.count; ++i) {
            Record r;
            r.assign(records.record(i), records.record_size);
            if (!take(record_date_at(r.data() + Record::START_TIME)))
                continue;
            swap_record(r);
            if (r.port_no() == 1 && is_copy_job(r.job_code()))
                continue;
            append_xml_element(writer().out(), r);
            writer().out() += '\n';
            if (!writer().maybe_flush())
                return false;
        }
        return true;
    }
};

// A kind without a record layout: the frame of the document alone.
class NoRecordWalk final : public RecordExport {
public:
    NoRecordWalk(ExportSink sink, std::string begin, std::string end)
        : RecordExport({}, {}, std::move(sink), std::move(begin), std::move(end))
    {
    }

private:
    bool walk(const LogDataRecords&) override { return true; }
};

template <template <typename> class Walk, typename... Args>
std::unique_ptr<RecordExport> walk_for(std::uint8_t device_type, Args&&... args)
{
    switch (machine_traits(device_type).records) {
    case RecordLayout::Duplicator:
        return std::make_unique<Walk<DuplicatorLogRecord>>(std::forward<Args>(args)...);
    case RecordLayout::Clear:
        return std::make_unique<Walk<ClearLogRecord>>(std::forward<Args>(args)...);
    case RecordLayout::None:
        break;
    }
    return nullptr;
}

std::string collect(const std::function<bool(const ExportSink&)>& run)
{
    std::string text;
    run([&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace

std::string csv_header(bool soho)
{
    // "Comnpare" is deliberate: readers of these files expect the header as written.
    return soho ? "indexNo,Port No,Year,Month,Day,Hour,Minute,Second,spend time(second),Job,Result,"
                  "Capacity,Total Sectors,model,version,serial number,Machine Model,Machine ID,"
                  "Machine Firmware Version,Copy Time,Comnpare Time"
                : "indexNo,Port No,Year,Month,Day,Hour,Minute,Second,spend time(second),Job,Result,"
                  "Capacity,model,version,serial number";
}

std::string csv_field(std::string_view text)
{
    std::string out;
    append_csv_field(out, text);
    return out;
}

std::string csv_record_line(const DuplicatorLogRecord& r, bool soho)
{
    std::string line;
    CsvStyle style{soho};
    append_csv_line(line, r, style, {});
    return line;
}

std::string csv_record_line(const ClearLogRecord& r)
{
    std::string line;
    CsvStyle style;
    append_csv_line(line, r, style, {});
    return line;
}

PieceWriter::PieceWriter(ExportSink sink) : sink_(std::move(sink))
{
    if (sink_)
        out_.reserve(piece_size + 4096);
}

bool PieceWriter::flush()
{
    if (!sink_ || out_.empty())
        return true;
    const bool ok = sink_(out_);
    out_.clear();
    return ok;
}

RecordExport::RecordExport(const DayDate& from, const DayDate& to, ExportSink sink, std::string begin,
                           std::string end)
    : from_(from), to_(to), w_(std::move(sink)), begin_(std::move(begin)), end_(std::move(end))
{
}

bool RecordExport::add(const LogDataRecords& window)
{
    if (window.count == 0)
        return true;
    if (!begun_)
        w_.out() += begin_;
    begun_ = true;
    return walk(window);
}

bool RecordExport::finish()
{
    if (begun_)
        w_.out() += end_;
    return w_.flush();
}

bool RecordExport::take(const RecordDate& date)
{
    const bool in = date_in_range(date, from_, to_);
    in_range_ += in ? 1 : 0;
    return in;
}

std::unique_ptr<RecordExport> csv_export_writer(std::uint8_t device_type, const DayDate& from, const DayDate& to,
                                                bool soho, ExportSink sink, bool crlf)
{
    if (auto walk = walk_for<CsvWalk>(device_type, from, to, soho, crlf, sink))
        return walk;
    return std::make_unique<NoRecordWalk>(std::move(sink), csv_header(soho) + (crlf ? "\r\n" : "\n"), "");
}

std::unique_ptr<RecordExport> xml_export_writer(std::uint8_t device_type, const DayDate& from, const DayDate& to,
                                                ExportSink sink)
{
    if (auto walk = walk_for<XmlWalk>(device_type, from, to, sink))
        return walk;
    return std::make_unique<NoRecordWalk>(std::move(sink), xml_document_begin(), xml_document_end());
}

bool csv_export(const LogDataRecords& records, std::uint8_t device_type, const DayDate& from,
                const DayDate& to, bool soho, const ExportSink& sink)
{
    const auto writer = csv_export_writer(device_type, from, to, soho, sink);
    return writer->add(records) && writer->finish();
}

std::string csv_export_text(const LogDataRecords& records, std::uint8_t device_type,
                            const DayDate& from, const DayDate& to, bool soho)
{
    return collect([&](const ExportSink& sink) {
        return csv_export(records, device_type, from, to, soho, sink);
    });
}

std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text);
    return out;
}

std::string xml_record_element(const DuplicatorLogRecord& record)
{
    std::string out;
    append_xml_element(out, record);
    return out;
}

std::string xml_record_element(const ClearLogRecord& record)
{
    std::string out;
    append_xml_element(out, record);
    return out;
}

std::string xml_drive_element(int port_no, std::string_view model, std::string_view version,
                              std::string_view serial)
{
    std::string out = "  <Record>\n";
    xml_number_line(out, "PortNo", port_no);
    xml_line(out, "Model", copy_field_view(model.substr(0, 50)));
    xml_line(out, "Version", copy_field_view(version.substr(0, 10)));
    xml_line(out, "SerialNo", copy_field_view(serial.substr(0, 24)));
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

bool xml_export(const LogDataRecords& records, std::uint8_t device_type, const DayDate& from,
                const DayDate& to, const ExportSink& sink)
{
    const auto writer = xml_export_writer(device_type, from, to, sink);
    return writer->add(records) && writer->finish();
}

std::string xml_export_text(const LogDataRecords& records, std::uint8_t device_type,
                            const DayDate& from, const DayDate& to)
{
    return collect([&](const ExportSink& sink) { return xml_export(records, device_type, from, to, sink); });
}

std::size_t records_in_range(const LogDataRecords& records, std::uint8_t device_type,
                             const DayDate& from, const DayDate& to)
{
    std::size_t start = 0;
    switch (machine_traits(device_type).records) {
    case RecordLayout::Duplicator: start = DuplicatorLogRecord::START_TIME; break;
    case RecordLayout::Clear: start = ClearLogRecord::START_TIME; break;
    case RecordLayout::None: return 0;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < records.count; ++i) {
        LogRecord r;  // a short record reads zeros where it ends
        r.assign(records.record(i), records.record_size);
        n += date_in_range(record_date_at(r.data() + start), from, to) ? 1 : 0;
    }
    return n;
}

}  // namespace kt42r
