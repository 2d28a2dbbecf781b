/*
 * Tests the erasure certificate builder: the job table that gives each code a method, per-media
 * category, pass count and verification, the media type taken from model text, the settings or
 * intake, and the pages built from the fixture's eraser log between FROM and TO. Each page is read
 * through fields_of, which flattens its sections into "section/label" keys. stored_record lets a
 * test edit one record's raw bytes before the document is built. Further tests cover the settings
 * parser, the QR text and its signature, the summary totals, log generations, sets over several
 * machines, a lot's set and the text helpers.
 */
#include "reports/certificate.h"

#include "model/vocabulary.h"
#include "report_fixture.h"
#include "util/program_version.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kt42r {
namespace {

using fixture::FROM;
using fixture::TO;

// Builds the certificate of the fixture eraser log over FROM..TO with a fixed print time and the
// program name "kt42r-report". Settings, key and intake lookup default to empty, so a test passes
// only what it examines; the lookup is moved into the call.
CertificateDocument fixture_document(const CertificateSettings& settings = {},
                                     const CertificateKey& key = {}, DriveIntakeLookup intake = {})
{
    return certificate_document(fixture::certificate_eraser_machine(),
                                fixture::as_stored(fixture::certificate_eraser_log()), FROM, TO,
                                settings, key, fixture::print_time(), "kt42r-report", std::move(intake));
}

// Label -> value of every field of a page, section titles prefixed.
std::map<std::string, std::string> fields_of(const CertificatePage& page)
{
    // Keys are "section title/field label", so the same label may appear under two sections
    // without clashing.
    std::map<std::string, std::string> out;
    for (const CertificateSection& s : page.sections)
        for (const CertificateField& f : s.fields)
            EXPECT_TRUE(out.emplace(s.title + "/" + f.label, f.value).second) << f.label;
    return out;
}

std::uint8_t* stored_record(LogDataRecords& log, std::size_t i)
{
    // Records lie back to back in one flat buffer, so record i starts at i * record_size. Index i
    // is log record i + 1 in these tests: index 1 is record 2 and index 6 is record 7. Nothing
    // checks i against the record count.
    return log.bytes.data() + i * log.record_size;
}

using SC = SanitizeCategory;

// The category table: what each job reaches on each media when it passes.
TEST(CertificateCategory, TableOfJobs)
{
    // One row per job code, giving the category it reaches on a magnetic and on a solid-state
    // drive.
    const struct {
        int code;
        const char* technique;  // a part of it; nullptr: not in the table
        SC hdd, ssd;
    } jobs[] = {
        {5, nullptr, SC::None, SC::None},  // QUICK ERASE: no whole-drive pass
        {6, "Clear by overwrite", SC::Clear, SC::Clear},
        {8, "Clear by overwrite", SC::Clear, SC::Clear},
        {33, "Clear by overwrite", SC::Clear, SC::Clear},
        {36, "Clear by overwrite", SC::Clear, SC::Clear},
        {39, "Clear by overwrite", SC::Clear, SC::Clear},
        {10, "SECURITY ERASE UNIT, normal erase", SC::Clear, SC::Clear},
        {35, "SECURITY ERASE UNIT, enhanced erase", SC::Purge, SC::Clear},
        {37, "SANITIZE BLOCK ERASE EXT", SC::None, SC::Purge},
        {38, "SANITIZE CRYPTO SCRAMBLE EXT", SC::Purge, SC::Purge},
        {34, nullptr, SC::None, SC::None},  // CUSTOM ERASE
        {50, nullptr, SC::None, SC::None},  // a job's own name
    };
    // Each row checks both media columns and then the technique text.
    for (const auto& j : jobs) {
        const EraseMethod m = erase_method(j.code);
        EXPECT_EQ(m.on_hdd, j.hdd) << j.code;
        EXPECT_EQ(m.on_ssd, j.ssd) << j.code;
        if (j.technique) {
            // The technique only has to contain the row's text. A null technique is read as an
            // empty string, so the find fails and the test reports it instead of crashing.
            EXPECT_NE(std::string(m.technique ? m.technique : "").find(j.technique), std::string::npos) << j.code;
        } else {
            // Codes outside the table carry no technique at all, which the page prints as "not in
            // the category table" (see job 50 below).
            EXPECT_EQ(m.technique, nullptr) << j.code;
        }
    }
    // Whatever the names: an overwrite from the host is never Purge, and a
    // drive of unknown media never reads Purge.
    for (const EraseNames* names : {&ERASE_NAMES_DEFAULT, &ERASE_NAMES_OVERWRITE}) {
        // Scans every code from 0 to 255 under both name sets, so the two rules hold for codes
        // without a table row too.
        for (int code = 0; code < 256; ++code) {
            const std::string name = job_name(code, *names);
            const EraseMethod m = erase_method(code);
            // Unknown media never reaches Purge, whatever the job.
            EXPECT_NE(erase_category(m, MediaType::Unknown), SC::Purge) << name;
            // Only names containing OVERWRITE or PASS count as host overwrites here. Any other
            // name skips the per-media check.
            if (name.find("OVERWRITE") == std::string::npos && name.find("PASS") == std::string::npos)
                continue;
            for (MediaType media : {MediaType::Hdd, MediaType::Ssd, MediaType::Hybrid})
                EXPECT_NE(erase_category(m, media), SC::Purge) << name;
        }
    }
    // Pass counts per job code.
    const struct {
        int passes_of, passes;
    } passes[] = {{7, 3}, {8, 3}, {9, 7}, {30, 7}, {31, 3}, {33, 7}, {5, 0}, {6, 0}, {36, 0}, {10, 0}};
    // Codes 7, 8 and 31 give 3 passes; 9, 30 and 33 give 7. Code 6 gives 0 even though the table
    // above lists it as a Clear by overwrite.
    for (const auto& p : passes)
        EXPECT_EQ(erase_method(p.passes_of).passes, p.passes) << p.passes_of;
}

// The same job lands in different categories by media.
TEST(CertificateCategory, ByMediaType)
{
    // Job code, media, and the category expected for that pair.
    const struct {
        int code;
        MediaType media;
        SC category;
    } cases[] = {
        {35, MediaType::Hdd, SC::Purge},     {35, MediaType::Ssd, SC::Clear},
        {35, MediaType::Hybrid, SC::Clear},  {35, MediaType::Unknown, SC::Clear},
        {38, MediaType::Hybrid, SC::Purge},  {38, MediaType::Unknown, SC::Clear},
        {37, MediaType::Ssd, SC::Purge},     {37, MediaType::Hdd, SC::None},
        {37, MediaType::Unknown, SC::None},  {9, MediaType::Unknown, SC::Clear},
        {5, MediaType::Hdd, SC::None},
    };
    // Job 35 is Purge only on HDD and falls to Clear on hybrid and unknown media. Job 38 stays
    // Purge on hybrid but drops to Clear on unknown. Job 37 reaches nothing on HDD or unknown
    // media.
    for (const auto& c : cases)
        EXPECT_EQ(erase_category(erase_method(c.code), c.media), c.category)
            << c.code << " " << media_type_name(c.media);
}

// The media type is read from marks in the model text alone. A model with no recognised mark,
// including the empty string, reads Unknown rather than a guess.
TEST(CertificateCategory, MediaTypeFromTheModel)
{
    // Pairs of model text and the media type expected from it.
    const std::pair<const char*, MediaType> models[] = {
        {"Samsung SSD 860 EVO 500GB", MediaType::Ssd},  {"KINGSTON SA400S37_SSD", MediaType::Ssd},
        {"ST1000LX015-1U7172 SSHD", MediaType::Hybrid}, {"ST1000DM003-1SB102", MediaType::Hdd},
        {"HGST HTS721010A9E630", MediaType::Hdd},       {"Hitachi HDS721010CLA332", MediaType::Hdd},
        {"WDC WD10EZEX-08WN4A0", MediaType::Hdd},       {"WDC WDS500G2B0A", MediaType::Unknown},
        {"ST1000DX002-2DV162", MediaType::Unknown},     {"ST500LM000-1EJ162", MediaType::Unknown},
        {"TOSHIBA MQ01ABD100H", MediaType::Unknown},    {"SSDX 1000", MediaType::Unknown},
        {"HGST HUSMM1640ASS204", MediaType::Unknown},   {"", MediaType::Unknown},
    };
    // The model text is echoed so a failure names its case.
    for (const auto& [model, media] : models)
        EXPECT_EQ(media_type_from_model(model), media) << model;
}

// Verification is claimed only for jobs that read back: "+VERIFY", or a
// verify-capable job run with verify.
TEST(CertificateCategory, Verification)
{
    // Job code, flags byte, and whether read-back verification is claimed.
    const struct {
        int code;
        std::uint8_t flags;
        bool verifies;
    } cases[] = {{8, 0, true}, {9, 1, true}, {9, 0, false}, {6, 1, true}, {10, 1, true},
                 {35, 1, true}, {7, 1, false}, {5, 1, false}, {36, 1, false}};
    // Code 8 verifies with flags 0, since its own job reads back. Code 9 verifies only with flag
    // 1. Codes 7, 5 and 36 never claim verification, whatever the flag.
    for (const auto& c : cases)
        EXPECT_EQ(job_verifies(c.code, c.flags), c.verifies) << c.code << "/" << int(c.flags);
}

// Every eraser record in range gets a page (failed and stopped ones too),
// every field is there, and what nobody gave reads "not recorded".
TEST(CertificatePages, FieldsOfEveryPage)
{
    // Built with no settings, key or intake, so every field that only these could fill must show
    // its fallback text.
    const CertificateDocument doc = fixture_document();
    ASSERT_EQ(doc.page_count(), 6u);  // records 2, 3, 4, 6, 7, 8
    // The full set of 39 section/label keys every page must carry.
    const char* labels[] = {
        "Organisation and people/Organisation", "Organisation and people/Location",
        "Organisation and people/Station", "Organisation and people/Operator (sanitized by)",
        "Organisation and people/Operator's title", "Organisation and people/Operator's contact",
        "Organisation and people/Verifier (validated by)", "Organisation and people/Verifier's title",
        "Organisation and people/Verifier's contact", "Customer and asset/Customer (media source)",
        "Customer and asset/Lot / order", "Customer and asset/Asset tag", "Media/Maker", "Media/Model",
        "Media/Serial number", "Media/Firmware", "Media/Capacity", "Media/Sector size",
        "Media/Media type", "Sanitization/Job", "Sanitization/Method (IEEE 2883)",
        "Sanitization/Category (IEEE 2883)", "Sanitization/Passes", "Sanitization/Pattern",
        "Sanitization/Verification", "Sanitization/Sample check", "Sanitization/Bad sectors", "Sanitization/Start", "Sanitization/End",
        "Sanitization/Elapsed time", "Sanitization/Result", "Tool/Machine model",
        "Tool/Machine firmware", "Tool/Machine ID", "Tool/Record's machine ID", "Tool/Port",
        "Tool/Log record", "Tool/Program", "Media destination/Destination"};
    // Every page is checked, the failed and stopped ones included.
    for (std::size_t i = 0; i < doc.page_count(); ++i) {
        const auto f = fields_of(doc.page(i));
        // Equal size plus the presence of each label means a page has these fields and no others.
        EXPECT_EQ(f.size(), std::size(labels));
        for (const char* label : labels) {
            ASSERT_TRUE(f.count(label)) << label;
            // No value may be empty: data that nobody gave must print as a text such as "not
            // recorded".
            EXPECT_FALSE(f.at(label).empty()) << label;
        }
        // Nothing sets a title, so the fallback shows.
        EXPECT_EQ(f.at("Organisation and people/Operator's title"), "not recorded");
        EXPECT_EQ(f.at("Customer and asset/Asset tag"), "not recorded");
        // The Machine ID comes from the machine info, not from the record's own machine text,
        // which is a separate field below.
        EXPECT_EQ(f.at("Tool/Machine ID"), "QE08");
        // The program field is the name passed to the builder, a space, and program_version().
        EXPECT_EQ(f.at("Tool/Program"), std::string("kt42r-report ") + program_version());
    }

    // Record 2: a verified FULL ERASE 7-PASS over a day, with bad sectors.
    const CertificatePage first = doc.page(0);
    // f is reused for the later pages.
    auto f = fields_of(first);
    EXPECT_EQ(first.record_number, 2u);
    EXPECT_EQ(f["Media/Maker"], "HGST");
    EXPECT_EQ(f["Media/Model"], "HGST HTS721010A9E630");
    EXPECT_EQ(f["Media/Serial number"], "JR100201");
    EXPECT_EQ(f["Media/Firmware"], "JB0OA3J0");
    // The exact byte count with thousands separators, then the size in binary units:
    // 1,000,204,886,016 / 1024^3 is about 931.5.
    EXPECT_EQ(f["Media/Capacity"], "1,000,204,886,016 bytes (931.5GB)");
    EXPECT_EQ(f["Media/Sector size"], "512 bytes");
    EXPECT_EQ(f["Media/Media type"], "HDD (from the model text)");
    // The job name under the default names, followed by its code.
    EXPECT_EQ(f["Sanitization/Job"], "FULL ERASE 7-PASS(+V) (job code 9)");
    EXPECT_EQ(f["Sanitization/Category (IEEE 2883)"], "Clear");
    // 7 comes from erase_method(9).passes.
    EXPECT_EQ(f["Sanitization/Passes"], "7");
    EXPECT_EQ(f["Sanitization/Verification"], "verified by read-back");
    // The count of bad sectors and the first bad sector number.
    EXPECT_EQ(f["Sanitization/Bad sectors"], "3 (first at sector 123456789)");
    EXPECT_EQ(f["Sanitization/Start"], "2024-01-02 08:00:00");
    EXPECT_EQ(f["Sanitization/End"], "2024-01-03 09:01:01");
    // End minus start is 25:01:01, which prints as 1 day 01:01:01.
    EXPECT_EQ(f["Sanitization/Elapsed time"], "1 day 01:01:01");
    EXPECT_EQ(f["Sanitization/Result"], "PASS");
    EXPECT_EQ(f["Tool/Machine model"], "KE2000-12");
    EXPECT_EQ(f["Tool/Machine firmware"], "v1.8.2");
    // As the HDD Clear Record of the text report shows it.
    EXPECT_EQ(f["Tool/Record's machine ID"], "KE2000-12   .00258.00001.12345.65535");
    EXPECT_EQ(f["Tool/Port"], "3");
    // No destination is set, so the fallback shows.
    EXPECT_EQ(f["Media destination/Destination"], "not recorded");

    // Record 3 failed, record 6 was stopped: neither is called sanitized,
    // neither claims a category or a verification.
    for (std::size_t i : {1u, 3u}) {
        // Both the failed and the stopped page are checked here.
        const CertificatePage page = doc.page(i);
        f = fields_of(page);
        // Both carry the Fail outcome.
        EXPECT_EQ(page.outcome, EraseOutcome::Fail);
        EXPECT_NE(page.headline.find("NOT SANITIZED"), std::string::npos);
        // A failed erasure claims no category, whatever the job table says.
        EXPECT_EQ(f["Sanitization/Category (IEEE 2883)"], "none: the erasure did not pass");
        EXPECT_NE(f["Sanitization/Verification"], "verified by read-back");
        // page.category holds the short form used outside the fields.
        EXPECT_EQ(page.category, "none");
    }
    // The raw result code follows FAIL, telling the failure (5) from the stop (1).
    EXPECT_EQ(fields_of(doc.page(1))["Sanitization/Result"], "FAIL (result code 5)");
    // A stopped erasure is a fail, as every other output says.
    EXPECT_EQ(fields_of(doc.page(3))["Sanitization/Result"], "FAIL (result code 1)");

    // Record 4: no drive data.
    f = fields_of(doc.page(2));
    // With no drive data, capacity and sector size fall back to "not recorded" rather than reading
    // as zero.
    EXPECT_EQ(f["Media/Capacity"], "not recorded");
    EXPECT_EQ(f["Media/Sector size"], "not recorded");
    // The job is still named from the record's code.
    EXPECT_EQ(f["Sanitization/Job"], "NSA ERASE (job code 36)");

    // Record 7: the normal secure erase reaches the user-addressable
    // sectors only: Clear even on a magnetic drive.
    f = fields_of(doc.page(4));
    // The maker is derived from the model text.
    EXPECT_EQ(f["Media/Maker"], "Seagate");
    EXPECT_EQ(f["Sanitization/Job"], "SECURE ERASE(+V) (job code 10)");
    // Job 10 is Clear on both media in the table, so this page does not depend on its media type.
    EXPECT_EQ(f["Sanitization/Category (IEEE 2883)"], "Clear");

    // Record 8: the job's own name; the control byte of the serial shows as
    // every output shows it.
    f = fields_of(doc.page(5));
    // A code outside the table still prints the job's own name.
    EXPECT_EQ(f["Sanitization/Job"], "PLANT ERASE (2-PASS) (job code 50)");
    // Both the category and the method say plainly that the table makes no claim.
    EXPECT_EQ(f["Sanitization/Category (IEEE 2883)"],
              "not categorised: the category table makes no claim for this job");
    EXPECT_EQ(f["Sanitization/Method (IEEE 2883)"], "not in the category table");
    // The control byte prints as \x01 and the percent sign stays as it is. The QR text escapes the
    // same serial differently (see QrText).
    EXPECT_EQ(f["Media/Serial number"], "AB%12\\x01Z");
}

// Purge is printed only where the table says so and the media type is
// known: an enhanced secure erase (record 7 made job 35) on drives whose
// media comes from the model text, the set, intake, or nowhere.
TEST(CertificatePages, PurgeOnlyWithAKnownMediaType)
{
    // Model text, media given in the settings, media given at intake, and the expected media text,
    // category and short category.
    const struct {
        const char* model;
        // An empty string means the setting is not given.
        const char* set_media;   // "" none
        MediaType intake_media;
        const char* media_text;
        const char* category;
        const char* short_category;
    } cases[] = {
        {"ST1000DM003-1SB102", "", MediaType::Unknown, "HDD (from the model text)", "Purge", "Purge"},
        {"ACME X1000", "", MediaType::Unknown, "unknown", "Clear (Purge only where the media type is known)", "Clear"},
        {"ACME X1000", "HDD", MediaType::Unknown, "HDD (given for this set)", "Purge", "Purge"},
        {"ACME X1000", "HDD", MediaType::Ssd, "SSD (given at intake)", "Clear", "Clear"},
        {"ST1000DM003-1SB102", "SSD", MediaType::Unknown,
         "unknown: SSD given for this set, the model text says HDD",
         "Clear (Purge only where the media type is known)", "Clear"},
        {"Samsung SSD 860", "", MediaType::Hdd, "unknown: HDD given at intake, the model text says SSD",
         "Clear (Purge only where the media type is known)", "Clear"},
        {"ACME X1000", "SSHD", MediaType::Unknown, "SSHD (given for this set)", "Clear", "Clear"},
    };
    // Each case starts from a fresh copy of the stored log, so edits from one case do not carry
    // into the next.
    for (const auto& c : cases) {
        LogDataRecords log = fixture::as_stored(fixture::certificate_eraser_log());
        // Index 6 is record 7, which is page 4.
        std::uint8_t* stored = stored_record(log, 6);
        // Job 35 is Purge on HDD only.
        stored[ClearLogRecord::JOB_CODE] = 35;
        // The model is padded with spaces to fill the 40-byte model field, so no text from the old
        // model is left behind.
        const std::string model = std::string(c.model) + std::string(40 - std::string(c.model).size(), ' ');
        std::copy(model.begin(), model.end(), stored + ClearLogRecord::DRIVE_MODEL);
        CertificateSettings settings;
        std::string error;
        // The media setting is applied only when the row gives one.
        if (*c.set_media) {
            ASSERT_TRUE(set_certificate_setting(settings, "media", c.set_media, error)) << error;
        }
        const MediaType intake_media = c.intake_media;
        const CertificateDocument doc = certificate_document(
            fixture::certificate_eraser_machine(), log, FROM, TO, settings, {}, fixture::print_time(), "kt42r",
            [intake_media](const std::string&) { return DriveIntake{"", "", "", "", intake_media, ""}; });
        // Page 4 is the edited record 7.
        const CertificatePage page = doc.page(4);
        const auto f = fields_of(page);
        // Intake outranks the settings: set HDD with intake SSD reads SSD. A set or intake value
        // that contradicts the model makes the media unknown, which caps the category at Clear
        // with a note. A set SSHD is known media, but job 35 is only Clear on hybrid drives.
        EXPECT_EQ(f.at("Media/Media type"), c.media_text) << c.model << "/" << c.set_media;
        EXPECT_EQ(f.at("Sanitization/Category (IEEE 2883)"), c.category) << c.model << "/" << c.set_media;
        EXPECT_EQ(page.category, c.short_category) << c.model << "/" << c.set_media;
    }
}

// A drive that was not erased, whose erasure cannot be dated or whose job
// is no sanitization never reads the set's destination (or the one intake
// gave it).
TEST(CertificatePages, DestinationOfDrivesNotErased)
{
    // A copy of the stored log, edited in place below.
    LogDataRecords log = fixture::as_stored(fixture::certificate_eraser_log());
    stored_record(log, 1)[ClearLogRecord::START_TIME + 3] = 25;  // record 2: hour 25, still in range
    stored_record(log, 3)[ClearLogRecord::JOB_CODE] = 5;         // record 4 passed a QUICK ERASE
    // The set's destination is a resale, and no page that is not a proper sanitization may show
    // it.
    CertificateSettings settings;
    std::string error;
    ASSERT_TRUE(set_certificate_setting(settings, "destination", "Resale (reuse)", error));
    // Intake gives four serials a destination of their own.
    const auto intake = [](const std::string& serial) {
        DriveIntake d;
        if (serial == "AB%12\\x01Z" || serial == "JR100206")  // records 8 (uncategorised job) and 7
            d.destination = "Return to customer";
        if (serial == "JR100202" || serial == "JR100203")  // records 3 (failed) and 4
            d.destination = "Resale (reuse)";
        return d;
    };
    // Builds the document with the given settings and collects the destination of each page, in
    // page order.
    const auto destinations = [&](const CertificateSettings& s) {
        const CertificateDocument doc = certificate_document(fixture::certificate_eraser_machine(), log, FROM,
                                                             TO, s, {}, fixture::print_time(), "kt42r", intake);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < doc.page_count(); ++i)
            out.push_back(fields_of(doc.page(i)).at("Media destination/Destination"));
        return out;
    };
    // Pages are records 2, 3, 4, 6, 7 and 8. Record 2 cannot be dated, 3 failed, 4 is a quick
    // erase, 6 was stopped, and 8's job is uncategorised. Only record 7 keeps its intake
    // destination; the resale that intake gave records 3 and 4 is ignored as well.
    const std::vector<std::string> expected = {
        "Re-sanitize or destroy (the erasure cannot be dated)", "Re-sanitize or destroy (the erasure did not pass)",
        "Re-sanitize or destroy (the job is not a sanitization)", "Re-sanitize or destroy (the erasure did not pass)",
        "Return to customer", "Re-sanitize or destroy (the job is not a sanitization)"};
    EXPECT_EQ(destinations(settings), expected);

