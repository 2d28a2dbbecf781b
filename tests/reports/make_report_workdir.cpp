// Writes what the report tool checks run on: DIR with the fixture's
// database and log data files, and DIR/pdf with PDFs of texts whose page
// layout matters (empty, 120 lines, escapes, more than 166 pages).
#include "report_fixture.h"
#include "reports/pdf_writer.h"
#include "util/file_io.h"
#include "util/text.h"

#include <cstdio>
#include <string>

using namespace kt42r;

namespace {

bool write_text(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string numbered(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += strprintf("line %d\r\n", i);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_report_workdir DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string pdf_dir = join_path(dir, "pdf");
    if (!fixture::write_workdir(dir) || !make_dir(pdf_dir))
        return 1;
    const LocalTime now = fixture::print_time();
    const std::pair<const char*, std::string> samples[] = {
        {"empty.pdf", ""},
        {"lines120.pdf", numbered(120)},
        {"escapes.pdf", "a (b) \\c) (\r\nback\\slash\r\n"},
        {"pages200.pdf", numbered(200 * 50 - 1)},
    };
    for (const auto& [name, text] : samples)
        if (!write_text(join_path(pdf_dir, name), pdf_from_text(text, now)))
            return 1;
    return 0;
}
