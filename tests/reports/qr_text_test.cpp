// A certificate page's QR text read back: what the portal looks a record
// up by and what a signature check reads.
#include "reports/qr_text.h"

#include "reports/certificate.h"
#include "tests/reports/report_fixture.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

namespace kt42r {
namespace {

// Every page of a certificate leads back to its record: the machine, the
// number, the hash of the stored bytes; a signed page gives the text its
// signature covers.
TEST(CertificateQrText, EveryPageOfACertificateReadsBack)
{
    const LogDataRecords stored = fixture::as_stored(fixture::certificate_eraser_log());
    const CertificateKey signer{"A1B2C3D4E5F60718", [](std::string_view) { return std::string("c2ln"); }};
    const CertificateDocument doc = certificate_document(fixture::certificate_eraser_machine(), stored, fixture::FROM,
                                                         fixture::TO, {}, signer, fixture::print_time());
    ASSERT_NE(doc.page_count(), 0u);
    for (std::size_t i = 0; i < doc.page_count(); ++i) {
        const CertificatePage page = doc.page(i);
        CertificateQr qr;
        std::string why;
        ASSERT_TRUE(read_certificate_qr(page.qr_text, qr, why)) << why << "\n" << page.qr_text;
        EXPECT_EQ(qr.machine_id, "QE08");
        EXPECT_EQ(qr.record_number, page.record_number);
        EXPECT_EQ(qr.generation, page.generation);
        EXPECT_EQ(qr.sha256, sha256_hex(stored.record(qr.record_number - 1), LOG_RECORD_SIZE));
        EXPECT_EQ(qr.result, page.result);
        EXPECT_EQ(qr.key_id, "A1B2C3D4E5F60718");
        EXPECT_TRUE(qr.is_signed);
        EXPECT_EQ(qr.signature, "c2ln");
        EXPECT_EQ(qr.signed_text + "\nSIG:c2ln", page.qr_text);
    }
}

// As a reader or a paste hands it over: blanks around it and CR LF line
// ends are undone, escapes too; the signed text is the station's bytes.
TEST(CertificateQrText, HandedOverTextsAndRefusals)
{
    const std::string hash(64, 'a');
    CertificateQr qr;
    std::string why;
    ASSERT_TRUE(read_certificate_qr("\r\n KT42R-CERT/1\r\nMID:A%25B%0A\r\nREC:7\r\nGEN:2\r\nSHA256:" +
                                        std::string(64, 'F') + "\r\nKEY:K1\r\nSIG:c2ln\r\n",
                                    qr, why))
        << why;
    EXPECT_EQ(qr.machine_id, "A%B\n");
    EXPECT_EQ(qr.record_number, 7u);
    EXPECT_EQ(qr.generation, 2u);
    EXPECT_EQ(qr.sha256, std::string(64, 'f'));
    EXPECT_EQ(qr.signed_text, "KT42R-CERT/1\nMID:A%25B%0A\nREC:7\nGEN:2\nSHA256:" + std::string(64, 'F') + "\nKEY:K1");
    ASSERT_TRUE(read_certificate_qr("KT42R-CERT/1\nMID:Q\nREC:4294967296\nNEW:later field\nSHA256:" + hash, qr, why))
        << why;
    EXPECT_EQ(qr.record_number, 4294967296u) << "the last record number a machine can store, plus 1";
    EXPECT_FALSE(qr.is_signed);
    EXPECT_EQ(qr.generation, 1u);

    const std::string refused[] = {
        "",
        "WD-12345",
        "KT42R-CERT/2\nMID:Q\nREC:1\nSHA256:" + hash,
        "KT42R-CERT/1\nREC:1\nSHA256:" + hash,           // no machine
        "KT42R-CERT/1\nMID:Q\nSHA256:" + hash,           // no record
        "KT42R-CERT/1\nMID:Q\nREC:1",                    // no hash
        "KT42R-CERT/1\nMID:Q\nREC:0\nSHA256:" + hash,    // numbers start at 1
        "KT42R-CERT/1\nMID:Q\nREC:4294967297\nSHA256:" + hash,  // past the last stored number + 1
        "KT42R-CERT/1\nMID:Q\nREC:1\nGEN:0\nSHA256:" + hash,
        "KT42R-CERT/1\nMID:Q\nREC:1\nGEN:4294967297\nSHA256:" + hash,
        "KT42R-CERT/1\nMID:Q%4\nREC:1\nSHA256:" + hash,  // broken escape at the end
        "KT42R-CERT/1\nMID:Q%G1\nREC:1\nSHA256:" + hash,
        "KT42R-CERT/1\nMID:Q\nREC:1\nSHA256:" + hash.substr(1),
        "KT42R-CERT/1\nMID:Q\nREC:1\nSHA256:" + hash + "\nno colon",
        "KT42R-CERT/1\nMID:Q\nREC:1\nSHA256:" + hash + "\nSIG:c2ln\nRES:PASS",  // SIG not last
        "KT42R-CERT/1\nMID:Q\nREC:1\nSHA256:" + hash + std::string(QR_TEXT_MAX, ' ') + "x",
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(read_certificate_qr(text, qr, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

}  // namespace
}  // namespace kt42r
