/*
 * Builds a benchmark working folder: a database with one machine slot, and a log data file of the
 * virtual machine's records. write_big_log creates the folder and its database directory, stores
 * the slot from big_log_machine, then has write_log put the log data header and s.log records from
 * SimLog into the file.
 */
#include "bench/big_log.h"

#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "sim/sim_log.h"
#include "util/file_io.h"

#include <cstdio>
#include <vector>

namespace kt42r::bench {

namespace {

// The records go out in large pieces: the file is written once, in order.
bool write_log(const std::string& path, const SimLog& log, std::uint32_t count)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<std::uint8_t> header = logdata_header();
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    std::vector<std::uint8_t> chunk;
    // Records collect until the buffer reaches its reserved capacity or the last one is added;
    // with count 0, only the header is written.
    chunk.reserve(4096 * LOG_RECORD_SIZE);
    LogRecord r;
    // A failed write ends the loop at the next check of ok.
    for (std::uint32_t n = 0; ok && n < count; ++n) {
        log.record(log.first() + n, r);
        chunk.insert(chunk.end(), r.bytes.begin(), r.bytes.end());
        if (chunk.size() == chunk.capacity() || n + 1 == count) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
            chunk.clear();
        }
    }
    // fclose runs even after a failed write, so the file is always closed; the result is false if
    // either step failed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

MachineInfo big_log_machine(const SimSettings& s)
{
    MachineInfo info;
    info.set_deviceType(sim_device_type(s.kind));
    info.set_support_LogRecord(1);
    // Only a duplicator reports RUN_ACTION support.
    info.set_flag_support_RUN_ACTION_Command(s.kind == SimKind::Duplicator ? 1 : 0);
    info.set_machine_id(s.id);
    info.set_nickName("Big log");
    info.set_modelName("KT42R-SIM");
    info.set_version(s.firmware);
    info.set_maxDeviceQty(s.ports);
    return info;
}

bool write_big_log(const std::string& workdir, const SimSettings& s)
{
    const std::string db_dir = join_path(workdir, LOG_DATABASE_DIR);
    if (!make_dir(workdir) || !make_dir(db_dir)) {
        std::fprintf(stderr, "cannot create %s\n", db_dir.c_str());
        return false;
    }
    LogDatabase db;
    MachineInfo info = big_log_machine(s);
    int index = -1;
    if (db.create_database(join_path(db_dir, LOG_DATABASE_FILE_NAME)) != 0 ||
        !db.add_machine_slot(info, index) || db.close_database() != 0) {
        std::fprintf(stderr, "cannot write the database in %s\n", db_dir.c_str());
        return false;
    }
    const std::string path = logdata_file_path(db_dir, s.id);
    if (!write_log(path, SimLog(s), s.log)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace kt42r::bench
