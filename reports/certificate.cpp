/*
 * Turns eraser log records into certificate documents. certificate_document picks a log's records
 * by date and lot, and certificate_set takes records already chosen from one or several machines.
 * Both copy each record's stored bytes and its log generation into a CertificateDocument, then
 * fill its totals. Pages are built later, one per page(i) call: it decodes the stored bytes, looks
 * the drive up in intake by serial, settles its media type, and fills the labelled sections, the
 * summary row and the QR text. Settings reach the document through set_certificate_setting, which
 * the parser calls once per line and the file reader calls through the parser.
 */
#include "reports/certificate.h"

#include "logstore/log_generation.h"
#include "model/machine_kind.h"
#include "model/vocabulary.h"
#include "reports/text_report.h"
#include "util/file_io.h"
#include "util/program_version.h"
#include "util/sha256.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace kt42r {

namespace {

// The error texts in set_certificate_setting and read_certificate_settings spell out 200 bytes and
// 64 KiB, so they must change together with these limits.
constexpr std::size_t MAX_SETTING_BYTES = 200;
constexpr std::size_t MAX_SETTINGS_FILE = 64 * 1024;

// A text setting's place in the settings; null for paper and media, which
// are parsed on their own.
using TextField = std::string* (*)(CertificateSettings&);

// key is compared to name exactly, with letter case. An entry with a null text is not stored as
// text: set_certificate_setting treats "media" by name and any other such entry as paper.
struct SettingKey {
    const char* name;
    TextField text;
};

// Capture-free lambdas convert to the TextField function pointers, so each entry names the string
// member its value is written to.
const SettingKey SETTING_KEYS[] = {
    {"organisation", [](CertificateSettings& s) { return &s.organisation; }},
    {"location", [](CertificateSettings& s) { return &s.location; }},
    {"station", [](CertificateSettings& s) { return &s.station; }},
    {"operator", [](CertificateSettings& s) { return &s.operator_person.name; }},
    {"operator_title", [](CertificateSettings& s) { return &s.operator_person.title; }},
    {"operator_contact", [](CertificateSettings& s) { return &s.operator_person.contact; }},
    {"verifier", [](CertificateSettings& s) { return &s.verifier.name; }},
    {"verifier_title", [](CertificateSettings& s) { return &s.verifier.title; }},
    {"verifier_contact", [](CertificateSettings& s) { return &s.verifier.contact; }},
    {"customer", [](CertificateSettings& s) { return &s.customer; }},
    {"order", [](CertificateSettings& s) { return &s.order; }},
    {"destination", [](CertificateSettings& s) { return &s.destination; }},
    {"failed_destination", [](CertificateSettings& s) { return &s.failed_destination; }},
    {"logo", [](CertificateSettings& s) { return &s.logo; }},
    {"paper", nullptr},
    {"media", nullptr},
};

bool same_word(std::string_view a, std::string_view b)
{
    // Equal lengths first, then a letter-case-blind compare. The unsigned char casts keep bytes
    // above 0x7F from reaching tolower as negative values.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const std::string& or_not_recorded(const std::string& text)
{
    // The result is a reference either to this static or to the caller's string. Every caller puts
    // it into a CertificateField, whose std::string value holds its own copy.
    static const std::string not_recorded = NOT_RECORDED;
    return text.empty() ? not_recorded : text;
}

// "1,000,204,886,016"
std::string grouped(std::uint64_t v)
{
    // Commas go in from the right so that positions further left stay valid. For 1000204886016 (13
    // digits), at takes 10, 7, 4 and 1, giving the grouped text shown above; numbers of three
    // digits or fewer get none.
    std::string digits = std::to_string(v);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string job_text(const RecordSummary& s)
{
    // The job name, or "not recorded" when it is empty, always followed by the numeric code, e.g.
    // "<name> (job code 3)".
    return strprintf("%s (job code %d)", or_not_recorded(s.job).c_str(), s.job_code);
}

// The drive's media type and where it comes from: what intake or the set
// says, else the model rule. A given type that the model text contradicts
// is not trusted.
struct MediaFinding {
    // Unknown both when nothing tells the type and when the sources disagree; text says which case
    // it is.
    MediaType type = MediaType::Unknown;
    std::string text;
};

// given_by completes the phrase "given ...", as "at intake" or "for this set". A disagreement
// yields Unknown rather than either side, so a contradicted intake or set media never reaches the
// category.
MediaFinding media_finding(MediaType given, const char* given_by, std::string_view model)
{
    const MediaType by_model = media_type_from_model(model);
    // Only a conflict between two known types lands here: given SSD against a model text that
    // reads as HDD makes the finding unknown, with both named.
    if (given != MediaType::Unknown && by_model != MediaType::Unknown && given != by_model)
        return {MediaType::Unknown, std::string("unknown: ") + media_type_name(given) + " given " + given_by +
                                        ", the model text says " + media_type_name(by_model)};
    if (given != MediaType::Unknown)
        return {given, std::string(media_type_name(given)) + " (given " + given_by + ")"};
    if (by_model != MediaType::Unknown)
        return {by_model, std::string(media_type_name(by_model)) + " (from the model text)"};
    return {MediaType::Unknown, "unknown"};
}

// Values outside the three cases fall through to the same text as None.
const char* category_name(SanitizeCategory category)
{
    switch (category) {
    case SanitizeCategory::Clear:
        return "Clear";
    case SanitizeCategory::Purge:
        return "Purge";
    case SanitizeCategory::None:
        break;
    }
    return "not categorised";
}

// short_form is the summary row's one-word text. The long form explains why there is no category,
// and notes when Clear could have been Purge.
std::string category_text(const EraseMethod& method, MediaType media, EraseOutcome outcome, bool short_form)
{
    // A failed erasure reaches no category, whatever the method could claim.
    if (outcome != EraseOutcome::Pass)
        return short_form ? "none" : "none: the erasure did not pass";
    const SanitizeCategory category = erase_category(method, media);
    // Purge reads the same in both forms; only Clear and None get explanations.
    if (short_form || category == SanitizeCategory::Purge)
        return category_name(category);
    // A null technique means the job is missing from the category table; otherwise the method
    // claims nothing on this media.
    if (category == SanitizeCategory::None)
        return method.technique ? "not categorised: the method makes no claim on this media"
                                : "not categorised: the category table makes no claim for this job";
    // A method that purges on HDD or SSD but is applied to media of unknown type only reaches
    // Clear. The note tells the reader that naming the media would raise it.
    const bool purge_elsewhere = method.on_hdd == SanitizeCategory::Purge || method.on_ssd == SanitizeCategory::Purge;
    if (purge_elsewhere && media == MediaType::Unknown)
        return "Clear (Purge only where the media type is known)";
    return "Clear";
}

std::string verification_text(const RecordSummary& s, EraseOutcome outcome)
{
    // A job that does not verify reads "not verified" even when it failed; read-back wording is
    // for verifying jobs only.
    if (!job_verifies(s.job_code, s.option_flags))
        return "not verified";
    return outcome == EraseOutcome::Pass ? "verified by read-back"
                                         : "read-back verification did not complete";
}

std::string result_text(const RecordSummary& s)
{
    // A passing record shows only its result word; a failing one adds its numeric result code.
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
    // Reached only for a value outside the enum, which gives an empty headline.
    return {};
}

// Lines are built in the order the header lists them, joined by LF. Values a person or drive
// supplies go through qr_escape, so none can add a line of its own.
std::string qr_text(const ClearLogRecord& r, const std::uint8_t* stored, std::uint32_t generation,
                    const MachineInfo& info, const RecordSummary& s, const CertificateKey& key)
{
    std::string text = "KT42R-CERT/1";
    text += "\nMID:" + qr_escape(info.machine_id());
    // The stored number plus one, as the reports print it: stored 0 becomes REC:1.
    text += "\nREC:" + std::to_string(static_cast<std::uint64_t>(s.record_no) + 1);
    // Generation 1 is left out, so such a QR text lacks a GEN line.
    if (generation > 1)
        text += "\nGEN:" + std::to_string(generation);
    text += "\nSN:" + qr_escape(copy_field_view(r.drive_serial()));
    text += std::string("\nRES:") + s.result;
    // The hash covers the 256 bytes as stored in the log data file, not the converted record, so
    // anyone holding the file can recompute it.
    text += "\nSHA256:" + sha256_hex(stored, LOG_RECORD_SIZE);
    // An empty key id means unsigned: the text ends after SHA256 with no KEY or SIG line.
    if (key.id.empty())
        return text;
    text += "\nKEY:" + qr_escape(key.id);
    if (key.sign_qr)
        text += std::string(QR_SIGNATURE_LINE) + key.sign_qr(text);
    return text;
}

// The labels are fixed and every field appears even when empty, reading "not recorded" then.
std::vector<CertificateField> people_fields(const CertificateSettings& s)
{
    return {{"Organisation", or_not_recorded(s.organisation)},
            {"Location", or_not_recorded(s.location)},
            {"Station", or_not_recorded(s.station)},
            {"Operator (sanitized by)", or_not_recorded(s.operator_person.name)},
            {"Operator's title", or_not_recorded(s.operator_person.title)},
            {"Operator's contact", or_not_recorded(s.operator_person.contact)},
            {"Verifier (validated by)", or_not_recorded(s.verifier.name)},
            {"Verifier's title", or_not_recorded(s.verifier.title)},
            {"Verifier's contact", or_not_recorded(s.verifier.contact)}};
}

const std::string& first_given(const std::string& drive, const std::string& set)
{
    // The drive's own intake value wins over the set's; "not recorded" only when both are empty.
    return or_not_recorded(drive.empty() ? set : drive);
}

std::vector<CertificateField> asset_fields(const DriveIntake& drive, const CertificateSettings& s)
{
    return {{"Customer (media source)", first_given(drive.customer, s.customer)},
            {"Lot / order", first_given(drive.lot, s.order)},
            {"Asset tag", or_not_recorded(drive.asset_tag)}};
}

std::vector<CertificateField> media_fields(const ClearLogRecord& r, const RecordSummary& s,
                                           const MediaFinding& media)
{
    // A sector size of 0 is taken as a record without drive data, so capacity and sector size both
    // read "not recorded" then.
    const bool drive_data = s.sector_size != 0;
    const std::string capacity =
        drive_data ? grouped(s.capacity_bytes) + " bytes (" + clear_capacity_text(r) + ")"
                   : std::string(NOT_RECORDED);
    // drive_maker gives an empty text for unrecognised models, which turns into "not recorded"
    // here.
    return {{"Maker", or_not_recorded(drive_maker(s.model))},
            {"Model", or_not_recorded(s.model)},
            {"Serial number", or_not_recorded(s.serial)},
            {"Firmware", or_not_recorded(s.firmware)},
            {"Capacity", capacity},
            {"Sector size", drive_data ? std::to_string(s.sector_size) + " bytes" : NOT_RECORDED},
            {"Media type", media.text}};
}

std::vector<CertificateField> sanitization_fields(const RecordSummary& s, EraseOutcome outcome,
                                                  MediaType media, const DriveIntake& drive)
{
    // erase_method is looked up by job code. A null technique or pattern and zero passes mean the
    // table says nothing, and each is shown as such rather than left blank.
    const EraseMethod method = erase_method(s.job_code);
    std::string bad = std::to_string(s.bad_sectors);
    // Only a non-zero count names the first bad sector, e.g. "3 (first at sector 1024)".
    if (s.bad_sectors != 0)
        bad += " (first at sector " + std::to_string(s.first_bad_sector) + ")";
    return {{"Job", job_text(s)},
            {"Method (IEEE 2883)", method.technique ? method.technique : "not in the category table"},
            {"Category (IEEE 2883)", category_text(method, media, outcome, false)},
            {"Passes", method.passes ? std::to_string(method.passes) : NOT_RECORDED},
            {"Pattern", method.pattern ? method.pattern : NOT_RECORDED},
            {"Verification", verification_text(s, outcome)},
            {"Sample check", drive.sample_check.empty() ? std::string("not in a verification sample")
                                                        : drive.sample_check},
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
                                          const MachineInfo& info, const CertificateDocument& doc)
{
    // The machine fields come from the MachineInfo the page was built for. The record's own
    // machine ID is printed beside them, unconditionally, so a reader can compare the two.
    return {{"Machine model", or_not_recorded(field_text(info.modelName()))},
            {"Machine firmware", or_not_recorded(field_text(info.version()))},
            {"Machine ID", or_not_recorded(machine_text(info.machine_id()))},
            {"Record's machine ID", machine_text(clear_machine_id_text(r))},
            {"Port", std::to_string(r.port_no())},
            {"Log record", log_record_text(r.record_no() + 1, generation)},
            {"Program", doc.program}};
}

// A drive that was not erased, whose erasure cannot be dated or whose job
// reaches no sanitization category never goes where an erased one goes.
std::string destination_text(const RecordSummary& s, EraseOutcome outcome, MediaType media,
                             const DriveIntake& drive, const CertificateSettings& settings)
{
    // The checks run in order and the first that holds names the reason. A failed, undated erasure
    // reads "(the erasure did not pass)".
    if (outcome != EraseOutcome::Pass)
        return settings.failed_destination + " (the erasure did not pass)";
    if (!s.dated)
        return settings.failed_destination + " (the erasure cannot be dated)";
    // Uses the same method and media as the Category field, so a page whose category reads "not
    // categorised" never names the ordinary destination.
    if (erase_category(erase_method(s.job_code), media) == SanitizeCategory::None)
        return settings.failed_destination + " (the job is not a sanitization)";
    // Only now does the intake's destination, else the set's, apply; "not recorded" when neither
    // is given.
    return first_given(drive.destination, settings.destination);
}

// The media a drive's page names: intake's, else the set's, checked
// against the model text.
MediaFinding drive_media(const DriveIntake& drive, const CertificateSettings& settings, std::string_view model)
{
    // Intake's media counts whenever it is known; the set's media is the fallback even when it is
    // Unknown too, leaving the model text to decide.
    const bool from_intake = drive.media != MediaType::Unknown;
    return media_finding(from_intake ? drive.media : settings.media, from_intake ? "at intake" : "for this set",
                         model);
}

EraseOutcome outcome_of(const RecordSummary& s)
{
    return s.passed ? EraseOutcome::Pass : EraseOutcome::Fail;
}

// What every document says of itself, before its pages are chosen.
CertificateDocument document_head(const MachineInfo& info, const CertificateSettings& settings,
                                  const CertificateKey& key, const LocalTime& now, const std::string& program,
                                  DriveIntakeLookup intake, std::optional<CertificateLot> lot)
{
    // Pages and totals are left empty here; the callers fill stored, generations and totals
    // afterwards.
    CertificateDocument doc;
    doc.settings = settings;
    doc.key = key;
    doc.machine_id = machine_text(info.machine_id());
    // Zero-padded to a fixed width, in the form of the example on CertificateDocument::printed.
    doc.printed = strprintf("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                            now.minute, now.second);
    doc.program = program_version_line(program.c_str());
    doc.info = info;
    doc.intake = std::move(intake);
    doc.lot = std::move(lot);
    return doc;
}

// Letter case and runs of blanks aside.
std::string person_key(std::string_view text)
{
    // Trims the ends, lowercases, and collapses each run of spaces and tabs to one space: "  A
    // B\tc " becomes "a b c".
    std::string key;
    for (char c : trim_blanks(text)) {
        const bool blank = c == ' ' || c == '\t';
        // Skipping a blank whenever the key already ends in a space is what collapses a run; the
        // first blank of each run is kept as ' '.
        if (blank && !key.empty() && key.back() == ' ')
            continue;
        key += blank ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

bool names_resale(std::string_view value)
{
    const std::string key = person_key(value);
    // A plain substring test on the normalised text, so any value containing "resale" or "reuse"
    // in any letter case matches.
    return key.find("resale") != std::string::npos || key.find("reuse") != std::string::npos;
}

}  // namespace

bool set_certificate_setting(CertificateSettings& settings, std::string_view key,
                             std::string_view value, std::string& error)
{
    // Setting names are matched with letter case: "Paper" is an unknown setting.
    const SettingKey* found = nullptr;
    for (const SettingKey& k : SETTING_KEYS)
        if (key == k.name)
            found = &k;
    if (!found) {
        // Only the first 40 bytes of an unknown key are echoed, passed through machine_text.
        error = "unknown setting \"" + machine_text(key.substr(0, 40)) + "\"";
        return false;
    }
    // The length limit is in bytes, not characters, and is checked before the text is examined.
    if (value.size() > MAX_SETTING_BYTES || !printable_utf8_line(value)) {
        error = std::string(found->name) + ": at most 200 bytes of UTF-8 text without control characters";
        return false;
    }
    const std::string_view name = found->name;
    // A failed destination may not name resale or reuse, so a drive that was not erased cannot be
    // sent where erased ones go. Only this key is checked.
    if (found->text && name == "failed_destination" && names_resale(value)) {
        error = "failed_destination: a drive that was not erased goes to no resale or reuse";
        return false;
    }
    if (found->text) {
        *found->text(settings) = std::string(value);
        return true;
    }
    // media_type_named writes settings.media itself when the value is one of the accepted names;
    // on a bad value the setting stays as it was.
    if (name == "media") {
        if (media_type_named(value, settings.media))
            return true;
        error = "media: HDD, SSD, SSHD or unknown";
        return false;
    }
    // Any null-text entry other than media reaches here, so this branch is the paper setting; its
    // values ignore letter case.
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
    // number counts every line, blank and comment lines too, so "line N" matches what an editor
    // shows.
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t lf = text.find('\n', at);
        // A last line without a final LF ends at the end of the text; a text that ends in LF gets
        // no empty extra line.
        if (lf == std::string_view::npos)
            lf = text.size();
        std::string_view line = text.substr(at, lf - at);
        at = lf + 1;
        ++number;
        // A CR before the LF is dropped, so CR LF and LF files read the same.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_blanks(line);
        if (line.empty() || line.front() == '#')
            continue;
        // The split is at the first '=', so a value may itself contain '='. An empty key fails as
        // an unknown setting.
        const std::size_t eq = line.find('=');
        std::string why;
        if (eq == std::string_view::npos)
            why = "\"key = value\" expected";
        else if (set_certificate_setting(settings, trim_blanks(line.substr(0, eq)),
                                         trim_blanks(line.substr(eq + 1)), why))
            continue;
        // Settings from earlier lines stay applied when a later line fails; the caller gets the
        // settings partly changed.
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    }
    return true;
}

bool read_certificate_settings(const std::string& path, CertificateSettings& settings,
                               std::string& error)
{
    // No file is no error: the settings keep their defaults or whatever was set before.
    if (!file_exists(path))
        return true;
    std::vector<std::uint8_t> bytes;
    // Refused both when the read fails and when more than 64 KiB come back, and in either case the
    // settings are untouched.
    if (!read_whole_file(path, bytes, MAX_SETTINGS_FILE + 1) || bytes.size() > MAX_SETTINGS_FILE) {
        error = path + ": cannot be read (or is over 64 KiB)";
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!parse_certificate_settings(text, settings, error)) {
        // The parser's "line N: ..." message is prefixed with the path.
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool job_verifies(int job_code, std::uint8_t option_flags)
{
    // Job code 8 counts as verifying whatever the flags say. Any other job verifies only when
    // verify_mark gives a non-empty mark for its code and flags.
    return job_code == 8 || *verify_mark(job_code, option_flags) != '\0';
}

bool check_certificate_people(const CertificateSettings& settings, std::string& error)
{
    const CertificatePerson& op = settings.operator_person;
    const CertificatePerson& ve = settings.verifier;
    // An empty name or contact never counts as a match, so two people who both leave it blank are
    // not refused.
    const bool same_name = !person_key(op.name).empty() && person_key(op.name) == person_key(ve.name);
    const bool same_contact = !person_key(op.contact).empty() && person_key(op.contact) == person_key(ve.contact);
    if (!same_name && !same_contact)
        return true;
    // When both the name and the contact match, the message names the shared name.
    error = "the verifier must be another person than the operator (" +
            (same_name ? "both are \"" + ve.name + "\"" : "both give the contact \"" + ve.contact + "\"") + ")";
    return false;
}

MediaType media_type_from_model(std::string_view model)
{
    // Words of the model text, any letter case: "Samsung SSD 860 EVO".
    for (std::size_t at = 0; at < model.size();) {
        // Words end at a space, underscore or hyphen, so "Samsung SSD 860 EVO" yields "SSD" as a
        // whole word. "SSDX" would not match, and a hyphenated "-SSD-" would.
        const std::size_t end = std::min(model.find_first_of(" _-", at), model.size());
        const std::string_view word = model.substr(at, end - at);
        if (same_word(word, "SSD"))
            return MediaType::Ssd;
        if (same_word(word, "SSHD"))
            return MediaType::Hybrid;
        at = end + 1;
    }
    // Model numbers of magnetic-only families; hybrid drives of the same
    // makers carry other letters in these places (ST1000DX, ST1000LX).
    const auto digits_then = [&model](std::size_t from, std::string_view letters) {
        std::size_t i = from;
        while (i < model.size() && std::isdigit(static_cast<unsigned char>(model[i])))
            ++i;
        // True when at least one digit starts at from and the given letters follow them: in
        // "ST1000DM003", digits from 2 run "1000" and then "DM".
        return i > from && model.substr(i, letters.size()) == letters;
    };
    // word is the first space-separated word; second is all the text after that first space, not
    // only the next word.
    const std::string_view word = model.substr(0, model.find(' '));
    const std::string_view second = word.size() < model.size() ? model.substr(word.size() + 1) : std::string_view{};
    // "ST1000DX" fails here because DX is not DM, and so stays Unknown.
    if (model.substr(0, 2) == "ST" && digits_then(2, "DM"))
        return MediaType::Hdd;  // Seagate desktop drives: ST1000DM003
    // For "HGST HTS721010A9E630", second begins "HTS" and second[3] is a digit, which gives Hdd.
    if ((same_word(word, "HGST") || same_word(word, "Hitachi")) &&
        (second.substr(0, 3) == "HTS" || second.substr(0, 3) == "HDS") && second.size() > 3 &&
        std::isdigit(static_cast<unsigned char>(second[3])))
        return MediaType::Hdd;  // Travelstar and Deskstar: HTS721010A9E630
    // word.size() + 3 skips the space and "WD": for "WDC WD10EZEX" the digits "10" start at 6 and
    // "E" follows, which gives Hdd.
    if (word == "WDC" && second.substr(0, 2) == "WD" && digits_then(word.size() + 3, "E"))
        return MediaType::Hdd;  // Western Digital desktop drives: WD10EZEX
    return MediaType::Unknown;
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
    // Unlike media_type_from_model, only a space or underscore ends the first word, and the table
    // compare ignores letter case.
    const std::string_view word = model.substr(0, model.find_first_of(" _"));
    for (const auto& w : words)
        if (same_word(word, w.prefix))
            return w.maker;
    // Seagate's model numbers begin "ST" and a digit.
    if (model.size() > 2 && model[0] == 'S' && model[1] == 'T' &&
        std::isdigit(static_cast<unsigned char>(model[2])))
        return "Seagate";
    // Empty means unknown; callers turn it into "not recorded".
    return {};
}

// Takes the vector by value, so sorting and removing duplicates leave the caller's numbers alone.
// {9, 2, 4, 3, 6, 4} becomes 2, 3, 4, 6, 9 and then "2-4, 6, 9"; an empty vector gives an empty
// text.
std::string number_ranges(std::vector<std::uint32_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::string out;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        // j walks forward while each next number is exactly one more, ending the run at its last
        // member.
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
        // The '%' itself is escaped so that every %XX in the result means an escaped byte: a tab
        // becomes "%09". Bytes above 0x7E are escaped one by one, so a UTF-8 letter becomes
        // several %XX.
        if (c == '%' || c < 0x20 || c > 0x7E)
            out += strprintf("%%%02X", c);
        else
            out += ch;
    }
    return out;
}

std::string drive_destination(const RecordSummary& s, const DriveIntake& drive, const CertificateSettings& settings)
{
    // Uses the same outcome and media helpers as certificate_page, so this destination always
    // matches the one printed on that drive's page.
    return destination_text(s, outcome_of(s), drive_media(drive, settings, s.model).type, drive, settings);
}

CertificatePage certificate_page(const ClearLogRecord& r, const std::uint8_t* stored,
                                 std::uint32_t generation, const CertificateDocument& doc,
                                 const MachineInfo* machine)
{
    // A set of several machines passes each page's own machine; with null the document's machine
    // is used.
    const MachineInfo& info = machine ? *machine : doc.info;
    // Decoded from the stored bytes with the document's erase names, so job names are the ones in
    // use when the document was made.
    const RecordSummary s = decode_record(RecordLayout::Clear, stored, doc.erase_names);
    // Without an intake lookup, or for a serial intake does not know, the page uses an empty
    // DriveIntake and falls back to the set's settings.
    const DriveIntake drive = doc.intake ? doc.intake(s.serial) : DriveIntake{};
    const MediaFinding media = drive_media(drive, doc.settings, s.model);
    CertificatePage page;
    page.machine_id = machine_text(info.machine_id());
    page.record_number = s.record_no + 1;
    page.generation = generation;
    page.outcome = outcome_of(s);
    page.result = s.result;
    page.headline = headline(page.outcome);
    page.sections = {{"Organisation and people", people_fields(doc.settings)},
                     {"Customer and asset", asset_fields(drive, doc.settings)},
                     {"Media", media_fields(r, s, media)},
                     {"Sanitization", sanitization_fields(s, page.outcome, media.type, drive)},
                     {"Tool", tool_fields(r, generation, info, doc)},
                     {"Media destination",
                      {{"Destination", destination_text(s, page.outcome, media.type, drive, doc.settings)}}}};
    // The QR hash is taken over stored, the file's bytes, while the fields come from the converted
    // record r.
    page.qr_text = qr_text(r, stored, generation, info, s, doc.key);
    page.port = std::to_string(s.port);
    page.serial = or_not_recorded(s.serial);
    page.model = or_not_recorded(s.model);
    page.job = job_text(s);
    // The summary row uses the short form of the same category the Sanitization section shows.
    page.category = category_text(erase_method(s.job_code), media.type, page.outcome, true);
    return page;
}

CertificatePage CertificateDocument::page(std::size_t i) const
{
    // Page i's record starts i * LOG_RECORD_SIZE bytes into stored; i must be below page_count().
    const std::uint8_t* bytes = stored.data() + i * LOG_RECORD_SIZE;
    return certificate_page(converted_clear_record(bytes), bytes, generations[i], *this, &page_machine(i));
}

CertificateTotals certificate_totals(const CertificateDocument& doc)
{
    CertificateTotals t;
    // By machine (a set of several names each), then by generation.
    std::map<std::pair<std::size_t, std::uint32_t>, std::vector<std::uint32_t>> numbers;
    for (std::size_t i = 0; i < doc.page_count(); ++i) {
        const RecordSummary s = decode_record(RecordLayout::Clear, doc.stored.data() + i * LOG_RECORD_SIZE);
        ++t.drives;
        (s.passed ? t.pass : t.fail)++;
        // Without page_machines every page counts as machine 0.
        numbers[{doc.page_machines.empty() ? 0 : doc.page_machines[i], doc.generations[i]}].push_back(s.record_no + 1);
    }
    std::optional<std::size_t> last_machine;
    for (auto& [where, of_generation] : numbers) {
        const auto& [machine, generation] = where;
        // last_machine starts empty, so the first group always counts as a new machine.
        const bool new_machine = machine != last_machine;
        if (!t.records.empty())
            t.records += "; ";
        // Machine names appear only when the set spans several machines.
        if (doc.machines.size() > 1 && new_machine)
            t.records += "machine " + machine_text(doc.machines[machine].machine_id()) + ": ";
        // A generation is named when it is not 1, or when it is a later group of the same machine.
        // One machine with pages of generations 1 and 2 reads "1-3, 5; generation 2: 1-2".
        if (generation > 1 || !new_machine)
            t.records += "generation " + std::to_string(generation) + ": ";
        last_machine = machine;
        t.records += number_ranges(std::move(of_generation));
    }
    return t;
}

CertificateDocument certificate_document(const MachineInfo& info, const LogDataRecords& records,
                                         const DayDate& from, const DayDate& to,
                                         const CertificateSettings& settings,
                                         const CertificateKey& key, const LocalTime& now,
                                         const std::string& program, DriveIntakeLookup intake,
                                         std::optional<CertificateLot> lot)
{
    CertificateDocument doc = document_head(info, settings, key, now, program, std::move(intake), std::move(lot));
    // Without a lot every record is in. With one, the drive's lot from intake and the lot's name
    // must match after trimming, ignoring letter case.
    const auto in_lot = [&doc](const std::uint8_t* stored) {
        if (!doc.lot)
            return true;
        const DriveIntake drive = doc.intake ? doc.intake(decode_record(RecordLayout::Clear, stored).serial) : DriveIntake{};
        return same_word(trim_blanks(drive.lot), trim_blanks(doc.lot->name));
    };
    // Only a machine whose records use the eraser layout, and whose records are at least
    // LOG_RECORD_SIZE long, gives pages. Otherwise the document has none, but its totals and
    // undated count are still filled.
    if (machine_traits(info.deviceType()).records == RecordLayout::Clear &&
        records.record_size >= LOG_RECORD_SIZE) {
        GenerationWalk generations;
        for (std::size_t i = 0; i < records.count; ++i) {
            const std::uint8_t* stored = records.record(i);
            // The walk is fed every record in file order before any filter, so it sees records
            // that get no page too.
            const std::uint32_t generation = generations.next(stored);
            // Records are chosen by the date at their START_TIME bytes; one whose date is outside
            // [from, to] gets no page.
            if (!date_in_range(record_date_at(stored + ClearLogRecord::START_TIME), from, to) || !in_lot(stored))
                continue;
            // Only the first LOG_RECORD_SIZE bytes of each record are kept, even when
            // records.record_size is larger.
            doc.stored.insert(doc.stored.end(), stored, stored + LOG_RECORD_SIZE);
            doc.generations.push_back(generation);
        }
    }
    // Totals come from the chosen pages; the undated count that follows covers the whole log, not
    // only the chosen range.
    doc.totals = certificate_totals(doc);
    const std::vector<std::uint32_t> undated =
        undated_record_numbers(machine_traits(info.deviceType()).records, records);
    doc.totals.undated = undated.size();
    doc.totals.undated_records = number_ranges(undated);
    return doc;
}

CertificateDocument certificate_set(const std::vector<CertificateRecord>& records,
                                    const CertificateSettings& settings, const CertificateKey& key,
                                    const LocalTime& now, const std::string& program, DriveIntakeLookup intake,
                                    std::optional<CertificateLot> lot)
{
    std::vector<CertificateRecord> erased;
    for (const CertificateRecord& r : records)
        if (r.stored && r.machine && machine_traits(r.machine->deviceType()).records == RecordLayout::Clear)
            erased.push_back(r);
    // The document's info is the first kept record's machine; with none kept, a default
    // MachineInfo stands in and the document has no pages.
    CertificateDocument doc = document_head(erased.empty() ? MachineInfo{} : *erased.front().machine, settings, key,
                                            now, program, std::move(intake), std::move(lot));
    // Rebuilt below as each distinct machine ID once, in order of first appearance, joined by ",
    // ".
    doc.machine_id.clear();
    for (const CertificateRecord& r : erased) {
        const std::string id = r.machine->machine_id();
        std::size_t at = 0;
        // A linear search by machine ID: records from machines A, B, A give machines [A, B],
        // page_machines [0, 1, 0] and a Machine ID line naming A and B once each.
        while (at < doc.machines.size() && doc.machines[at].machine_id() != id)
            ++at;
        if (at == doc.machines.size()) {
            doc.machine_id += (doc.machine_id.empty() ? "" : ", ") + machine_text(id);
            doc.machines.push_back(*r.machine);
        }
        doc.page_machines.push_back(at);
        doc.stored.insert(doc.stored.end(), r.stored, r.stored + LOG_RECORD_SIZE);
        doc.generations.push_back(r.generation);
    }
    // Only the page totals are filled here; undated and undated_records keep their zero defaults
    // in a set.
    doc.totals = certificate_totals(doc);
    return doc;
}

}  // namespace kt42r
