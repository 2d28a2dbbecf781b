// The small text files the monitor reads back, and the customer trailer:
// the page settings file (parsed, written and parsed again must give the
// same settings), the window placement file, the log window's position file,
// the program file's last 512 bytes and the certificate settings. The first
// input byte picks one.
#include "fuzz_input.h"
#include "model/machine_info.h"
#include "page/page_settings.h"
#include "reports/certificate.h"
#include "reports/logdata_window.h"
#include "shell/customer.h"
#include "shell/placement.h"
#include "tests/fixtures/fakes.h"

using namespace kt42r;

namespace {

// The same id is used both to parse and to format, so the round trip compares like with like; it
// also names the position file.
const char* const MACHINE_ID = "FZ01";

// Only text that parses is checked. Its written form must parse again and keep the panel height,
// column widths and output file.
void page_settings(const std::string& text)
{
    PageSettings parsed;
    if (!parse_page_settings(text, MACHINE_ID, parsed))
        return;
    std::string written = format_page_settings(MACHINE_ID, parsed, PAGE_WIDTH_TABLE_SIZE);
    PageSettings again;
    FUZZ_CHECK(parse_page_settings(written, MACHINE_ID, again));
    FUZZ_CHECK(again.top_panel_height == parsed.top_panel_height);
    FUZZ_CHECK(again.column_widths == parsed.column_widths);
    FUZZ_CHECK(again.output_file == parsed.output_file);
}

void placement(const std::vector<std::uint8_t>& bytes)
{
    // The file is written to disk and read back, and the result is ignored: only a crash or
    // sanitizer finding counts here.
    const std::string path = fuzz::scratch_dir() + "/" + PLACEMENT_FILE_NAME;
    fuzz::write_whole_file(path, bytes);
    WindowPlacement p;
    (void)read_window_placement(path, p);
}

void position_file(const std::vector<std::uint8_t>& bytes)
{
    const std::string& dir = fuzz::scratch_dir();
    // The name built from MACHINE_ID, written into the same folder the window is given, is the
    // file the window for that machine reads.
    fuzz::write_whole_file(dir + "/" + MACHINE_ID + ".kt4R.log.par", bytes);
    MachineInfo info;
    info.set_machine_id(MACHINE_ID);
    info.set_deviceType('3');
    test::RecordingPrompt prompt;
    test::ScriptedSaveDialog save;  // cancels
    ManualClock clock;
    LogDataWindow window(info, "Log", dir + "/none.KT42R.LOGDATA", dir, {prompt, save, clock});
    (void)window.geometry();
}

void customer_trailer(const std::vector<std::uint8_t>& bytes)
{
    // The trailer is parsed straight from the bytes; each field is at most 255 bytes.
    CustomerTrailer t = parse_customer_trailer(bytes.data(), bytes.size());
    FUZZ_CHECK(t.customer_code.size() <= 255 && t.model_word.size() <= 255);
}

// Whatever the certificate settings accept is short, one-line UTF-8.
void certificate_settings(const std::string& text)
{
    CertificateSettings s;
    std::string error;
    if (!parse_certificate_settings(text, s, error)) {
        // Each refusal names a line.
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        return;
    }
    // Every one of the fourteen fields must be at most 200 bytes, with no control byte or DEL;
    // bytes from 0x80 up pass, so UTF-8 does.
    for (const std::string* v :
         {&s.organisation, &s.location, &s.station, &s.operator_person.name, &s.operator_person.title,
          &s.operator_person.contact, &s.verifier.name, &s.verifier.title, &s.verifier.contact, &s.customer,
          &s.order, &s.destination, &s.failed_destination, &s.logo}) {
        FUZZ_CHECK(v->size() <= 200);
        for (unsigned char c : *v)
            FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint8_t which = in.u8();
    std::vector<std::uint8_t> bytes = in.rest();
    // which % 5 picks the reader, and all the remaining bytes go to it. For example, which = 7
    // gives 2, the position file.
    switch (which % 5) {
    case 0:
        // Zero bytes stay in the text, since the string is built from the range.
        page_settings(std::string(bytes.begin(), bytes.end()));
        break;
    case 1:
        placement(bytes);
        break;
    case 2:
        position_file(bytes);
        break;
    case 3:
        customer_trailer(bytes);
        break;
    case 4:
        certificate_settings(std::string(bytes.begin(), bytes.end()));
        break;
    }
    return 0;
}
