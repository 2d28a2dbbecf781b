// Erasure certificates: one page per erased drive with the fields of a
// sanitization record as NIST SP 800-88 Rev. 2 asks for them and the
// method and category of IEEE 2883-2022 (who sanitized and who verified,
// the customer and the asset, the media, the sanitization and its
// verification, the tool, the destination, signatures), then a summary of
// all drives. This file maps eraser records, the certificate settings and
// what intake knows of each drive to the texts of the pages; drawing them
// (PDF, QR code) lives above the core, in certificate/.
//
// Every field is on every page: one that nobody gave reads "not recorded".
// Failed erasures (any result but 0, a stopped one too) get pages as well,
// marked as not sanitized.
//
// Settings file "kt42r-certificate.conf" in the working folder, text, CR LF
// or LF, UTF-8; "key = value" lines, '#' starts a comment line:
//   organisation, location, station, operator, operator_title,
//   operator_contact, verifier, verifier_title, verifier_contact,
//   customer, order, destination, failed_destination
//                 texts of at most 200 bytes, no control characters
//   media         HDD, SSD, SSHD or unknown: the media of the set's drives
//   paper         A4 or Letter (default A4)
//   logo          a PNG or JPEG file, relative to the working folder
// An unknown key or a bad value is an error naming its line.
//
// QR text (one per page, lines joined by LF):
//   KT42R-CERT/1
//   MID:<Machine ID>           the machine's own ID (its log data file's name)
//   REC:<record number>        as the reports print it: stored number + 1
//   SN:<drive serial>          trimmed as the reports show it
//   RES:PASS | FAIL            the result word
//   SHA256:<64 hex digits>     of the 256 record bytes as stored in the file
//   KEY:<signing key id>       only when the certificate is signed
//   SIG:<base64 of 64 bytes>   only when signed: the Ed25519 signature, by the
//                              key KEY names, of every byte before "\nSIG:"
// In values, '%', bytes below 0x20 and bytes above 0x7E are written as %XX,
// so the text is printable ASCII and LF only, and SIG is always its last line.
#pragma once

#include "logstore/log_data_file.h"
#include "reports/drive_intake.h"
#include "model/log_record.h"
#include "model/machine_info.h"
#include "model/vocabulary.h"
#include "model/record_codec.h"
#include "model/report_date.h"
#include "reports/qr_text.h"
#include "util/clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kt42r {

inline constexpr const char* NOT_RECORDED = "not recorded";
inline constexpr const char* CERTIFICATE_SETTINGS_FILE = "kt42r-certificate.conf";

inline constexpr const char* DEFAULT_FAILED_DESTINATION = "Re-sanitize or destroy";

enum class PaperSize { A4, Letter };

struct CertificatePerson {
    std::string name;
    std::string title;    // job title or role
    std::string contact;  // telephone or e-mail
};

struct CertificateSettings {
    std::string organisation;
    std::string location;
    std::string station;
    CertificatePerson operator_person;
    CertificatePerson verifier;
    std::string customer;
    std::string order;  // lot or order of the set
    std::string destination;
    // Where a drive goes whose erasure did not pass or cannot be dated.
    std::string failed_destination = DEFAULT_FAILED_DESTINATION;
    MediaType media = MediaType::Unknown;  // of every drive of the set
    PaperSize paper = PaperSize::A4;
    std::string logo;  // image file; empty: no logo
};

// One "key = value" setting; false with a message for an unknown key or a
// value that is too long, holds control characters or is not UTF-8.
bool set_certificate_setting(CertificateSettings& settings, std::string_view key,
                             std::string_view value, std::string& error);

// The settings file's text; false with "line N: ..." on the first error.
bool parse_certificate_settings(std::string_view text, CertificateSettings& settings,
                                std::string& error);

// Reads the file; a missing file leaves the settings as they are and is no
// error. Files over 64 KiB are refused.
bool read_certificate_settings(const std::string& path, CertificateSettings& settings,
                               std::string& error);

// The verifier must be another person than the operator: false with a
// message when both are named alike or give the same contact (letter case
// and runs of blanks aside).
bool check_certificate_people(const CertificateSettings& settings, std::string& error);


// The media type a drive's model text names where that is safe: the word
// "SSD" or "SSHD", and a few model number families that are magnetic only
// (docs/reports.md, "Media type"); Unknown otherwise.
MediaType media_type_from_model(std::string_view model);

// The job verifies what it wrote by reading it back: "+VERIFY" jobs, and
// jobs that carry the verify mark (run with verify).
bool job_verifies(int job_code, std::uint8_t option_flags);

// Whether the drive was erased: the record codec's pass or fail.
enum class EraseOutcome { Pass, Fail };

// The maker a drive's model text names ("HGST HTS721010A9E630" -> "HGST",
// "ST1000DM003" -> "Seagate"); empty when the text does not tell.
std::string drive_maker(std::string_view model);

// "2-4, 6, 9": ascending numbers as ranges.
std::string number_ranges(std::vector<std::uint32_t> numbers);

// '%', bytes below 0x20 and above 0x7E as %XX.
std::string qr_escape(std::string_view value);

// The key certificates are signed with: its id, printed on every page, and
// what signs each page's QR text (base64 of the Ed25519 signature). An
// empty id: the certificates are not signed.
struct CertificateKey {
    std::string id;
    std::function<std::string(std::string_view text)> sign_qr;
};

