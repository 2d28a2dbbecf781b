// kt42r-bench-biglog: a working folder with one machine in the database
// and a log data file of as many job log records as asked, for the big-log
// benchmarks. The records are the virtual machine's own (the same drives,
// dates and results a machine with that log would send), stored as
// received, so the monitor and kt42r-report read them as any other log.
//
//   kt42r-bench-biglog --workdir DIR --records N [--kind duplicator|eraser]
//                      [--ports P] [--id ID]
#include "bench/big_log.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "sim/sim_settings.h"
#include "util/file_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kt42r;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kt42r-bench-biglog --workdir DIR --records N "
                         "[--kind duplicator|eraser] [--ports P] [--id ID]\n");
    return 2;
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

    if (!bench::write_big_log(workdir, s))
        return 1;
    const std::string path = logdata_file_path(join_path(workdir, LOG_DATABASE_DIR), s.id);
    std::printf("%s: %u records of machine %s\n", path.c_str(), s.log, s.id.c_str());
    return 0;
}
