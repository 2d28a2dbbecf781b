// What central collection reads or builds from outside bytes: the cursor
// file (read; a cursor read back is written and must read the same), the
// settings file, and the COPY row of any 256 bytes under a Machine ID made
// of input bytes (one line of 13 fields whatever the bytes). The first
// input byte picks one.
#include "central/central_settings.h"
#include "central/cursor_file.h"
#include "central/record_row.h"
#include "fuzz_input.h"
#include "model/log_record.h"

#include <algorithm>
#include <string_view>

using namespace kt42r;
using namespace kt42r::central;

namespace {

void cursor(const std::vector<std::uint8_t>& bytes)
{
    const std::string path = fuzz::scratch_dir() + "/FZ01.cursor";
    fuzz::write_whole_file(path, bytes);
    const Cursor c = read_cursor(path);
    if (c.records == 0)
        return;
    FUZZ_CHECK(write_cursor(path, c));
    const Cursor again = read_cursor(path);
    FUZZ_CHECK(again.records == c.records && again.last_crc == c.last_crc &&
               again.database_id == c.database_id);
}

void settings(const std::vector<std::uint8_t>& bytes)
{
    const std::string path = fuzz::scratch_dir() + "/" + CENTRAL_SETTINGS_FILE;
    fuzz::write_whole_file(path, bytes);
    CentralSettings s;
    std::vector<std::string> problems;
    const bool ok = read_central_settings(path, s, problems);
    FUZZ_CHECK(ok == problems.empty());
    for (const std::string* v : {&s.url, &s.station})
        FUZZ_CHECK(std::none_of(v->begin(), v->end(), [](char c) { return c == '\n' || c == '\0'; }));
}

void row(fuzz::Input& in)
{
    MachineInfo info;
    info.bytes[MachineInfo::DEVICE_TYPE] = in.u8();
    const std::vector<std::uint8_t> id = in.bytes(63);
    info.set_machine_id(std::string(id.begin(), id.end()));
    std::vector<std::uint8_t> record = in.bytes(LOG_RECORD_SIZE);
    record.resize(LOG_RECORD_SIZE);
    std::string line;
    append_record_row(line, info, "station", record.data(), 1);
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    FUZZ_CHECK(std::count(line.begin(), line.end(), '\n') == 1);
    // One tab between each two of the table's columns.
    const std::string_view columns = RECORD_COLUMNS;
    FUZZ_CHECK(std::count(line.begin(), line.end(), '\t') == std::count(columns.begin(), columns.end(), ','));
    FUZZ_CHECK(line.find('\r') == std::string::npos && line.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    switch (in.u8() % 3) {
    case 0:
        cursor(in.rest());
        break;
    case 1:
        settings(in.rest());
        break;
    case 2:
        row(in);
        break;
    }
    return 0;
}
