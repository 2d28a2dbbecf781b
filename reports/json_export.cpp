/*
 * Builds the JSON export of a machine's log records. Each record's fields go out once, in one
 * fixed order, through templated field functions that take either TreeWriter (a nlohmann object,
 * for single records) or TextWriter (JSON text appended straight to the output). json_export
 * writes the document head without its closing brace, then walks the records of the device's
 * layout: it converts each one, keeps those in the date range, and hands the text to the sink in
 * pieces of about a megabyte. For duplicators the walk remembers the latest port-1 copy record of
 * the current job serial, so that targets can name their source drive. Eraser records also get an
 * intake member from an optional lookup.
 */
#include "reports/json_export.h"

#include "logstore/log_generation.h"
#include "model/machine_kind.h"
#include "model/record_codec.h"
#include "model/vocabulary.h"
#include "util/append.h"
#include "util/base64.h"
#include "util/text.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kt42r {

namespace {

// Once the buffered text reaches this size (1 MiB), json_walk hands it to the sink and clears it.
// A piece can run past it by up to one record, because the check comes only after a whole record.
constexpr std::size_t EXPORT_PIECE = 1 << 20;

// The record's fields are walked once, in one order, through a writer:
// TreeWriter builds the nlohmann object json_record returns, TextWriter
// appends the same JSON text straight to the export (building a million
// objects costs the export four times the time of writing its bytes; see
// docs/performance.md). A test holds the two to the same bytes.
using OptionalNumber = std::optional<std::uint64_t>;

// stack_ holds the object being filled on top. open adds an empty object under key in that object
// and pushes it; close pops it. Opens and closes must pair before take.
class TreeWriter {
public:
    TreeWriter() { stack_.push_back(&root_); }
    // Assigning Json::object() makes the member an object even when no field follows, so an empty
    // open/close gives {} as TextWriter does.
    void open(const char* key) { stack_.push_back(&(*stack_.back())[key]); *stack_.back() = Json::object(); }
    void close() { stack_.pop_back(); }
    void null(const char* key) { (*stack_.back())[key] = nullptr; }
    void number(const char* key, std::uint64_t v) { (*stack_.back())[key] = v; }
    // An unset optional becomes null, so the key is present either way.
    void number(const char* key, OptionalNumber v) { v ? number(key, *v) : null(key); }
    void boolean(const char* key, bool v) { (*stack_.back())[key] = v; }
    void text(const char* key, std::string_view v) { (*stack_.back())[key] = v; }
    void text(const char* key, const char* v) { v ? text(key, std::string_view(v)) : null(key); }
    // The root is moved out, so the writer has nothing left afterwards.
    Json take() { return std::move(root_); }

private:
    Json root_ = Json::object();
    std::vector<Json*> stack_;
};

// The constructor writes the opening brace and end the closing one. The caller must call end once,
// after balanced opens and closes. first_ says whether the next member goes without a leading
// comma.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) { out_ += '{'; }
    // The first member of the new object takes no comma.
    void open(const char* key) { name(key) += '{'; first_ = true; }
    // The finished object counts as a member, so the next key gets a comma.
    void close() { out_ += '}'; first_ = false; }
    void null(const char* key) { name(key) += "null"; }
    void number(const char* key, std::uint64_t v) { append_uint(name(key), v); }
    void number(const char* key, OptionalNumber v) { v ? number(key, *v) : null(key); }
    void boolean(const char* key, bool v) { name(key) += v ? "true" : "false"; }
    void text(const char* key, std::string_view v)
    {
        std::string& out = name(key);
        // The escaping path uses the same dump settings as json_record_text, so both writers give
        // the same bytes.
        if (plain(v))
            out.append(1, '"').append(v).append(1, '"');
        else  // escapes and bytes that are not UTF-8: as nlohmann writes them
            out += Json(v).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    void text(const char* key, const char* v) { v ? text(key, std::string_view(v)) : null(key); }
    void end() { out_ += '}'; }

private:
    // Writes the comma unless first, then the quoted key and colon, and returns the buffer for the
    // value. Keys are not escaped, so they must be plain literals.
    std::string& name(const char* key)
    {
        if (!first_)
            out_ += ',';
        first_ = false;
        return out_.append(1, '"').append(key).append("\":");
    }
    // Printable ASCII without quote or backslash stands as it is.
    static bool plain(std::string_view v)
    {
        // Whether char is signed or not, each byte from 0x80 up fails one of the two bounds, so
        // any non-ASCII text takes nlohmann's path.
        for (char c : v)
            if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
                return false;
        return true;
    }

    std::string& out_;
    bool first_ = true;
};

// A record date as ISO 8601 without an offset; nothing when the bytes are
// not a calendar date and time (a damaged record).
std::optional<std::string> iso_local(const RecordDate& d)
{
    if (!record_date_valid(d))
        return std::nullopt;
    std::string out = record_date_text(d);
    // The character after the ten-character date, between date and time, becomes T.
    out[10] = 'T';
    return out;
}

template <typename W>
void time_field(W& w, const char* key, const std::optional<std::string>& t)
{
    if (t)
        w.text(key, std::string_view(*t));
    else
        w.null(key);
}

template <typename W>
void drive_fields(W& w, const RecordSummary& s)
{
    // Shared by the record's own drive and a target's source drive.
    w.text("model", std::string_view(s.model));
    w.text("serial", std::string_view(s.serial));
    w.text("firmware", std::string_view(s.firmware));
    w.number("sector_size", std::uint64_t{s.sector_size});
    w.number("sectors", s.total_sectors);
    w.number("capacity_bytes", s.capacity_bytes);
}

// The fields every kind shares, up to the drive, as the record codec reads
// them.
template <typename W>
void common_fields(W& w, const RecordSummary& s, std::uint32_t generation, const char* kind)
{
    // The record holds a zero-based number and the export counts from one, so stored 0 is written
    // as 1. The addition is done in 64 bits.
    w.number("record_number", std::uint64_t{s.record_no} + 1);
    w.number("generation", std::uint64_t{generation});
    w.text("machine_kind", kind);
    w.open("job");
    w.number("code", std::uint64_t(s.job_code));
    w.text("name", std::string_view(s.job));
    w.close();
    w.number("port", std::uint64_t{s.port});
    // Undated records write null for both times, as do dates that fail record_date_valid.
    time_field(w, "start_time", s.dated ? iso_local(s.start) : std::nullopt);
    time_field(w, "end_time", s.dated ? iso_local(s.end) : std::nullopt);
    w.number("elapsed_seconds", std::uint64_t{s.elapsed_seconds});
    w.open("result");
    w.number("code", std::uint64_t{s.result_code});
    w.text("word", s.result);
    w.close();
    w.open("drive");
    drive_fields(w, s);
    w.close();
}

// The record's bytes as stored: the swap back of the converted copy.
template <typename Record>
LogRecord stored_copy(Record r)
{
    // r is taken by value, so only the copy is swapped and the caller's converted record is left
    // as it was.
    if constexpr (std::is_same_v<Record, DuplicatorLogRecord>)
        swap_duplicator_record(r);
    else
        swap_clear_record(r);
    return r;
}

template <typename Record>
RecordSummary summary_of(const Record& r)
{
    constexpr RecordLayout layout =
        std::is_same_v<Record, DuplicatorLogRecord> ? RecordLayout::Duplicator : RecordLayout::Clear;
    // Decodes the source from its stored bytes, as record_fields does for the record itself, so
    // both drives read alike.
    return decode_record(layout, stored_copy(r).data());
}

template <typename W>
void stored_field(W& w, const LogRecord& stored)
{
    std::string text;
    // All LOG_RECORD_SIZE bytes are encoded, so a reader can recover the record exactly.
    append_base64(text, stored.data(), LOG_RECORD_SIZE);
    w.text("stored_base64", std::string_view(text));
}

// Any mode outside 0..3 gives nullptr, which the writers turn into null while the mode number is
// still written.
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

template <typename W>
void duplicator_fields(W& w, const DuplicatorLogRecord& r, const DuplicatorLogRecord* source)
{
    const bool copy = is_copy_job(r.job_code());
    const std::uint64_t sector_size = r.sector_size();
    const bool percentage = r.copy_area_mode() == 3;
    // Non-copy jobs are single. In a copy job port 1 is the source and any other port a target.
    w.text("role", !copy ? "single" : r.port_no() == 1 ? "source" : "target");
    // source is null when no port-1 record of the run has been seen, and always in
    // json_stored_record_text; the target then gets null.
    if (copy && r.port_no() != 1 && source) {
        w.open("source_drive");
        drive_fields(w, summary_of(*source));
        w.number("record_number", std::uint64_t{source->record_no()} + 1);
        w.close();
    } else {
        w.null("source_drive");
    }
    w.open("copy_area");
    w.number("mode", std::uint64_t{r.copy_area_mode()});
    w.text("name", copy_area_name(r.copy_area_mode()));
    // The percent range is written only in percentage mode (3) and is null otherwise.
    w.number("start_percent", percentage ? OptionalNumber(r.range_start()) : std::nullopt);
    w.number("end_percent", percentage ? OptionalNumber(r.range_end()) : std::nullopt);
    w.close();
    w.boolean("verify", r.with_verify());
    w.number("capacity_sectors", r.capacity_sectors());
    w.number("data_size_sectors", r.data_size_sectors());
    // Scaled by the record's own sector size, e.g. 1000 sectors at 512 bytes gives 512000.
    w.number("data_size_bytes", r.data_size_sectors() * sector_size);
    // A CRC whose two halves are both zero is written as null.
    if (r.source_crc64_low() != 0 || r.source_crc64_high() != 0) {
        std::string crc;
        // The high half comes before the low half, so the text reads as one number.
        append_hex(crc, r.source_crc64_high(), 8);
        append_hex(crc, r.source_crc64_low(), 8);
        w.text("source_crc64", std::string_view(crc));
    } else {
        w.null("source_crc64");
    }
    w.number("copy_time_ms", std::uint64_t{r.copy_time_ms()});
    w.number("compare_time_ms", std::uint64_t{r.compare_time_ms()});
    // The speeds are held per sector and scaled into bytes per second.
    w.number("read_speed_bytes_per_second", r.read_speed() * sector_size);
    w.number("write_speed_bytes_per_second", r.write_speed() * sector_size);
    w.number("power_on_hours", std::uint64_t{r.power_on_hours()});
    w.number("power_cycle_count", std::uint64_t{r.power_cycle_count()});
    std::string firmware;
    append_int(firmware, r.fw_major());
    firmware += '.';
    // The minor part takes width 2, matching the CSV's %d.%02d.%d.
    append_int(firmware, r.fw_minor(), 2, true);
    firmware += '.';
    append_int(firmware, r.fw_build());
    w.text("machine_firmware", std::string_view(firmware));
}

template <typename W>
void eraser_fields(W& w, const ClearLogRecord& r, const RecordSummary& s)
{
    // The job code picks the method's passes, pattern and compare pass.
    const EraseMethod m = erase_method(s.job_code);
    w.text("method", std::string_view(s.job));
    // Zero passes is written as null.
    w.number("passes", m.passes ? OptionalNumber(m.passes) : std::nullopt);
    w.text("pattern", m.pattern);
    w.boolean("compare_pass", m.compare_pass);
    w.boolean("verify", r.with_verify());
    w.number("bad_sector_count", std::uint64_t{s.bad_sectors});
    // The first bad sector means something only when the count is nonzero, so it is null
    // otherwise.
    w.number("first_bad_sector", s.bad_sectors != 0 ? OptionalNumber(s.first_bad_sector) : std::nullopt);
}

template <typename W>
void record_fields(W& w, const DuplicatorLogRecord& r, const DuplicatorLogRecord* source,
                   std::uint32_t generation)
{
    // Shared fields are decoded through the codec from the stored copy. Duplicator fields come
    // from the converted record's accessors. The same stored copy feeds the base64 field.
    const LogRecord stored = stored_copy(r);
    common_fields(w, decode_record(RecordLayout::Duplicator, stored.data()), generation,
                  machine_traits(MachineKind::Duplicator).name);
    w.open("duplicator");
    duplicator_fields(w, r, source);
    w.close();
    stored_field(w, stored);
}

// The unused source parameter lets json_walk call record_fields the same way for both layouts.
template <typename W>
void record_fields(W& w, const ClearLogRecord& r, const DuplicatorLogRecord*, std::uint32_t generation)
{
    const LogRecord stored = stored_copy(r);
    const RecordSummary s = decode_record(RecordLayout::Clear, stored.data());
    common_fields(w, s, generation, machine_traits(MachineKind::Eraser).name);
    w.open("eraser");
    // s is passed along, so the record is decoded only once.
    eraser_fields(w, r, s);
    w.close();
    stored_field(w, stored);
}

// The document's machine kind: duplicator, eraser, or other for a kind
// whose records the monitor does not read.
const char* machine_kind_name(std::uint8_t device_type)
{
    const MachineTraits& traits = machine_traits(device_type);
    return traits.records == RecordLayout::None ? "other" : traits.name;
}

Json document_head(const MachineInfo& info, const DayDate& from, const DayDate& to,
                   const JsonReportHeader& header)
{
    // ordered_json keeps insertion order, so the head's keys appear as written here.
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
    // Dates are zero-padded as YYYY-MM-DD.
    doc["range"] = {{"from", strprintf("%04d-%02d-%02d", from.year, from.month, from.day)},
                    {"to", strprintf("%04d-%02d-%02d", to.year, to.month, to.day)}};
    // Unlike record times, made_at carries the station's UTC offset.
    doc["made_at"] = iso8601_with_offset(header.made, header.utc_offset_minutes);
    return doc;
}

// The drive's intake, after the record's own members.
void intake_fields(TextWriter& w, const ClearLogRecord& r, const DriveIntakeLookup& intake)
{
    // With no lookup set, no record gets an intake member.
    if (!intake)
        return;
    // Looked up by the serial as text from the converted record.
    const DriveIntake d = intake(field_text(r.drive_serial()));
    // When intake knows nothing, the member is left out rather than written empty.
    if (d.empty())
        return;
    w.open("intake");
    w.text("customer", std::string_view(d.customer));
    w.text("lot", std::string_view(d.lot));
    w.text("asset_tag", std::string_view(d.asset_tag));
    w.text("media", media_type_name(d.media));
    w.text("destination", std::string_view(d.destination));
    // The other texts are written even when empty, but an empty sample check becomes null.
    if (d.sample_check.empty())
        w.null("sample_check");
    else
        w.text("sample_check", std::string_view(d.sample_check));
    w.close();
}

// The records of the range, one line each, a comma before all but the first.
template <typename Record>
bool json_walk(const LogDataRecords& records, const DayDate& from, const DayDate& to,
               std::string& out, const ExportSink& sink, std::size_t& written, const DriveIntakeLookup& intake)
{
    // source holds a copy of the latest port-1 copy record. have_source is cleared whenever the
    // job serial changes, so a target never names another run's source.
    DuplicatorLogRecord source;
    bool have_source = false;
    int previous_serial = -1;
    GenerationWalk generations;
    for (std::size_t i = 0; i < records.count; ++i) {
        // Called for every record, out of range included, so generations follow the whole file in
        // order.
        const std::uint32_t generation = generations.next(records.record(i));
        Record r;
        r.assign(records.record(i), records.record_size);
        if (r.job_serial() != previous_serial)
            have_source = false;
        previous_serial = r.job_serial();
        // The range test reads the date as assigned, before any swap.
        const bool in_range = date_in_range(record_date_at(r.data() + Record::START_TIME), from, to);
        const DuplicatorLogRecord* run_source = nullptr;
        // Duplicators are swapped before the range test, so a port-1 record before the range is
        // still remembered.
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
            // Port-1 records also get a pointer here, but duplicator_fields uses it only for
            // targets.
            run_source = have_source ? &source : nullptr;
        } else {
            if (!in_range)
                continue;
            swap_clear_record(r);
        }
        // written counts the records emitted. The first is preceded by a newline alone and each
        // later one by a comma and newline.
        out += written++ ? ",\n" : "\n";
        TextWriter w(out);
        record_fields(w, r, run_source, generation);
        if constexpr (std::is_same_v<Record, ClearLogRecord>)
            intake_fields(w, r, intake);
        w.end();
        // The flush comes only after a whole record, so pieces always split between records.
        if (out.size() >= EXPORT_PIECE) {
            // On failure written already counts this record, including text never sent.
            if (!sink(out))
                return false;
            out.clear();
        }
    }
    return true;
}

}  // namespace

