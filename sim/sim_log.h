// The job log of a virtual machine: one 256-byte record per port and run,
// in the duplicator or eraser layout, numbered from the first log number on.
//
// Record n belongs to run (n - first) / ports and port (n - first) % ports + 1.
// The records stored at start and those of runs the machine starts by
// itself are a function of kind, id, ports, firmware and n alone, so a
// machine started again with a larger log continues the same records.
// Runs started by a remote action log the job that was asked for.
#pragma once

#include "model/log_record.h"
#include "sim/sim_random.h"
#include "sim/sim_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r {

// The drive on a port during a run.
struct SimDrive {
    std::uint64_t sectors = 0;
    std::uint16_t sector_size = 512;
    std::string model;
    std::string firmware;
    std::string serial;
};

// What the machine knows of one run when it logs it.
struct SimRunResult {
    std::uint32_t run = 0;       // run index (dates and drives follow it)
    std::uint8_t job = 1;        // job code
    bool aborted = false;        // STOP or an abort reason: result 1 on every port
    std::uint32_t duration_ms = 0;
};

class SimLog {
public:
    explicit SimLog(const SimSettings& settings);

    std::uint32_t first() const { return settings_.log_first; }
    std::uint32_t count() const { return count_; }
    // Index of the next run to be logged.
    std::uint32_t next_run() const;
    // The wire form of record number; false (and a zero record) outside the log.
    bool record(std::uint32_t number, LogRecord& out) const;
    // Logs one record per port for a finished run.
    void append_run(const SimRunResult& result);

    // The job code the machine's own front panel picks for a run.
    std::uint8_t panel_job(std::uint32_t run) const;
    SimDrive drive(std::uint32_t run, std::uint32_t port) const;
    // Whether a port fails in a run (about one port in sixteen).
    bool port_fails(std::uint32_t run, std::uint32_t port) const;

private:
    LogRecord make_record(std::uint32_t number, std::uint32_t port, const SimRunResult& r) const;
    void make_duplicator_record(LogRecord& out, std::uint32_t number, std::uint32_t port,
                                const SimRunResult& r) const;
    void make_clear_record(LogRecord& out, std::uint32_t number, std::uint32_t port,
                           const SimRunResult& r) const;

    SimSettings settings_;
    std::uint64_t key_;  // mixes kind, id, ports and firmware
    std::uint32_t count_;
    std::vector<LogRecord> added_;  // records of runs since start
};

}  // namespace kt42r