    // failed_destination replaces only the leading text; the reason in brackets stays.
    ASSERT_TRUE(set_certificate_setting(settings, "failed_destination", "Shred on site", error));
    EXPECT_EQ(destinations(settings)[1], "Shred on site (the erasure did not pass)");
    // The failed drives' destination cannot be made a resale.
    for (const char* resale : {"Resale (reuse)", "internal REUSE", "resale"}) {
        EXPECT_FALSE(set_certificate_setting(settings, "failed_destination", resale, error)) << resale;
        // The error names the setting and the rule.
        EXPECT_EQ(error, "failed_destination: a drive that was not erased goes to no resale or reuse");
    }
}

// Operator and verifier with title and contact; the verifier must be
// another person. Customer, lot and asset tag come per drive from intake
// before the set's values.
TEST(CertificatePages, PeopleAndIntake)
{
    // Settings for both people, plus a customer and an order.
    CertificateSettings s;
    std::string error;
    ASSERT_TRUE(parse_certificate_settings("operator = Jane Doe\noperator_title = Erasure technician\n"
                                           "operator_contact = jane@example.org\nverifier = Sam Roe\n"
                                           "verifier_title = Quality lead\nverifier_contact = +49 421 555\n"
                                           "customer = ACME\norder = PO-4711\n",
                                           s, error))
        << error;
    // Names and contacts differ, so the check passes.
    EXPECT_TRUE(check_certificate_people(s, error)) << error;
    // Intake fills only the first drive. Every other serial gets a default DriveIntake.
    const CertificateDocument doc = fixture_document(s, {}, [](const std::string& serial) {
        DriveIntake d;
        if (serial == "JR100201")
            d = {"Müller AG", "LOT-7", "A-0042", "", MediaType::Unknown, "PASS: checked by Sam Roe"};
        return d;
    });
    // Expected values on the first drive's page.
    const std::pair<const char*, const char*> first_drive[] = {
        {"Organisation and people/Operator (sanitized by)", "Jane Doe"},
        {"Organisation and people/Operator's title", "Erasure technician"},
        {"Organisation and people/Operator's contact", "jane@example.org"},
        {"Organisation and people/Verifier (validated by)", "Sam Roe"},
        {"Organisation and people/Verifier's title", "Quality lead"},
        {"Organisation and people/Verifier's contact", "+49 421 555"},
        {"Customer and asset/Customer (media source)", "Müller AG"},
        {"Customer and asset/Lot / order", "LOT-7"},
        {"Customer and asset/Asset tag", "A-0042"},
        {"Sanitization/Sample check", "PASS: checked by Sam Roe"},
    };
    // People come from the settings; customer, lot, asset tag and sample check come from intake.
    auto f = fields_of(doc.page(0));
    for (const auto& [label, value] : first_drive)
        EXPECT_EQ(f[label], value) << label;
    // The second drive has no intake data, so it falls back to the set's customer and order.
    f = fields_of(doc.page(1));
    EXPECT_EQ(f["Customer and asset/Customer (media source)"], "ACME");
    EXPECT_EQ(f["Customer and asset/Lot / order"], "PO-4711");
    // The settings give no asset tag or sample check, so their fallback texts show.
    EXPECT_EQ(f["Customer and asset/Asset tag"], "not recorded");
    EXPECT_EQ(f["Sanitization/Sample check"], "not in a verification sample");

    // Settings text, and the error check_certificate_people must report.
    const struct {
        const char* text;
        // An empty string means no error is expected.
        const char* error;  // "" when the two are different people
    } people[] = {
        {"operator = Jane Doe\nverifier = Sam Roe\n", ""},
        {"operator = Jane Doe\n", ""},
        {"operator = Jane Doe\nverifier =  jane   DOE \n",
         "the verifier must be another person than the operator (both are \"jane   DOE\")"},
        {"operator = J. Doe\noperator_contact = qa@example.org\nverifier = Sam\nverifier_contact = QA@example.org\n",
         "the verifier must be another person than the operator (both give the contact \"QA@example.org\")"},
    };
    // Each case parses into fresh settings.
    for (const auto& p : people) {
        CertificateSettings settings;
        ASSERT_TRUE(parse_certificate_settings(p.text, settings, error));
        // The error is cleared so only the check's own message is compared.
        error.clear();
        // A verifier equal to the operator after trimming and ignoring letter case is refused, and
        // the message quotes the trimmed text with its inner spaces kept. Contacts are also
        // compared without letter case, so two different names sharing one contact are refused
        // too. A missing verifier passes.
        EXPECT_EQ(check_certificate_people(settings, error), *p.error == '\0') << p.text;
        EXPECT_EQ(error, p.error) << p.text;
    }
}

