// kt42r-watermark: checks the watermark at the end of a text report saved by
// the monitor (Save as Text or kt42r-report --format text).
//
//   kt42r-watermark verify FILE
//
// Prints OK (exit 0) when the report before the watermark has the length
// and CRC the watermark records, TAMPERED (exit 1) when it does not or the
// watermark itself was changed, NO WATERMARK (exit 1) when the file has
// none. Exit 2: bad arguments or a file that cannot be read.
#include "reports/watermark.h"
#include "util/file_io.h"
#include "util/program_version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kt42r;

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-watermark"))
        return 0;
    if (argc != 3 || std::strcmp(argv[1], "verify") != 0) {
        std::fprintf(stderr, "usage: kt42r-watermark verify FILE\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(argv[2], bytes)) {
        std::fprintf(stderr, "kt42r-watermark: cannot read %s\n", argv[2]);
        return 2;
    }
    const std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (verify_watermark(file)) {
    case WatermarkCheck::ok:
        std::puts("OK");
        return 0;
    case WatermarkCheck::tampered:
        std::puts("TAMPERED");
        return 1;
    case WatermarkCheck::no_watermark:
        break;
    }
    std::puts("NO WATERMARK");
    return 1;
}
