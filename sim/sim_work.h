// What a virtual machine is doing: its job runs, the state of every port,
// and the status block that reports them. Time is the machine's tick; the
// state is brought up to date by advance() before every answer.
//
// Duplicator runs (jobs 1 copy, 2 compare, 3 copy+compare, 26 get ID) go
// through the job phases of status byte 3:
//   copy family  0 -> 1 -> 2 -> 13 -> 3 -> 14 -> 4
//   get ID       0 -> 2 -> 13 -> 3 -> 14 -> 4
// Phase 4 logs the run and waits for Finish or Next RUN (a run started at
// the machine's own panel is finished there after a moment). A copy-family
// run set up to fail shows its abort reason (10, 11, 15, 16) in byte 3
// during phase 2 and waits for the acknowledgement (W 13); STOP ends a run
// at once. Both log the run with result 1 (abort).
//
// Eraser runs (jobs 5 to 9 and 36) erase every port in passes (ERASE, and
// SECURE ERASE on even ports of job 6), with a compare pass for jobs 8, 9
// and 36; result code 13 while erasing, then 15 PASS or 16 FAIL; the run is
// logged at the end and the machine goes back to standby.
//
// Status block (28 bytes, numbers big-endian):
//   0 1 (ready)   1 ports with a drive   2 job code   3 job phase
//   4 runs done (low byte)   5..7 0
//   8 seconds into the run   12 ports   16 runs done   20 first log number
//   24 log count
#pragma once

#include "sim/sim_log.h"
#include "sim/sim_settings.h"

#include <cstdint>

namespace kt42r {

class SimWork {
public:
    SimWork(const SimSettings& settings, SimLog& log, std::uint32_t start_ms);

    // Brings runs and ports up to now.
    void advance(std::uint32_t now);
    // 'R' with an action byte: answer byte 0 when taken, 1 when refused.
    std::uint8_t remote_action(std::uint8_t action, std::uint32_t now);
    // W 13: an abort that waits for it ends the run.
    void acknowledge_abort(std::uint32_t now);

    void status(std::uint8_t* out) const;  // 28 bytes
    // The wire form of port index's PortStatus (size 96 or 64 bytes) and
    // PortDevice (120 bytes); ports beyond the machine's are zero.
    void port_status(std::uint32_t index, std::uint8_t* out, std::size_t size) const;
    void port_device(std::uint32_t index, std::uint8_t* out) const;

    std::uint8_t job() const { return job_; }
    std::uint8_t phase() const { return phase_; }
    std::uint32_t runs_done() const { return runs_done_; }
    std::uint32_t runs_aborted() const { return runs_aborted_; }

private:
    struct Phase {
        std::uint8_t code;
        std::uint32_t ms;  // 0: waits for the operator
    };
    void start_run(std::uint8_t job, bool remote, std::uint32_t now);
    void end_run(bool aborted, std::uint32_t now);
    void advance_duplicator(std::uint32_t now);
    void advance_eraser(std::uint32_t now);
    bool copy_family() const { return job_ == 1 || job_ == 2 || job_ == 3; }
    const Phase* plan(std::size_t& length) const;
    std::uint32_t erase_passes() const;
    bool erase_verify() const;
    double fraction() const;  // of the current phase or pass, 0..1
    std::uint32_t phase_ms(const Phase& phase) const;
    std::uint8_t port_state(std::uint32_t port) const;

    SimSettings settings_;
    SimLog& log_;
    std::uint32_t now_;
    std::uint8_t job_ = 0;
    std::uint8_t phase_ = 0;
    std::size_t phase_index_ = 0;
    std::uint32_t phase_start_ = 0;
    std::uint32_t run_start_ = 0;
    std::uint32_t run_ = 0;           // index of the current or last run
    bool remote_ = false;
    bool aborting_ = false;           // the abort reason is shown, W 13 awaited
    bool logged_ = false;             // the current run is in the log
    std::uint32_t erase_pass_ = 0;    // current pass (== passes: compare pass)
    std::uint32_t runs_done_ = 0;
    std::uint32_t runs_aborted_ = 0;
    std::uint32_t panel_runs_left_ = 0;
    std::uint32_t next_panel_run_ = 0;  // tick the next panel run starts
};

}  // namespace kt42r