// The tree path never writes an intake member; only the export walk does.
Json json_record(const DuplicatorLogRecord& record, const DuplicatorLogRecord* source,
                 std::uint32_t generation)
{
    TreeWriter w;
    record_fields(w, record, source, generation);
    return w.take();
}

Json json_record(const ClearLogRecord& record, std::uint32_t generation)
{
    TreeWriter w;
    record_fields(w, record, nullptr, generation);
    return w.take();
}

// The stored bytes are converted here and swapped back inside record_fields. With no source, a
// target's source_drive is null.
std::string json_stored_record_text(RecordLayout layout, const std::uint8_t* stored,
                                    std::uint32_t generation)
{
    switch (layout) {
    case RecordLayout::Duplicator:
        return json_record_text(json_record(converted_duplicator_record(stored), nullptr, generation));
    case RecordLayout::Clear:
        return json_record_text(json_record(converted_clear_record(stored), generation));
    case RecordLayout::None:
        break;
    }
    return "null";
}

std::string json_record_text(const Json& record)
{
    // Indent -1 gives one line; ensure_ascii false keeps UTF-8; bytes that are not UTF-8 are
    // replaced instead of throwing.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool json_export(const MachineInfo& info, const LogDataRecords& records, const DayDate& from,
                 const DayDate& to, const JsonReportHeader& header, const ExportSink& sink,
                 std::size_t* record_count)
{
    // The head is written whole but for its closing brace; "records" is its
    // last member and follows one record per line.
    std::string out = json_record_text(document_head(info, from, to, header));
    // A one-line dump ends in its closing brace, which is removed so "records" can follow.
    out.pop_back();
    out += ",\"records\":[";
    // The slack above one piece lets the buffer hold the head and the record that crosses the
    // limit without growing.
    out.reserve(EXPORT_PIECE + 8192);
    std::size_t written = 0;
    bool ok = true;
    // RecordLayout::None writes the head with an empty records array.
    switch (machine_traits(info.deviceType()).records) {
    case RecordLayout::Duplicator:
        ok = json_walk<DuplicatorLogRecord>(records, from, to, out, sink, written, header.intake);
        break;
    case RecordLayout::Clear:
        ok = json_walk<ClearLogRecord>(records, from, to, out, sink, written, header.intake);
        break;
    case RecordLayout::None:
        break;
    }
    // Set even when the sink failed.
    if (record_count)
        *record_count = written;
    if (!ok)
        return false;
    // After any records, a newline puts the closing bracket on a line of its own. The document
    // always ends with LF.
    out += written ? "\n]}\n" : "]}\n";
    return sink(out);
}

std::string json_export_text(const MachineInfo& info, const LogDataRecords& records,
                             const DayDate& from, const DayDate& to, const JsonReportHeader& header)
{
    std::string text;
    // This sink never fails, so the export's result is not checked.
    json_export(info, records, from, to, header, [&text](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

}  // namespace kt42r
