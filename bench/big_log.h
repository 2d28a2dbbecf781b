// A working folder with one machine in the database and a log data file of
// the virtual machine's own records, for the big-log benchmarks.
#pragma once

#include "model/machine_info.h"
#include "sim/sim_settings.h"

#include <string>

namespace kt42r::bench {

// The machine as the database keeps it.
MachineInfo big_log_machine(const SimSettings& s);

// Writes DIR/DATABASE with the database and the log data file of s.log
// records. False (with a message on standard error) when it cannot.
bool write_big_log(const std::string& workdir, const SimSettings& s);

}  // namespace kt42r::bench
