// kt42r-bench-biglog: a working folder with one machine in the database
// and a log data file of as many job log records as asked, for the big-log
// benchmarks. The records are the virtual machine's own (the same drives,
// dates and results a machine with that log would send), stored as
// received, so the monitor and kt42r-report read them as any other log.
//
//   kt42r-bench-biglog --workdir DIR --records N [--kind duplicator|eraser]
//                      [--ports P] [--id ID]
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "protocol/machine_info.h"
#include "sim/sim_log.h"
#include "sim/sim_settings.h"
#include "util/file_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kt42r;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kt42r-bench-biglog --workdir DIR --records N "
                         "[--kind duplicator|eraser] [--ports P] [--id ID]\n");
    return 2;
}

MachineInfo machine(const SimSettings& s)
{
    MachineInfo info;
    info.set_deviceType(sim_device_type(s.kind));
    info.set_support_LogRecord(1);
    info.set_flag_support_RUN_ACTION_Command(s.kind == SimKind::Duplicator ? 1 : 0);
    info.set_machine_id(s.id);
    info.set_nickName("Big log");
    info.set_modelName("KT42R-SIM");
    info.set_version(s.firmware);
    info.set_maxDeviceQty(s.ports);
    return info;
}

// The records go out in large pieces: the file is written once, in order.
bool write_log(const std::string& path, const SimLog& log, std::uint32_t count)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<std::uint8_t> header = logdata_header();
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    std::vector<std::uint8_t> chunk;
    chunk.reserve(4096 * LOG_RECORD_SIZE);
    LogRecord r;
    for (std::uint32_t n = 0; ok && n < count; ++n) {
        log.record(log.first() + n, r);
        chunk.insert(chunk.end(), r.bytes.begin(), r.bytes.end());
        if (chunk.size() == chunk.capacity() || n + 1 == count) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
            chunk.clear();
        }
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string workdir;
    SimSettings s;
    s.ports = 16;
    s.id = "BIGLOG01";
    long long records = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--workdir")
            workdir = value;
        else if (flag == "--records")
            records = std::atoll(value);
        else if (flag == "--ports")
            s.ports = static_cast<std::uint32_t>(std::atoi(value));
        else if (flag == "--id")
            s.id = value;
        else if (flag == "--kind" && std::strcmp(value, "eraser") == 0)
            s.kind = SimKind::Eraser;
        else if (flag != "--kind" || std::strcmp(value, "duplicator") != 0)
            return usage();
    }
    if (argc % 2 == 0 || workdir.empty() || records < 0 || records > 0xFFFFFFF || s.ports < 1 ||
        s.ports > 512)
        return usage();
    s.log = static_cast<std::uint32_t>(records);

    const std::string db_dir = join_path(workdir, LOG_DATABASE_DIR);
    if (!make_dir(workdir) || !make_dir(db_dir)) {
        std::fprintf(stderr, "kt42r-bench-biglog: cannot create %s\n", db_dir.c_str());
        return 1;
    }
    LogDatabase db;
    MachineInfo info = machine(s);
    int index = -1;
    if (db.create_database(join_path(db_dir, LOG_DATABASE_FILE_NAME)) != 0 ||
        !db.add_machine_slot(info, index) || db.close_database() != 0) {
        std::fprintf(stderr, "kt42r-bench-biglog: cannot write the database in %s\n", db_dir.c_str());
        return 1;
    }
    const SimLog log(s);
    const std::string path = logdata_file_path(db_dir, s.id);
    if (!write_log(path, log, s.log)) {
        std::fprintf(stderr, "kt42r-bench-biglog: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: %u records of machine %s\n", path.c_str(), s.log, s.id.c_str());
    return 0;
}
