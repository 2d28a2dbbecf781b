// Any bytes as report text: the PDF writer's line splitting and pages, and
// the watermark of Save as Text, which must verify on the bytes it was
// made for and be checked without harm on any saved file.
#include "fuzz_input.h"
#include "reports/pdf_writer.h"
#include "reports/watermark.h"

using namespace kt42r;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    LocalTime now;
    std::string pdf = pdf_from_text(text, now);
    FUZZ_CHECK(pdf.rfind("%PDF-1.2\n", 0) == 0);
    (void)verify_watermark(text);
    FUZZ_CHECK(verify_watermark(watermarked_text(text)) == WatermarkCheck::ok);
    return 0;
}
