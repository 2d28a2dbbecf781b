// The page benchmarks' log: a working folder with a big log data file of
// one duplicator, made once and kept for later runs. KT42R_BENCH_RECORDS
// sets the record count (default 1000000), KT42R_BENCH_WORKDIR the folder.
#pragma once

#include "bench/big_log.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "page/machine_panel.h"
#include "util/file_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kt42r::bench {

struct PageFixture {
    SimSettings settings;
    std::string workdir;
    std::string database_dir;
    std::string logdata;

    PageFixture()
    {
        settings.id = "BIGLOG01";
        settings.ports = 16;
        const char* records = std::getenv("KT42R_BENCH_RECORDS");
        settings.log = records ? static_cast<std::uint32_t>(std::atol(records)) : 1000000;
        const char* dir = std::getenv("KT42R_BENCH_WORKDIR");
        workdir = dir ? dir
                      : (std::filesystem::temp_directory_path() /
                         ("kt42r-bench-page-" + std::to_string(settings.log)))
                            .string();
        database_dir = join_path(workdir, LOG_DATABASE_DIR);
        logdata = logdata_file_path(database_dir, settings.id);
        std::error_code ec;
        const auto size = std::filesystem::file_size(logdata, ec);
        if (ec || size != LOGDATA_HEADER_SIZE + std::uintmax_t{settings.log} * LOG_RECORD_SIZE)
            write_big_log(workdir, settings);
    }
    MachineInfo machine() const { return big_log_machine(settings); }
};

// The page asks nothing of a machine here.
struct IdleEngine final : PanelEngine {
    void request_remote_action(RemoteAction) override {}
    void request_nickname_write(const std::string&) override {}
    void request_abort_acknowledge() override {}
};

}  // namespace kt42r::bench