TEST(CertificatePages, SettingsAndOverwriteNames)
{
    CertificateSettings s;
    std::string error;
    // No spaces around "=" are needed.
    ASSERT_TRUE(parse_certificate_settings("operator = J. Doe\ndestination=Reuse\n", s, error));
    // select_erase_names is global state. It is switched here and set back to "00001" straight
    // after the build.
    select_erase_names("00700");
    const CertificateDocument doc = fixture_document(s);
    select_erase_names("00001");
    // The fields are read after the names were switched back, yet show the overwrite name, so job
    // names are fixed when the document is built.
    const auto f = fields_of(doc.page(0));
    EXPECT_EQ(f.at("Organisation and people/Operator (sanitized by)"), "J. Doe");
    EXPECT_EQ(f.at("Media destination/Destination"), "Reuse");
    EXPECT_EQ(f.at("Sanitization/Job"), "7-PASS OVERWRITE(+V) (job code 9)");
    // The category does not change with the names.
    EXPECT_EQ(f.at("Sanitization/Category (IEEE 2883)"), "Clear");
}

// The QR text ties the paper to the stored record: its hash is that of the
// 256 bytes the log data file holds.
TEST(CertificatePages, QrText)
{
    // The stored form of the log, whose bytes the QR hash covers.
    const LogDataRecords stored = fixture::as_stored(fixture::certificate_eraser_log());
    // A key with an id and no signer.
    const CertificateDocument doc = fixture_document({}, {"A1B2C3D4E5F60718", {}});
    // The lines are: format tag, machine ID, record number, serial, result, the SHA-256 of the 256
    // stored bytes of record index 1 (record 2), and the key id.
    const std::string unsealed = "KT42R-CERT/1\nMID:QE08\nREC:2\nSN:JR100201\nRES:PASS\nSHA256:" +
                                 sha256_hex(stored.record(1), 256) + "\nKEY:A1B2C3D4E5F60718";
    EXPECT_EQ(doc.page(0).qr_text, unsealed);
    // Page 3 is record 6; a stopped erasure reads FAIL here too.
    EXPECT_NE(doc.page(3).qr_text.find("\nREC:6\n"), std::string::npos);
    EXPECT_NE(doc.page(3).qr_text.find("\nRES:FAIL\n"), std::string::npos);
    // In the QR text the serial is percent-escaped, unlike its field on the page.
    EXPECT_NE(doc.page(5).qr_text.find("\nSN:AB%2512%01Z\n"), std::string::npos);
    const CertificateDocument unsigned_doc = fixture_document();
    // Without a key id there is no KEY line.
    EXPECT_EQ(unsigned_doc.page(0).qr_text.find("KEY:"), std::string::npos);

    // With a signer: the signature of everything above it is the last line.
    std::vector<std::string> asked;
    // The signer records each text it is asked to sign and returns a numbered signature.
    const CertificateKey key{"A1B2C3D4E5F60718", [&asked](std::string_view text) {
                                 asked.emplace_back(text);
                                 return "sig" + std::to_string(asked.size());
                             }};
    const CertificateDocument sealed = fixture_document({}, key);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < sealed.page_count(); ++i)
        texts.push_back(sealed.page(i).qr_text);
    // The signer is called once per page.
    ASSERT_EQ(asked.size(), sealed.page_count());
    // The signed text is exactly the unsigned QR text.
    EXPECT_EQ(asked[0], unsealed);
    // Signing appends a SIG line.
    EXPECT_EQ(texts[0], unsealed + "\nSIG:sig1");
    // sig6 on the last page shows that pages are signed in page order.
    EXPECT_EQ(texts[5], asked[5] + "\nSIG:sig6");
}

