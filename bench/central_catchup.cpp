// kt42r-bench-central: the two halves of the central catch-up benchmark
// (scripts/bench-central.sh).
//
//   kt42r-bench-central rows WORKDIR ID FILE
//       writes the COPY text rows the sender would send for machine ID's
//       log data file, for the floor: psql's \copy of the same rows
//   kt42r-bench-central catchup WORKDIR ID URL [BATCH]
//       runs the sender over the machine's log data file until the
//       central database holds it all; prints the seconds it took
#include "central/central_sender.h"
#include "central/record_row.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "util/file_io.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace kt42r;

namespace {

bool find_machine(const std::string& workdir, const std::string& id, MachineInfo& info)
{
    LogDatabase db;
    if (db.open_database(join_path(join_path(workdir, LOG_DATABASE_DIR), LOG_DATABASE_FILE_NAME)) != 0)
        return false;
    for (int i = 0; i < db.slot_count(); ++i)
        if (db.slot_used(i) && db.slot_record(i).machine_id() == id) {
            info = db.slot_record(i);
            return true;
        }
    return false;
}

int rows(const std::string& workdir, const MachineInfo& info, const char* out_path)
{
    LogDataRecords records;
    if (read_logdata_file(logdata_file_path(join_path(workdir, LOG_DATABASE_DIR), info.machine_id()),
                          records) != 0)
        return 1;
    std::string text;
    GenerationWalk generations;
    for (std::size_t i = 0; i < records.count; ++i)
        central::append_record_row(text, info, "bench", records.record(i), generations.next(records.record(i)));
    if (!write_file_flushed(out_path, text.data(), text.size()))
        return 1;
    // The rows' columns, for COPY through psql.
    std::printf("%s\n", central::RECORD_COLUMNS);
    return 0;
}

int catchup(const std::string& workdir, const MachineInfo& info, const std::string& url,
            std::size_t batch)
{
    central::SenderSettings s{url, "bench", join_path(workdir, LOG_DATABASE_DIR),
                              join_path(workdir, central::CURSOR_DIR)};
    s.batch_records = batch;
    central::CentralSender sender(s);
    sender.machine_known(info);
    const auto start = std::chrono::steady_clock::now();
    sender.start();
    for (;;) {
        const central::SenderState state = sender.state();
        if (state.phase == central::SenderPhase::UpToDate)
            break;
        if (state.phase == central::SenderPhase::Unreachable) {
            std::fprintf(stderr, "%s\n", central::state_line(state).c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto stored = sender.state().stored;
    sender.stop();
    std::printf("%.3f %llu\n", seconds, static_cast<unsigned long long>(stored));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (std::strcmp(argv[1], "rows") != 0 && std::strcmp(argv[1], "catchup") != 0)) {
        std::fprintf(stderr, "usage: kt42r-bench-central rows WORKDIR ID FILE (prints their columns) | "
                             "catchup WORKDIR ID URL [BATCH]\n");
        return 2;
    }
    MachineInfo info;
    if (!find_machine(argv[2], argv[3], info)) {
        std::fprintf(stderr, "kt42r-bench-central: no machine %s in %s\n", argv[3], argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "rows") == 0)
        return rows(argv[2], info, argv[4]);
    return catchup(argv[2], info, argv[4], argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 5000);
}
