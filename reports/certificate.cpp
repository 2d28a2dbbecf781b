#include "reports/certificate.h"

#include "logstore/vocabulary.h"
#include "model/log_generation.h"
#include "protocol/machine_kind.h"
#include "reports/text_report.h"
#include "util/file_io.h"
#include "util/sha256.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kt42r {

namespace {

constexpr std::size_t MAX_SETTING_BYTES = 200;
constexpr std::size_t MAX_SETTINGS_FILE = 64 * 1024;

struct SettingKey {
    const char* name;
    std::string CertificateSettings::*text;  // null: paper, parsed on its own
};

const SettingKey SETTING_KEYS[] = {
    {"organisation", &CertificateSettings::organisation},
    {"location", &CertificateSettings::location},
    {"station", &CertificateSettings::station},
    {"operator", &CertificateSettings::operator_name},
    {"verifier", &CertificateSettings::verifier},
    {"customer", &CertificateSettings::customer},
    {"order", &CertificateSettings::order},
    {"destination", &CertificateSettings::destination},
    {"logo", &CertificateSettings::logo},
    {"paper", nullptr},
};

// Well-formed UTF-8 without control characters (tab included: a value is
// one line of a page).
bool printable_utf8(std::string_view text)
{
    for (std::size_t i = 0, n; i < text.size(); i += n) {
        n = utf8_length(text, i);
        const std::uint32_t cp = n ? utf8_code_point(text, i, n) : 0;
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s)
{
    const char* blanks = " \t";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool same_word(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const std::string& or_not_recorded(const std::string& text)
{
    static const std::string not_recorded = NOT_RECORDED;
    return text.empty() ? not_recorded : text;
}

// "1,000,204,886,016"
std::string grouped(std::uint64_t v)
{
    std::string digits = std::to_string(v);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string job_text(const RecordSummary& s)
{
    return strprintf("%s (job code %d)", or_not_recorded(s.job).c_str(), s.job_code);
}

std::string category_text(NistCategory category, EraseOutcome outcome, bool short_form)
{
    if (outcome != EraseOutcome::Pass)
        return short_form ? "none" : "none: the erasure did not pass";
    switch (category) {
    case NistCategory::Clear:
        return "Clear";
    case NistCategory::Purge:
        return short_form ? "Purge (magnetic)"
                          : "Purge for magnetic media; on flash media this method counts only as Clear";
    case NistCategory::None:
        break;
    }
    return short_form ? "not categorised" : "not categorised: the category table makes no claim for this job";
}

std::string verification_text(const RecordSummary& s, EraseOutcome outcome)
{
    if (!job_verifies(s.job_code, s.option_flags))
        return "not verified";
    return outcome == EraseOutcome::Pass ? "verified by read-back"
                                         : "read-back verification did not complete";
}

std::string result_text(const RecordSummary& s)
{
    if (s.passed)
        return s.result;
    return strprintf("%s (result code %d)", s.result, s.result_code);
}

std::string headline(EraseOutcome outcome)
{
    switch (outcome) {
    case EraseOutcome::Pass:
        return "PASS: the drive was erased as recorded below";
    case EraseOutcome::Fail:
        return "FAIL: NOT SANITIZED - the erasure did not pass";
    }
    return {};
}

std::string qr_text(const ClearLogRecord& r, const std::uint8_t* stored, std::uint32_t generation,
                    const MachineInfo& info, const RecordSummary& s, const CertificateKey& key)
{
    std::string text = "KT42R-CERT/1";
    text += "\nMID:" + qr_escape(info.machine_id());
    text += "\nREC:" + std::to_string(static_cast<std::uint64_t>(s.record_no) + 1);
    if (generation > 1)
        text += "\nGEN:" + std::to_string(generation);
    text += "\nSN:" + qr_escape(copy_field_view(r.drive_serial()));
    text += std::string("\nRES:") + s.result;
    text += "\nSHA256:" + sha256_hex(stored, LOG_RECORD_SIZE);
    if (key.id.empty())
        return text;
    text += "\nKEY:" + qr_escape(key.id);
    if (key.sign_qr)
        text += std::string(QR_SIGNATURE_LINE) + key.sign_qr(text);
    return text;
}

std::vector<CertificateField> people_fields(const CertificateSettings& s)
{
    return {{"Organisation", or_not_recorded(s.organisation)},
            {"Location", or_not_recorded(s.location)},
            {"Station", or_not_recorded(s.station)},
            {"Operator (sanitized by)", or_not_recorded(s.operator_name)},
            {"Verifier (validated by)", or_not_recorded(s.verifier)},
            {"Customer (media source)", or_not_recorded(s.customer)},
            {"Order / asset number", or_not_recorded(s.order)}};
}

std::vector<CertificateField> media_fields(const ClearLogRecord& r, const RecordSummary& s)
{
    const bool drive_data = s.sector_size != 0;
    const std::string capacity =
        drive_data ? grouped(s.capacity_bytes) + " bytes (" + clear_capacity_text(r) + ")"
                   : std::string(NOT_RECORDED);
    return {{"Maker", or_not_recorded(drive_maker(s.model))},
            {"Model", or_not_recorded(s.model)},
            {"Serial number", or_not_recorded(s.serial)},
            {"Firmware", or_not_recorded(s.firmware)},
            {"Capacity", capacity},
            {"Sector size", drive_data ? std::to_string(s.sector_size) + " bytes" : NOT_RECORDED},
            {"Media type", NOT_RECORDED}};
}

std::vector<CertificateField> sanitization_fields(const RecordSummary& s, EraseOutcome outcome)
{
    const EraseMethod method = erase_method(s.job_code);
    std::string bad = std::to_string(s.bad_sectors);
    if (s.bad_sectors != 0)
        bad += " (first at sector " + std::to_string(s.first_bad_sector) + ")";
    return {{"Job", job_text(s)},
            {"NIST SP 800-88 category", category_text(method.category, outcome, false)},
            {"Passes", method.passes ? std::to_string(method.passes) : NOT_RECORDED},
            {"Pattern", method.pattern ? method.pattern : NOT_RECORDED},
            {"Verification", verification_text(s, outcome)},
            {"Bad sectors", bad},
            {"Start", s.dated ? clear_date_time_text(s.start) : "undated: the record's date cannot be read"},
            {"End", s.dated ? clear_date_time_text(s.end) : NOT_RECORDED},
            {"Elapsed time", clear_elapsed_text(s.job_time_ms)},
            {"Result", result_text(s)}};
}

// "5", or "5 (log generation 2)" for a record of a later generation.
std::string log_record_text(std::uint32_t record_number, std::uint32_t generation)
{
    std::string text = std::to_string(record_number);
    if (generation > 1)
        text += " (log generation " + std::to_string(generation) + ")";
    return text;
}

std::vector<CertificateField> tool_fields(const ClearLogRecord& r, std::uint32_t generation,
                                          const MachineInfo& info)
{
    return {{"Machine model", or_not_recorded(field_text(info.modelName()))},
            {"Machine firmware", or_not_recorded(field_text(info.version()))},
            {"Machine ID", or_not_recorded(machine_text(info.machine_id()))},
            {"Record's machine ID", machine_text(clear_machine_id_text(r))},
            {"Port", std::to_string(r.port_no())},
            {"Log record", log_record_text(r.record_no() + 1, generation)}};
}

}  // namespace

bool set_certificate_setting(CertificateSettings& settings, std::string_view key,
                             std::string_view value, std::string& error)
{
    const SettingKey* found = nullptr;
    for (const SettingKey& k : SETTING_KEYS)
        if (key == k.name)
            found = &k;
    if (!found) {
        error = "unknown setting \"" + machine_text(key.substr(0, 40)) + "\"";
        return false;
    }
    if (value.size() > MAX_SETTING_BYTES || !printable_utf8(value)) {
        error = std::string(found->name) + ": at most 200 bytes of UTF-8 text without control characters";
        return false;
    }
    if (found->text) {
        settings.*found->text = std::string(value);
        return true;
    }
    if (same_word(value, "A4"))
        settings.paper = PaperSize::A4;
    else if (same_word(value, "Letter"))
        settings.paper = PaperSize::Letter;
    else {
        error = "paper: A4 or Letter";
        return false;
    }
    return true;
}

bool parse_certificate_settings(std::string_view text, CertificateSettings& settings,
                                std::string& error)
{
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos)
            lf = text.size();
        std::string_view line = text.substr(at, lf - at);
        at = lf + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t eq = line.find('=');
        std::string why;
        if (eq == std::string_view::npos)
            why = "\"key = value\" expected";
        else if (set_certificate_setting(settings, trimmed(line.substr(0, eq)),
                                         trimmed(line.substr(eq + 1)), why))
            continue;
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    }
    return true;
}

bool read_certificate_settings(const std::string& path, CertificateSettings& settings,
                               std::string& error)
{
    if (!file_exists(path))
        return true;
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(path, bytes, MAX_SETTINGS_FILE + 1) || bytes.size() > MAX_SETTINGS_FILE) {
        error = path + ": cannot be read (or is over 64 KiB)";
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!parse_certificate_settings(text, settings, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool job_verifies(int job_code, std::uint8_t option_flags)
{
    return job_code == 8 || *verify_mark(job_code, option_flags) != '\0';
}

std::string drive_maker(std::string_view model)
{
    static const struct {
        const char* prefix;  // the model's first word, any letter case
        const char* maker;
    } words[] = {
        {"WDC", "Western Digital"}, {"HGST", "HGST"},         {"Hitachi", "Hitachi"},
        {"TOSHIBA", "Toshiba"},     {"SAMSUNG", "Samsung"},   {"Seagate", "Seagate"},
        {"Maxtor", "Maxtor"},       {"FUJITSU", "Fujitsu"},   {"INTEL", "Intel"},
        {"KINGSTON", "Kingston"},   {"Crucial", "Crucial"},   {"Micron", "Micron"},
        {"SanDisk", "SanDisk"},     {"ADATA", "ADATA"},       {"Transcend", "Transcend"},
    };
    const std::string_view word = model.substr(0, model.find_first_of(" _"));
    for (const auto& w : words)
        if (same_word(word, w.prefix))
            return w.maker;
    // Seagate's model numbers begin "ST" and a digit.
    if (model.size() > 2 && model[0] == 'S' && model[1] == 'T' &&
        std::isdigit(static_cast<unsigned char>(model[2])))
        return "Seagate";
    return {};
}

std::string number_ranges(std::vector<std::uint32_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::string out;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (!out.empty())
            out += ", ";
        out += std::to_string(numbers[i]);
        if (j > i)
            out += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return out;
}

std::string qr_escape(std::string_view value)
{
    std::string out;
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c < 0x20 || c > 0x7E)
            out += strprintf("%%%02X", c);
        else
            out += ch;
    }
    return out;
}

CertificatePage certificate_page(const ClearLogRecord& r, const std::uint8_t* stored,
                                 std::uint32_t generation, const MachineInfo& info,
                                 const CertificateSettings& settings, const CertificateKey& key)
{
    const RecordSummary s = decode_record(RecordLayout::Clear, stored);
    CertificatePage page;
    page.record_number = s.record_no + 1;
    page.generation = generation;
    page.outcome = s.passed ? EraseOutcome::Pass : EraseOutcome::Fail;
    page.result = s.result;
    page.headline = headline(page.outcome);
    page.sections = {{"Organisation and people", people_fields(settings)},
                     {"Media", media_fields(r, s)},
                     {"Sanitization", sanitization_fields(s, page.outcome)},
                     {"Tool", tool_fields(r, generation, info)},
                     {"Media destination", {{"Destination", or_not_recorded(settings.destination)}}}};
    page.qr_text = qr_text(r, stored, generation, info, s, key);
    page.port = std::to_string(s.port);
    page.serial = or_not_recorded(s.serial);
    page.model = or_not_recorded(s.model);
    page.job = job_text(s);
    page.category = category_text(erase_method(s.job_code).category, page.outcome, true);
    return page;
}

CertificateTotals certificate_totals(std::span<const CertificatePage> pages)
{
    CertificateTotals t;
    std::map<std::uint32_t, std::vector<std::uint32_t>> numbers;  // by generation
    for (const CertificatePage& p : pages) {
        ++t.drives;
        (p.outcome == EraseOutcome::Pass ? t.pass : t.fail)++;
        numbers[p.generation].push_back(p.record_number);
    }
    for (auto& [generation, of_generation] : numbers) {
        if (generation > 1 || !t.records.empty())
            t.records += (t.records.empty() ? "" : "; ") + ("generation " + std::to_string(generation) + ": ");
        t.records += number_ranges(std::move(of_generation));
    }
    return t;
}

CertificateDocument certificate_document(const MachineInfo& info, const LogDataRecords& records,
                                         const DayDate& from, const DayDate& to,
                                         const CertificateSettings& settings,
                                         const CertificateKey& key, const LocalTime& now)
{
    CertificateDocument doc;
    doc.settings = settings;
    doc.key_id = key.id;
    doc.machine_id = machine_text(info.machine_id());
    doc.printed = strprintf("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                            now.minute, now.second);
    if (machine_traits(info.deviceType()).records == RecordLayout::Clear &&
        records.record_size >= LOG_RECORD_SIZE) {
        GenerationWalk generations;
        for (std::size_t i = 0; i < records.count; ++i) {
            const std::uint8_t* stored = records.record(i);
            const std::uint32_t generation = generations.next(stored);
            if (!date_in_range(record_date_at(stored + ClearLogRecord::START_TIME), from, to))
                continue;
            doc.pages.push_back(certificate_page(converted_clear_record(stored), stored, generation, info,
                                                 settings, key));
        }
    }
    doc.totals = certificate_totals(doc.pages);
    const std::vector<std::uint32_t> undated =
        undated_record_numbers(machine_traits(info.deviceType()).records, records);
    doc.totals.undated = undated.size();
    doc.totals.undated_records = number_ranges(undated);
    return doc;
}

}  // namespace kt42r