// The summary's totals are counted from the pages themselves.
TEST(CertificatePages, TotalsEqualThePages)
{
    // The fixture document built with no settings.
    const CertificateDocument doc = fixture_document();
    EXPECT_EQ(doc.totals.drives, doc.page_count());
    // Records 3 and 6 are the two fails; the stopped one counts as a fail.
    EXPECT_EQ(doc.totals.pass, 4u);
    EXPECT_EQ(doc.totals.fail, 2u);
    EXPECT_EQ(doc.totals.undated, 0u);
    // Record numbers are compressed into runs.
    EXPECT_EQ(doc.totals.records, "2-4, 6-8");

    // Not an eraser, or nothing in range: no pages, zero totals.
    const CertificateDocument none =
        certificate_document(fixture::duplicator_machine(), fixture::as_stored(fixture::duplicator_log()),
                             FROM, TO, {}, {}, fixture::print_time());
    // A duplicator log gives no pages.
    EXPECT_EQ(none.page_count(), 0u);
    EXPECT_EQ(none.totals.drives, 0u);
    // With no pages the record list is empty.
    EXPECT_EQ(none.totals.records, "");
}

// A log whose numbers went back (log cleared, board replaced): the pages
// of the later generation name it, in the tool section, the QR code and
// the summary; those of generation 1 read as before.
TEST(CertificatePages, ALaterLogGenerationIsNamed)
{
    // A copy of the stored log that gets two records appended.
    LogDataRecords log = fixture::as_stored(fixture::certificate_eraser_log());
    // Copies records index 1 and 2 (numbers 2 and 3) after the last record.
    for (std::size_t i : {1, 2}) {
        // LOG_RECORD_SIZE bytes starting at the record.
        std::vector<std::uint8_t> again(log.record(i), log.record(i) + LOG_RECORD_SIZE);
        again[ClearLogRecord::DRIVE_SERIAL] ^= 0x20;  // another drive under the same number
        log.bytes.insert(log.bytes.end(), again.begin(), again.end());
        // The count must grow with the bytes, or the appended records are not read.
        ++log.count;
    }
    // Built with no settings, key or intake.
    const CertificateDocument doc = certificate_document(fixture::certificate_eraser_machine(), log, FROM, TO,
                                                         {}, {}, fixture::print_time());
    // 6 + 2 pages. Numbering that falls from 8 back to 2 starts generation 2.
    ASSERT_EQ(doc.page_count(), 8u);
    // Generation 1 pages look exactly as they do without the appended records.
    EXPECT_EQ(doc.page(0).generation, 1u);
    EXPECT_EQ(fields_of(doc.page(0)).at("Tool/Log record"), "2");
    EXPECT_EQ(doc.page(0).qr_text.find("GEN:"), std::string::npos);
    // Page 6 is the first appended record.
    EXPECT_EQ(doc.page(6).generation, 2u);
    EXPECT_EQ(fields_of(doc.page(6)).at("Tool/Log record"), "2 (log generation 2)");
    // GEN follows REC directly in the QR text.
    EXPECT_NE(doc.page(6).qr_text.find("\nREC:2\nGEN:2\n"), std::string::npos) << doc.page(6).qr_text;
    // Generation 2's range is appended after the first generation's.
    EXPECT_EQ(doc.totals.records, "2-4, 6-8; generation 2: 2-3");
}

