// Log records as any machine or damaged file could hold them, through the
// page's record line and every report: the text report (screen and PDF
// modes), CSV, XML, the PDF writer, the watermark and the certificates. A
// watermarked report must verify, the XML must carry no byte XML 1.0
// cannot hold, and the certificates' totals must count their pages, whose
// QR texts stay printable ASCII.
#include "fuzz_input.h"
#include "logstore/log_data_file.h"
#include "model/machine_info.h"
#include "model/vocabulary.h"
#include "reports/certificate.h"
#include "reports/log_export.h"
#include "reports/pdf_writer.h"
#include "reports/text_report.h"
#include "reports/watermark.h"

using namespace kt42r;

namespace {

void check_xml_bytes(const std::string& xml)
{
    for (unsigned char c : xml)
        FUZZ_CHECK(c >= 0x20 || c == '\t' || c == '\r' || c == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint8_t flags = in.u8();
    const std::uint8_t type = (flags & 1) ? '5' : '3';
    const bool soho = flags & 2;
    DayDate from{2000 + in.u8() % 100, 1 + in.u8() % 12, 1 + in.u8() % 31};
    DayDate to{from.year + in.u8() % 3, 1 + in.u8() % 12, 1 + in.u8() % 31};
    if (flags & 4) {  // the whole century
        from = {2000, 1, 1};
        to = {2099, 12, 31};
    }

    LogDataRecords records;
    records.bytes = in.rest();
    records.count = records.bytes.size() / LOG_RECORD_SIZE;
    if (records.count > 64)
        records.count = 64;

    for (std::size_t i = 0; i < records.count; ++i) {
        DuplicatorLogRecord d = converted_duplicator_record(records.record(i));
        ClearLogRecord c = converted_clear_record(records.record(i));
        (void)format_record_line(d);
        (void)format_record_line(c);
        (void)csv_record_line(d, soho);
        (void)csv_record_line(c);
        check_xml_bytes(xml_record_element(d));
        check_xml_bytes(xml_record_element(c));
    }

    MachineInfo info;
    info.set_deviceType(type);
    info.set_machine_id("FZ01");
    info.set_modelName("KT42R-12");
    info.set_version("v2.36.8");
    LocalTime now;
    now.year = 2024;
    now.month = 3;
    now.day = 5;
    for (int mode : {REPORT_MODE_TEXT, REPORT_MODE_PDF}) {
        std::string report = log_report_text(info, records, from, to, mode, now);
        if (mode == REPORT_MODE_TEXT) {
            FUZZ_CHECK(verify_watermark(watermarked_text(report)) == WatermarkCheck::ok);
        } else {
            std::string pdf = pdf_from_text(report, now);
            FUZZ_CHECK(pdf.rfind("%PDF-1.2\n", 0) == 0);
            FUZZ_CHECK(pdf.size() >= 6 && pdf.compare(pdf.size() - 6, 6, "%%EOF\n") == 0);
        }
    }
    const CertificateDocument doc = certificate_document(info, records, from, to, {}, {"KEYID", {}}, now);
    FUZZ_CHECK(doc.totals.drives == doc.page_count());
    FUZZ_CHECK(doc.totals.pass + doc.totals.fail == doc.page_count());
    for (std::size_t i = 0; i < doc.page_count(); ++i)
        for (unsigned char c : doc.page(i).qr_text)
            FUZZ_CHECK(c == '\n' || (c >= 0x20 && c < 0x7F));
    (void)csv_export_text(records, type, from, to, soho);
    check_xml_bytes(xml_export_text(records, type, from, to));
    return 0;
}
