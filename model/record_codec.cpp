/*
 * Decodes a stored 256-byte job log record into one RecordSummary and supplies the shared words
 * every output prints. decode_record picks the layout's converter, and decode_common then fills
 * the shared fields through that record type's accessors. Eraser records also get their bad-sector
 * fields. The result word, end time, job text and escaped machine text come from public functions
 * that decode_common itself calls. Two lookup tables serve erase_category: erase methods keyed by
 * job code, and media names with their types. erase_category maps a method and a media type to a
 * sanitize category.
 */
#include "model/record_codec.h"

#include "util/bytes.h"
#include "util/hex.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kt42r {

namespace {

// Pairs a job code with the erase method it runs; erase_method searches the rows in order and
// takes the first match.
struct EraseMethodRow {
    int job_code;
    EraseMethod method;
};

using SC = SanitizeCategory;
constexpr const char* OVERWRITE = "Clear by overwrite: host writes to every user-addressable sector";
constexpr const char* SECURITY_ERASE =
    "Clear by the drive's own overwrite: ATA SECURITY ERASE UNIT, normal erase (user-addressable sectors)";
constexpr const char* ENHANCED_SECURITY_ERASE =
    "Purge by overwrite on magnetic media: ATA SECURITY ERASE UNIT, enhanced erase "
    "(reallocated sectors too); on flash media Clear";
// The block erase row reaches nothing on HDD (on_hdd None) and Purge only on flash media.
constexpr const char* BLOCK_ERASE = "Purge by block erase: ATA SANITIZE BLOCK ERASE EXT (flash media)";
constexpr const char* CRYPTO_ERASE = "Purge by cryptographic erase: ATA SANITIZE CRYPTO SCRAMBLE EXT";

// docs/reports.md, "Category table", with the reasons: passes only where
// the method's name gives them; a quick erase writes no whole drive and
// custom jobs say nothing of what they write, so neither is in the table.
constexpr EraseMethodRow ERASE_METHODS[] = {
    {6, {0, nullptr, false, OVERWRITE, SC::Clear, SC::Clear}},
    {7, {3, "00,FF,random", false, OVERWRITE, SC::Clear, SC::Clear}},
    {8, {3, "00,FF,random", true, OVERWRITE, SC::Clear, SC::Clear}},
    {9, {7, nullptr, true, OVERWRITE, SC::Clear, SC::Clear}},
    {30, {7, nullptr, false, OVERWRITE, SC::Clear, SC::Clear}},
    {31, {3, "00,FF,random", false, OVERWRITE, SC::Clear, SC::Clear}},
    {32, {3, "00,FF,random", false, OVERWRITE, SC::Clear, SC::Clear}},
    {33, {7, "00,FF,00,FF,00,FF,AA", false, OVERWRITE, SC::Clear, SC::Clear}},
    {36, {0, nullptr, true, OVERWRITE, SC::Clear, SC::Clear}},
    {39, {0, nullptr, false, OVERWRITE, SC::Clear, SC::Clear}},
    {10, {0, nullptr, false, SECURITY_ERASE, SC::Clear, SC::Clear}},
    {35, {0, nullptr, false, ENHANCED_SECURITY_ERASE, SC::Purge, SC::Clear}},
    {37, {0, nullptr, false, BLOCK_ERASE, SC::None, SC::Purge}},
    {38, {0, nullptr, false, CRYPTO_ERASE, SC::Purge, SC::Purge}},
};

// The fields both layouts share; each layout's accessors name them.
template <typename Record>
void decode_common(const Record& r, RecordLayout layout, const EraseNames& names, RecordSummary& s)
{
    s.layout = layout;
    s.record_no = r.record_no();
    // The start bytes are read from each layout's own START_TIME offset; end and elapsed time are
    // computed even when the date is not valid.
    s.start = record_date_at(r.data() + Record::START_TIME);
    s.dated = record_date_valid(s.start);
    s.job_time_ms = r.job_time_ms();
    s.end = record_end(layout, s.start, s.job_time_ms);
    // Integer division truncates, so 1999 ms shows as 1 second.
    s.elapsed_seconds = s.job_time_ms / 1000;
    s.port = r.port_no();
    s.job_code = r.job_code();
    s.option_flags = r.option_flags();
    s.job = machine_text(record_job_text(s.job_code, s.option_flags, r.job_name_text(), names));
    s.result_code = r.result();
    s.result = result_word(layout, s.result_code);
    s.passed = result_passes(s.result_code);
    s.model = field_text(r.drive_model());
    s.serial = field_text(r.drive_serial());
    s.firmware = field_text(r.drive_firmware());
    s.total_sectors = r.total_sectors();
    s.sector_size = r.sector_size();
    // total_sectors is 64-bit, so the product does not wrap for large drives; a sector size of 0
    // gives 0 bytes.
    s.capacity_bytes = s.total_sectors * s.sector_size;
    s.capacity_text = capacity_text(s.total_sectors, s.sector_size);
}

}  // namespace

// Duplicators tell abort and low-speed failure apart, while erasers report only pass or fail;
// layout None yields "", so an output prints no word.
const char* result_word(RecordLayout layout, std::uint8_t result)
{
    switch (layout) {
    case RecordLayout::Duplicator:
        switch (result) {
        case 0: return "PASS";
        case 1: return "ABORT";
        case 80: case 81: return "FAIL(LowSpeed)";
        default: return "FAIL";
        }
    case RecordLayout::Clear:
        return result_passes(result) ? "PASS" : "FAIL";
    case RecordLayout::None:
        break;
    }
    return "";
}

