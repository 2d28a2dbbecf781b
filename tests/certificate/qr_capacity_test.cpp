#include "certificate/certificate_pdf.h"
#include "model/log_record.h"
#include "signing/certificate_qr.h"
#include "signing/signer.h"
#include "tests/fixtures/temp_dir_test.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kt42r {
namespace {

using QrCapacity = test::TempDirTest;

// The command's standard output, through the file at path.
std::string output_of(const std::string& command, const std::string& path)
{
    std::vector<std::uint8_t> out;
    if (std::system((command + " > '" + path + "'").c_str()) != 0 || !read_whole_file(path, out))
        return {};
    return std::string(out.begin(), out.end());
}

// The longest text a page's QR code can be asked to carry: the longest
// Machine ID and serial, all escaped, the largest record number and log
// generation, signed. Drawn on a page and pictured at 150 dpi, zbarimg
// still reads it whole, and its signature holds.
TEST_F(QrCapacity, LongestSignedTextReadsBack)
{
    if (std::system("command -v pdftoppm >/dev/null && command -v zbarimg >/dev/null") != 0)
        GTEST_SKIP() << "pdftoppm or zbarimg missing (scripts/deps.sh installs them)";
    ASSERT_TRUE(signing::crypto_ready());
    const signing::KeyPair pair = signing::generate_key_pair();
    const auto station = std::make_shared<const signing::StationKey>(pair.public_key, pair.secret_key);

    MachineInfo info;
    info.set_deviceType('5');
    info.set_machine_id(std::string(MachineInfo::MACHINE_ID_WIDTH, '\x80'));
    std::array<std::uint8_t, LOG_RECORD_SIZE> stored{};
    stored.fill(0xFF);
    for (std::size_t i = 0; i < ClearLogRecord::DRIVE_SERIAL_WIDTH; ++i)
        stored[ClearLogRecord::DRIVE_SERIAL + i] = 0x01;
    CertificateDocument doc;
    doc.key = signing::certificate_key(station);
    doc.machine_id = "longest";
    doc.info = info;
    doc.stored.assign(stored.begin(), stored.end());
    doc.generations.push_back(0xFFFFFFFF);
    doc.totals = certificate_totals(doc);
    const std::string text = doc.page(0).qr_text;
    RecordProperty("qr_text_bytes", static_cast<int>(text.size()));
    ASSERT_GE(text.size(), 490u) << text;  // every field at its longest

    std::string error;
    ASSERT_TRUE(write_certificate_pdf(doc, path("c.pdf"), {}, error)) << error;
    ASSERT_EQ(std::system(("pdftoppm -r 150 -png -singlefile -f 1 -l 1 '" + path("c.pdf") + "' '" +
                           path("page") + "'").c_str()),
              0);
    std::string read =
        output_of("zbarimg -q --raw -Sdisable -Sqrcode.enable '" + path("page.png") + "' 2>/dev/null", path("qr.txt"));
    if (!read.empty() && read.back() == '\n')
        read.pop_back();
    EXPECT_EQ(read, text);
    EXPECT_EQ(signing::check_qr_text(pair.public_key, read).verdict, signing::QrVerdict::Good);
}

}  // namespace
}  // namespace kt42r
