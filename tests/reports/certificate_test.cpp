#include "reports/certificate.h"

#include "logstore/vocabulary.h"
#include "report_fixture.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kt42r {
namespace {

using fixture::FROM;
using fixture::TO;

CertificateDocument fixture_document(const CertificateSettings& settings = {},
                                     const CertificateKey& key = {})
{
    return certificate_document(fixture::certificate_eraser_machine(),
                                fixture::as_stored(fixture::certificate_eraser_log()), FROM, TO,
                                settings, key, fixture::print_time());
}

// Label -> value of every field of a page, section titles prefixed.
std::map<std::string, std::string> fields_of(const CertificatePage& page)
{
    std::map<std::string, std::string> out;
    for (const CertificateSection& s : page.sections)
        for (const CertificateField& f : s.fields)
            EXPECT_TRUE(out.emplace(s.title + "/" + f.label, f.value).second) << f.label;
    return out;
}

// No job that overwrites is ever Purge, whichever names the customer code
// gives; only the drive's own secure erase is, with the flash note on the
// page; jobs the table does not know make no claim.
TEST(CertificateCategory, TableOfJobs)
{
    for (const EraseNames* names : {&ERASE_NAMES_DEFAULT, &ERASE_NAMES_OVERWRITE}) {
        for (int code = 0; code < 256; ++code) {
            const std::string name = job_name(code, *names);
            const NistCategory category = erase_method(code).category;
            const bool secure = name == "SECURE ERASE" || name == "E.SECURE ERASE";
            const bool overwrite = !secure && code != 34 && code != 37 && code != 38 &&
                                   (name.find("ERASE") != std::string::npos ||
                                    name.find("OVERWRITE") != std::string::npos);
            if (secure)
                EXPECT_EQ(category, NistCategory::Purge) << name;
            else if (overwrite)
                EXPECT_EQ(category, NistCategory::Clear) << name;
            else
                EXPECT_EQ(category, NistCategory::None) << code << " " << name;
        }
    }
    const struct {
        int code;
        int passes;
    } passes[] = {{7, 3}, {8, 3}, {9, 7}, {30, 7}, {31, 3}, {33, 7}, {5, 0}, {6, 0}, {36, 0}, {10, 0}};
    for (const auto& p : passes)
        EXPECT_EQ(erase_method(p.code).passes, p.passes) << p.code;
}

// Verification is claimed only for jobs that read back: "+VERIFY", or a
// verify-capable job run with verify.
TEST(CertificateCategory, Verification)
{
    const struct {
        int code;
        std::uint8_t flags;
        bool verifies;
    } cases[] = {{8, 0, true}, {9, 1, true}, {9, 0, false}, {6, 1, true}, {10, 1, true},
                 {35, 1, true}, {7, 1, false}, {5, 1, false}, {36, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(job_verifies(c.code, c.flags), c.verifies) << c.code << "/" << int(c.flags);
}

// Every eraser record in range gets a page (failed and stopped ones too),
// every field is there, and what nobody gave reads "not recorded".
TEST(CertificatePages, FieldsOfEveryPage)
{
    const CertificateDocument doc = fixture_document();
    ASSERT_EQ(doc.pages.size(), 6u);  // records 2, 3, 4, 6, 7, 8
    const char* labels[] = {
        "Organisation and people/Organisation", "Organisation and people/Location",
        "Organisation and people/Station", "Organisation and people/Operator (sanitized by)",
        "Organisation and people/Verifier (validated by)",
        "Organisation and people/Customer (media source)",
        "Organisation and people/Order / asset number", "Media/Maker", "Media/Model",
        "Media/Serial number", "Media/Firmware", "Media/Capacity", "Media/Sector size",
        "Media/Media type", "Sanitization/Job", "Sanitization/NIST SP 800-88 category",
        "Sanitization/Passes", "Sanitization/Pattern", "Sanitization/Verification",
        "Sanitization/Bad sectors", "Sanitization/Start", "Sanitization/End",
        "Sanitization/Elapsed time", "Sanitization/Result", "Tool/Machine model",
        "Tool/Machine firmware", "Tool/Machine ID", "Tool/Record's machine ID", "Tool/Port",
        "Tool/Log record", "Media destination/Destination"};
    for (const CertificatePage& page : doc.pages) {
        const auto f = fields_of(page);
        EXPECT_EQ(f.size(), std::size(labels));
        for (const char* label : labels) {
            ASSERT_TRUE(f.count(label)) << label;
            EXPECT_FALSE(f.at(label).empty()) << label;
        }
        EXPECT_EQ(f.at("Organisation and people/Operator (sanitized by)"), "not recorded");
        EXPECT_EQ(f.at("Media destination/Destination"), "not recorded");
        EXPECT_EQ(f.at("Tool/Machine ID"), "QE08");
    }

    // Record 2: a verified FULL ERASE 7-PASS over a day, with bad sectors.
    auto f = fields_of(doc.pages[0]);
    EXPECT_EQ(doc.pages[0].record_number, 2u);
    EXPECT_EQ(f["Media/Maker"], "HGST");
    EXPECT_EQ(f["Media/Model"], "HGST HTS721010A9E630");
    EXPECT_EQ(f["Media/Serial number"], "JR100201");
    EXPECT_EQ(f["Media/Firmware"], "JB0OA3J0");
    EXPECT_EQ(f["Media/Capacity"], "1,000,204,886,016 bytes (931.5GB)");
    EXPECT_EQ(f["Media/Sector size"], "512 bytes");
    EXPECT_EQ(f["Sanitization/Job"], "FULL ERASE 7-PASS(+V) (job code 9)");
    EXPECT_EQ(f["Sanitization/NIST SP 800-88 category"], "Clear");
    EXPECT_EQ(f["Sanitization/Passes"], "7");
    EXPECT_EQ(f["Sanitization/Verification"], "verified by read-back");
    EXPECT_EQ(f["Sanitization/Bad sectors"], "3 (first at sector 123456789)");
    EXPECT_EQ(f["Sanitization/Start"], "2024-01-02 08:00:00");
    EXPECT_EQ(f["Sanitization/End"], "2024-01-03 09:01:01");
    EXPECT_EQ(f["Sanitization/Elapsed time"], "1 day 01:01:01");
    EXPECT_EQ(f["Sanitization/Result"], "PASS");
    EXPECT_EQ(f["Tool/Machine model"], "KE2000-12");
    EXPECT_EQ(f["Tool/Machine firmware"], "v1.8.2");
    // As the HDD Clear Record of the text report shows it.
    EXPECT_EQ(f["Tool/Record's machine ID"], "KE2000-12   .00258.00001.12345.65535");
    EXPECT_EQ(f["Tool/Port"], "3");

    // Record 3 failed, record 6 was stopped: neither is called sanitized,
    // neither claims a category or a verification.
    for (std::size_t i : {1u, 3u}) {
        const CertificatePage& page = doc.pages[i];
        f = fields_of(page);
        EXPECT_NE(page.headline.find("NOT SANITIZED"), std::string::npos);
        EXPECT_EQ(f["Sanitization/NIST SP 800-88 category"], "none: the erasure did not pass");
        EXPECT_NE(f["Sanitization/Verification"], "verified by read-back");
        EXPECT_EQ(page.category, "none");
    }
    EXPECT_EQ(doc.pages[1].outcome, EraseOutcome::Fail);
    EXPECT_EQ(fields_of(doc.pages[1])["Sanitization/Result"], "FAIL (result code 5)");
    // A stopped erasure is a fail, as every other output says.
    EXPECT_EQ(doc.pages[3].outcome, EraseOutcome::Fail);
    EXPECT_EQ(fields_of(doc.pages[3])["Sanitization/Result"], "FAIL (result code 1)");

    // Record 4: no drive data.
    f = fields_of(doc.pages[2]);
    EXPECT_EQ(f["Media/Capacity"], "not recorded");
    EXPECT_EQ(f["Media/Sector size"], "not recorded");
    EXPECT_EQ(f["Sanitization/Job"], "NSA ERASE (job code 36)");

    // Record 7: secure erase passes as Purge, with the flash note.
    f = fields_of(doc.pages[4]);
    EXPECT_EQ(f["Media/Maker"], "Seagate");
    EXPECT_EQ(f["Sanitization/NIST SP 800-88 category"],
              "Purge for magnetic media; on flash media this method counts only as Clear");
    EXPECT_EQ(f["Sanitization/Job"], "SECURE ERASE(+V) (job code 10)");

    // Record 8: the job's own name; the control byte of the serial shows as
    // every output shows it.
    f = fields_of(doc.pages[5]);
    EXPECT_EQ(f["Sanitization/Job"], "PLANT ERASE (2-PASS) (job code 50)");
    EXPECT_EQ(f["Sanitization/NIST SP 800-88 category"],
              "not categorised: the category table makes no claim for this job");
    EXPECT_EQ(f["Media/Serial number"], "AB%12\\x01Z");
}

TEST(CertificatePages, SettingsAndOverwriteNames)
{
    CertificateSettings s;
    std::string error;
    ASSERT_TRUE(parse_certificate_settings("operator = J. Doe\ndestination=Reuse\n", s, error));
    select_erase_names("00700");
    const CertificateDocument doc = fixture_document(s);
    select_erase_names("00001");
    const auto f = fields_of(doc.pages[0]);
    EXPECT_EQ(f.at("Organisation and people/Operator (sanitized by)"), "J. Doe");
    EXPECT_EQ(f.at("Media destination/Destination"), "Reuse");
    EXPECT_EQ(f.at("Sanitization/Job"), "7-PASS OVERWRITE(+V) (job code 9)");
    EXPECT_EQ(f.at("Sanitization/NIST SP 800-88 category"), "Clear");
}

// The QR text ties the paper to the stored record: its hash is that of the
// 256 bytes the log data file holds.
TEST(CertificatePages, QrText)
{
    const LogDataRecords stored = fixture::as_stored(fixture::certificate_eraser_log());
    const CertificateDocument doc = fixture_document({}, {"A1B2C3D4E5F60718", {}});
    const std::string unsealed = "KT42R-CERT/1\nMID:QE08\nREC:2\nSN:JR100201\nRES:PASS\nSHA256:" +
                                 sha256_hex(stored.record(1), 256) + "\nKEY:A1B2C3D4E5F60718";
    EXPECT_EQ(doc.pages[0].qr_text, unsealed);
    EXPECT_NE(doc.pages[3].qr_text.find("\nREC:6\n"), std::string::npos);
    EXPECT_NE(doc.pages[3].qr_text.find("\nRES:FAIL\n"), std::string::npos);
    EXPECT_NE(doc.pages[5].qr_text.find("\nSN:AB%2512%01Z\n"), std::string::npos);
    const CertificateDocument unsigned_doc = fixture_document();
    EXPECT_EQ(unsigned_doc.pages[0].qr_text.find("KEY:"), std::string::npos);

    // With a signer: the signature of everything above it is the last line.
    std::vector<std::string> asked;
    const CertificateKey key{"A1B2C3D4E5F60718", [&asked](std::string_view text) {
                                 asked.emplace_back(text);
                                 return "sig" + std::to_string(asked.size());
                             }};
    const CertificateDocument sealed = fixture_document({}, key);
    ASSERT_EQ(asked.size(), sealed.pages.size());
    EXPECT_EQ(asked[0], unsealed);
    EXPECT_EQ(sealed.pages[0].qr_text, unsealed + "\nSIG:sig1");
    EXPECT_EQ(sealed.pages[5].qr_text, asked[5] + "\nSIG:sig6");
}

// The summary's totals are counted from the pages themselves.
TEST(CertificatePages, TotalsEqualThePages)
{
    const CertificateDocument doc = fixture_document();
    EXPECT_EQ(doc.totals.drives, doc.pages.size());
    EXPECT_EQ(doc.totals.pass, 4u);
    EXPECT_EQ(doc.totals.fail, 2u);
    EXPECT_EQ(doc.totals.undated, 0u);
    EXPECT_EQ(doc.totals.records, "2-4, 6-8");

    // Not an eraser, or nothing in range: no pages, zero totals.
    const CertificateDocument none =
        certificate_document(fixture::duplicator_machine(), fixture::as_stored(fixture::duplicator_log()),
                             FROM, TO, {}, {}, fixture::print_time());
    EXPECT_TRUE(none.pages.empty());
    EXPECT_EQ(none.totals.drives, 0u);
    EXPECT_EQ(none.totals.records, "");
}

// A log whose numbers went back (log cleared, board replaced): the pages
// of the later generation name it, in the tool section, the QR code and
// the summary; those of generation 1 read as before.
TEST(CertificatePages, ALaterLogGenerationIsNamed)
{
    LogDataRecords log = fixture::as_stored(fixture::certificate_eraser_log());
    for (std::size_t i : {1, 2}) {
        std::vector<std::uint8_t> again(log.record(i), log.record(i) + LOG_RECORD_SIZE);
        again[ClearLogRecord::DRIVE_SERIAL] ^= 0x20;  // another drive under the same number
        log.bytes.insert(log.bytes.end(), again.begin(), again.end());
        ++log.count;
    }
    const CertificateDocument doc = certificate_document(fixture::certificate_eraser_machine(), log, FROM, TO,
                                                         {}, {}, fixture::print_time());
    ASSERT_EQ(doc.pages.size(), 8u);
    EXPECT_EQ(doc.pages[0].generation, 1u);
    EXPECT_EQ(fields_of(doc.pages[0]).at("Tool/Log record"), "2");
    EXPECT_EQ(doc.pages[0].qr_text.find("GEN:"), std::string::npos);
    EXPECT_EQ(doc.pages[6].generation, 2u);
    EXPECT_EQ(fields_of(doc.pages[6]).at("Tool/Log record"), "2 (log generation 2)");
    EXPECT_NE(doc.pages[6].qr_text.find("\nREC:2\nGEN:2\n"), std::string::npos) << doc.pages[6].qr_text;
    EXPECT_EQ(doc.totals.records, "2-4, 6-8; generation 2: 2-3");
}

TEST(CertificateSettingsFile, Parse)
{
    const struct {
        const char* text;
        const char* error;  // "" for success
    } cases[] = {
        {"# station\r\norganisation = ACME Recycling GmbH\r\n\r\npaper = letter\r\n", ""},
        {"customer=Müller & Söhne\nlogo = logo.png", ""},
        {"operator = A\nsignature = B\n", "line 2: unknown setting \"signature\""},
        {"operator A\n", "line 1: \"key = value\" expected"},
        {"paper = A5\n", "line 1: paper: A4 or Letter"},
        {"operator = A\tB\n", "line 1: operator: at most 200 bytes of UTF-8 text without control characters"},
        {"station = \xC3\x28\n", "line 1: station: at most 200 bytes of UTF-8 text without control characters"},
        {"station = \xC0\xAF\n", "line 1: station: at most 200 bytes of UTF-8 text without control characters"},
    };
    for (const auto& c : cases) {
        CertificateSettings s;
        std::string error;
        EXPECT_EQ(parse_certificate_settings(c.text, s, error), *c.error == '\0') << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    CertificateSettings s;
    std::string error;
    ASSERT_TRUE(parse_certificate_settings(cases[0].text, s, error));
    EXPECT_EQ(s.organisation, "ACME Recycling GmbH");
    EXPECT_EQ(s.paper, PaperSize::Letter);
    EXPECT_FALSE(set_certificate_setting(s, "order", std::string(201, 'x'), error));
    EXPECT_TRUE(set_certificate_setting(s, "order", std::string(200, 'x'), error));
}

TEST(CertificateText, RangesMakersEscapes)
{
    EXPECT_EQ(number_ranges({9, 2, 3, 4, 6, 3}), "2-4, 6, 9");
    EXPECT_EQ(number_ranges({1}), "1");
    const std::pair<const char*, const char*> makers[] = {
        {"WDC WD10EZEX-08WN4A0", "Western Digital"}, {"ST1000DM003-1SB102", "Seagate"},
        {"TOSHIBA MQ01ABD100", "Toshiba"}, {"Samsung SSD 860 EVO", "Samsung"},
        {"STORAGE X", ""}, {"WD10EZEX", ""}, {"", ""}};
    for (const auto& [model, maker] : makers)
        EXPECT_EQ(drive_maker(model), maker) << model;
    EXPECT_EQ(qr_escape("A b%\n\x7F\xC3"), "A b%25%0A%7F%C3");
}

}  // namespace
}  // namespace kt42r
