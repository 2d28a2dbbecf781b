// The log store's files as a crash, a full disk or another program could
// leave them: the database and a machine's log data file, read, changed and
// written again. The first input byte chooses the file and whether a good
// header goes before the input's bytes (so that the slots and records are
// reached, not only the header check).
//
// What must hold: a database that opened writes back and opens again with
// the machine that was added; a log data file that read takes one appended
// record behind its whole records, and reads back with that record last.
#include "fuzz_input.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "model/machine_info.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace kt42r;

namespace {

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& database_header()
{
    static const std::vector<std::uint8_t> header = [] {
        std::string path = fuzz::scratch_dir() + "/empty.DB7";
        LogDatabase db;
        if (db.create_database(path) != DATABASE_PASS)
            std::abort();
        std::vector<std::uint8_t> all = read_bytes(path);
        return std::vector<std::uint8_t>(all.begin(), all.begin() + LOG_DATABASE_HEADER_SIZE);
    }();
    return header;
}

void database(const std::vector<std::uint8_t>& bytes)
{
    const std::string path = fuzz::scratch_dir() + "/TARNWICK_KT42R.DB7";
    fuzz::write_whole_file(path, bytes);
    LogDatabase db;
    if (db.open_database(path) != DATABASE_PASS)
        return;
    for (int i = 0; i < db.slot_count(); ++i)
        if (db.slot_used(i)) {
            MachineInfo m = db.slot_record(i);
            int at = -1;
            FUZZ_CHECK(db.find_machine_slot(m, at) && at <= i);
        }
    MachineInfo added;
    added.set_machine_id("FZ-NEW-MACHINE");
    added.set_deviceType('3');
    int index = -1;
    int known = -1;
    bool had = db.find_machine_slot(added, known);
    bool stored = db.add_machine_slot(added, index);
    FUZZ_CHECK(db.write_database() == DATABASE_PASS);

    LogDatabase again;
    FUZZ_CHECK(again.open_database(path) == DATABASE_PASS);
    int found = -1;
    FUZZ_CHECK(!(stored || had) || again.find_machine_slot(added, found));
}

void log_data(const std::vector<std::uint8_t>& bytes)
{
    const std::string path = fuzz::scratch_dir() + "/FZ01.KT42R.LOGDATA";
    fuzz::write_whole_file(path, bytes);
    LogDataRecords before;
    int code = read_logdata_file(path, before);
    MachineInfo info;
    int last_code = read_last_record_no(path, info);
    FUZZ_CHECK(code == DATABASE_PASS ? last_code == DATABASE_PASS : true);
    if (code != DATABASE_PASS)
        return;
    FUZZ_CHECK(before.count == (bytes.size() - LOGDATA_HEADER_SIZE) / LOG_RECORD_SIZE);
    if (before.count > 0)
        FUZZ_CHECK(info.LOG_lastStoredNo() == stored_record_no(before.record(before.count - 1), info));
    else
        FUZZ_CHECK(info.LOG_lastStoredNo() == 0xFFFFFFFFu);

    std::uint8_t record[LOG_RECORD_SIZE] = {0x12, 0x34, 0x56, 0x78};
    FUZZ_CHECK(append_log_record(path, record, sizeof record, info));
    FUZZ_CHECK(info.LOG_lastStoredNo() == 0x12345678u);
    LogDataRecords after;
    FUZZ_CHECK(read_logdata_file(path, after) == DATABASE_PASS);
    FUZZ_CHECK(after.count == before.count + 1);
    FUZZ_CHECK(after.bytes.size() == after.count * LOG_RECORD_SIZE);
    FUZZ_CHECK(std::memcmp(after.record(after.count - 1), record, sizeof record) == 0);
    FUZZ_CHECK(std::equal(before.bytes.begin(), before.bytes.begin() + before.count * LOG_RECORD_SIZE,
                          after.bytes.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    std::uint8_t how = in.u8();
    std::vector<std::uint8_t> bytes;
    if (how & 2) {
        if (how & 1)
            bytes = database_header();
        else
            bytes = logdata_header();
    }
    std::vector<std::uint8_t> rest = in.rest();
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    if (how & 1)
        database(bytes);
    else
        log_data(bytes);
    return 0;
}