// A set of records already chosen, from two machines and a duplicator:
// each page names its own machine (tool section, QR code), the duplicator's
// record has no page, and the summary's ranges name each machine.
TEST(CertificatePages, SetOfSeveralMachines)
{
    // Records are taken from the one stored log and assigned to machines by hand.
    const LogDataRecords log = fixture::as_stored(fixture::certificate_eraser_log());
    // The fixture eraser machine, with machine ID QE08.
    const MachineInfo first = fixture::certificate_eraser_machine();
    // A copy of the first machine with its own machine ID.
    MachineInfo second = first;
    second.set_machine_id("QE09");
    // A duplicator, whose record must produce no page.
    const MachineInfo duplicator = fixture::duplicator_machine();
    // Each entry gives the record's bytes, its log generation and its machine.
    const std::vector<CertificateRecord> records = {
        {log.record(1), 1, &first}, {log.record(2), 1, &second}, {log.record(3), 2, &first},
        {log.record(4), 1, &duplicator}, {log.record(5), 1, &second}};
    // Five records, one of them the duplicator's, make four pages.
    const CertificateDocument doc = certificate_set(records, {}, {}, fixture::print_time(), "kt42r-portal");
    ASSERT_EQ(doc.page_count(), 4u);
    // The distinct machine IDs joined in order.
    EXPECT_EQ(doc.machine_id, "QE08, QE09");
    const struct {
        const char* machine;
        const char* log_record;
    } pages[] = {{"QE08", "2"}, {"QE09", "3"}, {"QE08", "4 (log generation 2)"}, {"QE09", "6"}};
    // Each page is checked for its own machine in both the fields and the QR text.
    for (std::size_t i = 0; i < doc.page_count(); ++i) {
        const CertificatePage page = doc.page(i);
        EXPECT_EQ(page.machine_id, pages[i].machine) << i;
        EXPECT_EQ(fields_of(page).at("Tool/Machine ID"), pages[i].machine) << i;
        EXPECT_EQ(fields_of(page).at("Tool/Log record"), pages[i].log_record) << i;
        EXPECT_NE(page.qr_text.find(std::string("\nMID:") + pages[i].machine + "\n"), std::string::npos) << i;
        EXPECT_EQ(page.qr_text.find("\nKEY:"), std::string::npos) << "not signed";
    }
    // The duplicator's record is not counted.
    EXPECT_EQ(doc.totals.drives, 4u);
    // Ranges are grouped per machine and then per generation.
    EXPECT_EQ(doc.totals.records, "machine QE08: 2; generation 2: 4; machine QE09: 3, 6");
    // The program field follows program_version_line for the given name.
    EXPECT_EQ(fields_of(doc.page(0)).at("Tool/Program"), program_version_line("kt42r-portal"));

    // One machine's set reads as the report's.
    const CertificateDocument one = certificate_set({{log.record(1), 1, &first}, {log.record(2), 1, &first}}, {}, {},
                                                    fixture::print_time(), "kt42r");
    // With one machine there is no machine prefix in the ID or in the ranges.
    EXPECT_EQ(one.machine_id, "QE08");
    EXPECT_EQ(one.totals.records, "2-3");
}