std::string record_job_text(int job_code, std::uint8_t option_flags, std::string_view own_name,
                            const EraseNames& erase_names)
{
    // Job code 50 carries its own name in the record instead of a table name and verify mark.
    if (job_code == 50)
        return copy_field_text(own_name);
    return job_name(job_code, erase_names) + verify_mark(job_code, option_flags);
}

RecordDate record_end(RecordLayout layout, const RecordDate& start, std::uint32_t job_ms)
{
    switch (layout) {
    case RecordLayout::Duplicator:
        // For example, 2500 ms gives 2 + 1, so the end is 3 seconds after start.
        return date_add_seconds(start, job_ms / 1000 + 1);
    case RecordLayout::Clear:
        return get_end_DateTime_from_difference(start, job_ms);
    case RecordLayout::None:
        break;
    }
    return start;
}

bool record_date_valid(const RecordDate& d)
{
    // The hour, minute and second bytes are unsigned, so only the upper bounds need checking;
    // valid_day covers the month and the day of month.
    return valid_day(d[0] + 2000, d[1], d[2]) && d[3] < 24 && d[4] < 60 && d[5] < 60;
}

std::string record_date_text(const RecordDate& d)
{
    return strprintf("%04d-%02d-%02d %02d:%02d:%02d", d[0] + 2000, d[1], d[2], d[3], d[4], d[5]);
}

std::string machine_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Bytes of 0x80 and above pass through as a whole sequence only when utf8_length gives a
        // length; otherwise they fall to the hex escape.
        const std::size_t len = c >= 0x80 ? utf8_length(bytes, i) : 0;
        // Doubling the backslash keeps escapes unambiguous: the raw byte 0x07 becomes "\x07",
        // while the text "\x07" becomes "\\x07".
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (len) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\\x");
            append_hex_byte(out, c);
            ++i;
        }
    }
    return out;
}

std::string field_text(std::string_view field)
{
    return machine_text(copy_field_view(field));
}

EraseMethod erase_method(int job_code)
{
    // An unlisted code yields the default method: 0 passes, no pattern or technique, and None on
    // both media.
    for (const EraseMethodRow& row : ERASE_METHODS)
        if (row.job_code == job_code)
            return row.method;
    return {};
}

namespace {

const std::pair<const char*, MediaType> MEDIA_NAMES[] = {
    {"HDD", MediaType::Hdd}, {"SSD", MediaType::Ssd}, {"SSHD", MediaType::Hybrid}, {"unknown", MediaType::Unknown}};

}  // namespace

const char* media_type_name(MediaType media)
{
    for (const auto& [name, type] : MEDIA_NAMES)
        if (type == media)
            return name;
    return "unknown";
}

bool media_type_named(std::string_view name, MediaType& media)
{
    // Sizes are compared first so std::equal never reads past the end of the known name.
    for (const auto& [known, type] : MEDIA_NAMES)
        if (name.size() == std::string_view(known).size() &&
            std::equal(name.begin(), name.end(), known, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            media = type;
            return true;
        }
    return false;
}

SanitizeCategory erase_category(const EraseMethod& method, MediaType media)
{
    // The enumerators run None, Clear, Purge, so std::min picks the weaker category.
    const SanitizeCategory lower = std::min(method.on_hdd, method.on_ssd);
    switch (media) {
    case MediaType::Hdd:
        return method.on_hdd;
    case MediaType::Ssd:
        return method.on_ssd;
    case MediaType::Hybrid:
        return lower;
    case MediaType::Unknown:
        break;
    }
    // Unknown media is capped at Clear: crypto erase (Purge/Purge) gives Clear, and block erase
    // (None/Purge) gives None.
    return std::min(lower, SanitizeCategory::Clear);
}

RecordSummary decode_record(RecordLayout layout, const std::uint8_t* stored, const EraseNames& erase_names)
{
    RecordSummary s;
    switch (layout) {
    case RecordLayout::Duplicator:
        // The converted record is a temporary bound to a const reference, and it lives until
        // decode_common returns.
        decode_common(converted_duplicator_record(stored), layout, erase_names, s);
        break;
    case RecordLayout::Clear: {
        const ClearLogRecord r = converted_clear_record(stored);
        decode_common(r, layout, erase_names, s);
        s.bad_sectors = r.bad_sector_count();
        // The first bad sector is read only when there is a count, so a clean drive reports 0.
        s.first_bad_sector = s.bad_sectors ? r.first_bad_sector() : 0;
        break;
    }
    case RecordLayout::None:
        // Only the number is kept, read big-endian from the first four bytes; every other field
        // keeps its default.
        s.record_no = read_u32_be(stored);
        break;
    }
    return s;
}

std::vector<std::uint32_t> undated_record_numbers(RecordLayout layout, const LogDataRecords& records)
{
    std::size_t date_at = 0;
    switch (layout) {
    case RecordLayout::Duplicator: date_at = DuplicatorLogRecord::START_TIME; break;
    case RecordLayout::Clear: date_at = ClearLogRecord::START_TIME; break;
    case RecordLayout::None: return {};
    }
    std::vector<std::uint32_t> numbers;
    // Records shorter than LOG_RECORD_SIZE yield no numbers, since their date offsets could lie
    // past the record.
    if (records.record_size < LOG_RECORD_SIZE)
        return numbers;
    for (std::size_t i = 0; i < records.count; ++i)
        if (!record_date_valid(record_date_at(records.record(i) + date_at)))
            numbers.push_back(read_u32_be(records.record(i)) + 1);
    return numbers;
}

std::string summary_time_text(const RecordSummary& s)
{
    // Undated summaries give an empty string rather than a date made of invalid bytes.
    return s.dated ? record_date_text(s.start) : std::string();
}

}  // namespace kt42r