// A lot's verification sample and its checks, for the lot summary page.
struct CertificateLotCheck {
    std::string serial;
    std::string verifier, method, when;
    std::string result;  // "PASS", "FAIL"; empty: not checked yet
    // Where the check was recorded ("station NAME", "portal") when the set
    // gathers checks from several places; empty in a station's own set.
    std::string recorded = {};
};
struct CertificateLot {
    std::string name;
    std::string customer;
    std::string seed;
    std::size_t drives = 0, pass = 0, fail = 0, not_erased = 0;  // of the station's logs
    std::vector<CertificateLotCheck> sample;
};

struct CertificateField {
    std::string label;
    std::string value;
};

struct CertificateSection {
    std::string title;
    std::vector<CertificateField> fields;
};

struct CertificatePage {
    std::string machine_id;           // of the machine that made the record
    std::uint32_t record_number = 0;  // as printed: stored number + 1
    std::uint32_t generation = 1;     // log generation (logstore/log_generation.h)
    EraseOutcome outcome = EraseOutcome::Pass;
    const char* result = "";  // the result word (model/record_codec.h)
    std::string headline;  // says PASS or FAIL and what it means
    std::vector<CertificateSection> sections;
    std::string qr_text;
    // The summary's row of this drive.
    std::string port, serial, model, job, category;
};

struct CertificateTotals {
    std::size_t drives = 0, pass = 0, fail = 0;
    // number_ranges of the pages' record numbers; those of a later log
    // generation follow as "; generation 2: 1-5".
    std::string records;
    // Records of the log whose date cannot be read, so that no range
    // holds them: their count and number_ranges of their numbers.
    std::size_t undated = 0;
    std::string undated_records;
};

// The pages are made one at a time (page(i)) while they are drawn, so
// that a set of many drives never holds all of them at once; the document
// keeps the 256 stored bytes of each page's record.
struct CertificateDocument {
    CertificateSettings settings;
    CertificateKey key;  // the signing key; an empty id: not signed
    std::string machine_id;
    std::string printed;  // "2024-03-08 09:05:07"
    std::string program;  // the program that made it and its version
    CertificateTotals totals;
    MachineInfo info;
    EraseNames erase_names = ERASE_NAMES;  // those in use when it was made
    DriveIntakeLookup intake;
    // A set of drives from several machines: machines[page_machines[i]] is
    // page i's machine. Both empty: every page is info's.
    std::vector<MachineInfo> machines;
    std::vector<std::size_t> page_machines;
    // One lot's set: only its drives have pages, and a lot summary page
    // follows the summary.
    std::optional<CertificateLot> lot;
    std::vector<std::uint8_t> stored;        // LOG_RECORD_SIZE bytes a page
    std::vector<std::uint32_t> generations;  // a page's log generation

    std::size_t page_count() const { return generations.size(); }
    CertificatePage page(std::size_t i) const;
    const MachineInfo& page_machine(std::size_t i) const
    {
        return page_machines.empty() ? info : machines[page_machines[i]];
    }
};

// The page of one record: converted is its converted copy, stored the 256
// bytes as the log data file holds them, generation its log generation
// (named on the page and in the QR code when it is not 1).
// machine: the record's machine (null: the document's).
CertificatePage certificate_page(const ClearLogRecord& converted, const std::uint8_t* stored,
                                 std::uint32_t generation, const CertificateDocument& doc,
                                 const MachineInfo* machine = nullptr);

// Where a record's drive goes, as its certificate says: the intake's or
// the set's destination only for a dated erasure that passed with a job
// that reaches a sanitization category, the failed destination otherwise.
std::string drive_destination(const RecordSummary& s, const DriveIntake& drive,
                              const CertificateSettings& settings);

CertificateTotals certificate_totals(const CertificateDocument& doc);

// Every eraser record of the log in [from, to], in file order; no pages for
// other machines. program names the program that makes the document. With
// a lot, only the records of drives that intake binds to it.
CertificateDocument certificate_document(const MachineInfo& info, const LogDataRecords& records,
                                         const DayDate& from, const DayDate& to,
                                         const CertificateSettings& settings,
                                         const CertificateKey& key, const LocalTime& now,
                                         const std::string& program = "kt42r",
                                         DriveIntakeLookup intake = {},
                                         std::optional<CertificateLot> lot = std::nullopt);

// One record already chosen for a set: its 256 stored bytes, its log
// generation and its machine.
struct CertificateRecord {
    const std::uint8_t* stored = nullptr;
    std::uint32_t generation = 1;
    const MachineInfo* machine = nullptr;
};

// The set of these records in the order given (eraser records only: any
// other is left out), of one or several machines; the document's machine
// is the first record's, its Machine ID line names each machine once.
CertificateDocument certificate_set(const std::vector<CertificateRecord>& records,
                                    const CertificateSettings& settings, const CertificateKey& key,
                                    const LocalTime& now, const std::string& program,
                                    DriveIntakeLookup intake = {},
                                    std::optional<CertificateLot> lot = std::nullopt);

// Draws a document into a file; the PDF renderer lives above the core.
class CertificateRenderer {
public:
    virtual ~CertificateRenderer() = default;
    // Writes path (replacing it); false with a message.
    virtual bool write(const CertificateDocument& document, const std::string& path,
                       std::string& error) = 0;
};

}  // namespace kt42r