TEST(CertificateSettingsFile, Parse)
{
    // Settings text, and the exact error expected.
    const struct {
        const char* text;
        // An empty string means success.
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
        {"media = ssd\nmedia = SSHD\nmedia = unknown\n", ""},
        {"media = tape\n", "line 1: media: HDD, SSD, SSHD or unknown"},
        {"failed_destination = Resale\n",
         "line 1: failed_destination: a drive that was not erased goes to no resale or reuse"},
    };
    // Each case parses into fresh settings. The error is compared exactly, with its "line N:"
    // prefix. CRLF line ends, comment lines, blank lines and lowercase media names are all
    // accepted.
    for (const auto& c : cases) {
        CertificateSettings s;
        std::string error;
        EXPECT_EQ(parse_certificate_settings(c.text, s, error), *c.error == '\0') << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The first case is parsed again to read its values.
    CertificateSettings s;
    std::string error;
    ASSERT_TRUE(parse_certificate_settings(cases[0].text, s, error));
    EXPECT_EQ(s.organisation, "ACME Recycling GmbH");
    // The lowercase "letter" maps to PaperSize::Letter.
    EXPECT_EQ(s.paper, PaperSize::Letter);
    // The 200-byte limit: 201 bytes are refused and 200 are accepted.
    EXPECT_FALSE(set_certificate_setting(s, "order", std::string(201, 'x'), error));
    EXPECT_TRUE(set_certificate_setting(s, "order", std::string(200, 'x'), error));
}

// A lot's set: the pages of the drives intake binds to the lot, whatever
// the letter case of its name, and the lot's figures beside them.
TEST(CertificatePages, OneLotsSet)
{
    // Intake binds serials to lots.
    const auto intake = [](const std::string& serial) {
        DriveIntake d;
        // "lot-7" and "LOT-7 " both match the lot name "LOT-7", so letter case and a trailing
        // space do not matter.
        if (serial == "JR100202" || serial == "JR100206")
            d.lot = serial == "JR100202" ? "lot-7" : "LOT-7 ";
        // A drive bound to another lot must be left out.
        if (serial == "JR100203")
            d.lot = "LOT-8";
        return d;
    };
    // The lot whose set is printed.
    CertificateLot lot;
    lot.name = "LOT-7";
    // One sample entry for the lot.
    lot.sample = {{"JR100206", "Sam Roe", "read back", "2024-03-08T10:00:00Z", "PASS"}};
    const CertificateDocument doc =
        certificate_document(fixture::certificate_eraser_machine(), fixture::as_stored(fixture::certificate_eraser_log()),
                             FROM, TO, {}, {}, fixture::print_time(), "kt42r", intake, lot);
    // Only the two drives bound to LOT-7 get pages: record 3 (failed) and record 7.
    ASSERT_EQ(doc.page_count(), 2u);
    EXPECT_EQ(doc.page(0).serial, "JR100202");
    EXPECT_EQ(doc.page(1).serial, "JR100206");
    // Totals count only the lot's pages.
    EXPECT_EQ(doc.totals.drives, 2u);
    EXPECT_EQ(doc.totals.fail, 1u);
    // The lot is carried into the document.
    ASSERT_TRUE(doc.lot);
    EXPECT_EQ(doc.lot->sample.at(0).verifier, "Sam Roe");
}

TEST(CertificateText, RangesMakersEscapes)
{
    // The numbers are sorted and duplicates dropped before runs are joined: {9, 2, 3, 4, 6, 3}
    // gives 2-4, 6 and 9.
    EXPECT_EQ(number_ranges({9, 2, 3, 4, 6, 3}), "2-4, 6, 9");
    EXPECT_EQ(number_ranges({1}), "1");
    // The maker is found from the model's prefix. An unknown prefix, a model lacking its prefix,
    // or an empty model gives "".
    const std::pair<const char*, const char*> makers[] = {
        {"WDC WD10EZEX-08WN4A0", "Western Digital"}, {"ST1000DM003-1SB102", "Seagate"},
        {"TOSHIBA MQ01ABD100", "Toshiba"}, {"Samsung SSD 860 EVO", "Samsung"},
        {"STORAGE X", ""}, {"WD10EZEX", ""}, {"", ""}};
    for (const auto& [model, maker] : makers)
        EXPECT_EQ(drive_maker(model), maker) << model;
    // Printable ASCII and the space stay. '%', newline, DEL and bytes of 0x80 and above become %XX
    // in uppercase hex.
    EXPECT_EQ(qr_escape("A b%\n\x7F\xC3"), "A b%25%0A%7F%C3");
}

}  // namespace
}  // namespace kt42r
