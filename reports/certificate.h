// Erasure certificates: one page per erased drive with the fields of a
// sanitization record as NIST SP 800-88 lays them out (who sanitized and
// who verified, the media, the sanitization and its verification, the
// destination, signatures), then a summary of all drives. This file maps
// eraser records and the certificate settings to the texts of the pages;
// drawing them (PDF, QR code) lives above the core, in certificate/.
//
// Every field is on every page: one that nobody gave reads "not recorded".
// Failed erasures (any result but 0, a stopped one too) get pages as well,
// marked as not sanitized.
//
// Settings file "kt42r-certificate.conf" in the working folder, text, CR LF
// or LF, UTF-8; "key = value" lines, '#' starts a comment line:
//   organisation, location, station, operator, verifier, customer, order,
//   destination   texts of at most 200 bytes, no control characters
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
#include "logstore/log_record.h"
#include "model/record_codec.h"
#include "protocol/machine_info.h"
#include "reports/report_date.h"
#include "util/clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kt42r {

inline constexpr const char* NOT_RECORDED = "not recorded";
inline constexpr const char* CERTIFICATE_SETTINGS_FILE = "kt42r-certificate.conf";

enum class PaperSize { A4, Letter };

struct CertificateSettings {
    std::string organisation;
    std::string location;
    std::string station;
    std::string operator_name;
    std::string verifier;
    std::string customer;
    std::string order;  // order or asset number
    std::string destination;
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

// The line that carries the QR text's signature, behind the text it signs.
inline constexpr std::string_view QR_SIGNATURE_LINE = "\nSIG:";

// The key certificates are signed with: its id, printed on every page, and
// what signs each page's QR text (base64 of the Ed25519 signature). An
// empty id: the certificates are not signed.
struct CertificateKey {
    std::string id;
    std::function<std::string(std::string_view text)> sign_qr;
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
    std::uint32_t record_number = 0;  // as printed: stored number + 1
    std::uint32_t generation = 1;     // log generation (model/log_generation.h)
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

struct CertificateDocument {
    CertificateSettings settings;
    std::string key_id;  // signing key id; empty: not signed
    std::string machine_id;
    std::string printed;  // "2024-03-08 09:05:07"
    std::vector<CertificatePage> pages;
    CertificateTotals totals;
};

// The page of one record: converted is its converted copy, stored the 256
// bytes as the log data file holds them, generation its log generation
// (named on the page and in the QR code when it is not 1).
CertificatePage certificate_page(const ClearLogRecord& converted, const std::uint8_t* stored,
                                 std::uint32_t generation, const MachineInfo& info,
                                 const CertificateSettings& settings, const CertificateKey& key);

CertificateTotals certificate_totals(std::span<const CertificatePage> pages);

// Every eraser record of the log in [from, to], in file order; no pages for
// other machines.
CertificateDocument certificate_document(const MachineInfo& info, const LogDataRecords& records,
                                         const DayDate& from, const DayDate& to,
                                         const CertificateSettings& settings,
                                         const CertificateKey& key, const LocalTime& now);

// Draws a document into a file; the PDF renderer lives above the core.
class CertificateRenderer {
public:
    virtual ~CertificateRenderer() = default;
    // Writes path (replacing it); false with a message.
    virtual bool write(const CertificateDocument& document, const std::string& path,
                       std::string& error) = 0;
};

}  // namespace kt42r
