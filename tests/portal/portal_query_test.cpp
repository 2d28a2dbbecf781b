// The drive search's form, its statement and the certificate QR text,
// without a database.
#include "portal/drive_query.h"

#include "reports/certificate.h"
#include "tests/reports/report_fixture.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <map>

namespace kt42r::portal {
namespace {

DriveFilter parsed(const std::map<std::string, std::string>& form, bool ok = true)
{
    DriveFilter f;
    std::string error;
    auto field = [&](const char* name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    EXPECT_EQ(parse_drive_filter(field, f, error), ok) << error;
    EXPECT_EQ(error.empty(), ok) << error;
    return f;
}

TEST(DriveFilterForm, ValuesReadAndChecked)
{
    const DriveFilter f = parsed({{"serial", "  WD-12 "}, {"from", "2024-02-29"}, {"to", "2024-03-31"},
                                  {"result", "fail"}});
    EXPECT_EQ(f.serial, "WD-12");
    EXPECT_EQ(f.from, "2024-02-29");
    EXPECT_EQ(f.result, ResultFilter::Fail);
    EXPECT_TRUE(parsed({}).empty());
    EXPECT_TRUE(parsed({{"result", "any"}, {"serial", "   "}}).empty());

    const std::map<std::string, std::string> refused[] = {
        {{"from", "2023-02-29"}},  // not a leap year
        {{"to", "2024-04-31"}},
        {{"from", "2024-1-01"}},
        {{"from", "24-01-01xx"}},
        {{"to", "1999-12-31"}},  // before any record date the machines can hold
        {{"result", "maybe"}},
        {{"model", std::string(201, 'x')}},
    };
    for (const auto& form : refused)
        parsed(form, false);
}

// Every value a parameter: no text of the form reaches the statement.
TEST(DriveSearchStatement, ValuesOnlyAsParameters)
{
    DriveFilter f;
    f.serial = "x'; DROP TABLE records; --";
    f.model = "50%_off\\";
    f.station = "bench 1";
    f.machine = "QE08";
    f.from = "2024-03-01";
    f.to = "2024-03-02";
    f.result = ResultFilter::Pass;
    const SqlQuery q = drive_search_query(f, 50);
    ASSERT_EQ(q.params.size(), 6u);
    EXPECT_EQ(q.params[0], "x'; DROP TABLE records; --%");
    EXPECT_EQ(q.params[1], "50\\%\\_off\\\\%");
    for (const std::string& p : q.params)
        EXPECT_EQ(q.sql.find(p), std::string::npos) << p;
    for (const char* part : {"r.drive_serial LIKE $1", "r.drive_model LIKE $2", "r.station = $3",
                             "r.machine_id = $4", "r.started_at >= $5::date", "r.started_at < $6::date + 1",
                             "r.result = 0", "LIMIT 50"})
        EXPECT_NE(q.sql.find(part), std::string::npos) << part << "\n" << q.sql;

    DriveFilter fail;
    fail.result = ResultFilter::Fail;
    const SqlQuery only_fail = drive_search_query(fail);
    EXPECT_TRUE(only_fail.params.empty());
    EXPECT_NE(only_fail.sql.find("r.result <> 0"), std::string::npos);
}

// Every page of a certificate leads back to its record: the machine, the
// number as stored, the hash of the stored bytes, escapes undone; the
// signature line of a signed set is no hindrance.
TEST(CertificateQr, EveryPageOfACertificateReadsBack)
{
    const LogDataRecords stored = fixture::as_stored(fixture::certificate_eraser_log());
    const kt42r::CertificateKey signer{"A1B2C3D4E5F60718", [](std::string_view) { return std::string("c2ln"); }};
    const CertificateDocument doc = certificate_document(fixture::certificate_eraser_machine(), stored, fixture::FROM,
                                                         fixture::TO, {}, signer, fixture::print_time());
    ASSERT_NE(doc.page_count(), 0u);
    for (std::size_t i = 0; i < doc.page_count(); ++i) {
        const CertificatePage page = doc.page(i);
        ASSERT_NE(page.qr_text.find("\nSIG:c2ln"), std::string::npos);
        QrRecordRef key;
        std::string error;
        ASSERT_TRUE(parse_certificate_qr(page.qr_text, key, error)) << error << "\n" << page.qr_text;
        EXPECT_EQ(key.machine_id, "QE08");
        EXPECT_EQ(key.record_no + 1, page.record_number);
        EXPECT_EQ(key.generation, page.generation);
        EXPECT_EQ(key.sha256, sha256_hex(stored.record(key.record_no), LOG_RECORD_SIZE));
    }
}

TEST(CertificateQr, OtherTextsRefused)
{
    const std::string hash(64, 'a');
    QrRecordRef key;
    std::string error;
    ASSERT_TRUE(parse_certificate_qr("\r\n KT42R-CERT/1\r\nMID:A%25B%0A\r\nREC:7\r\nGEN:2\r\nSHA256:" +
                                         std::string(64, 'F') + "\r\n",
                                     key, error))
        << error;
    EXPECT_EQ(key.machine_id, "A%B\n");
    EXPECT_EQ(key.record_no, 6u);
    EXPECT_EQ(key.generation, 2u);
    EXPECT_EQ(key.sha256, std::string(64, 'f'));

    const std::string refused[] = {
        "",
        "WD-12345",
        "KT42R-CERT/2\nMID:Q\nREC:1\nSHA256:" + hash,
        "KT42R-CERT/1\nREC:1\nSHA256:" + hash,           // no machine
        "KT42R-CERT/1\nMID:Q\nSHA256:" + hash,           // no record
        "KT42R-CERT/1\nMID:Q\nREC:1",                    // no hash
        "KT42R-CERT/1\nMID:Q\nREC:0\nSHA256:" + hash,    // numbers start at 1
        "KT42R-CERT/1\nMID:Q\nREC:4294967296\nSHA256:" + hash,
        "KT42R-CERT/1\nMID:Q\nREC:1\nGEN:0\nSHA256:" + hash,
        "KT42R-CERT/1\nMID:Q%4\nREC:1\nSHA256:" + hash,  // broken escape at the end
        "KT42R-CERT/1\nMID:Q%G1\nREC:1\nSHA256:" + hash,
        "KT42R-CERT/1\nMID:Q\nREC:1\nSHA256:" + hash.substr(1),
        "KT42R-CERT/1\nMID:Q\nREC:1\nSHA256:" + hash + "\nno colon",
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(parse_certificate_qr(text, key, error)) << text;
}

}  // namespace
}  // namespace kt42r::portal
