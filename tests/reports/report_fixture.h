// Two small machine logs shared by the report tests, the golden files and
// the workdir that the tool checks run on: a duplicator log whose runs
// cover the report's cases, and an eraser log.
#pragma once

#include "logstore/log_data_file.h"
#include "model/log_record.h"
#include "model/machine_info.h"
#include "model/report_date.h"
#include "util/clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r::fixture {

inline constexpr const char* DUPLICATOR_ID = "QX01";
inline constexpr const char* ERASER_ID = "QE07";
// An eraser whose log is the eraser log and the certificates' own cases.
inline constexpr const char* CERTIFICATE_ERASER_ID = "QE08";

// The range every golden file uses; both logs hold records before and after.
inline constexpr DayDate FROM{2023, 12, 31};
inline constexpr DayDate TO{2024, 3, 6};

MachineInfo duplicator_machine();
MachineInfo eraser_machine();

// The records in converted (host) form, in file order.
std::vector<DuplicatorLogRecord> duplicator_log();
std::vector<ClearLogRecord> eraser_log();
// The eraser log, then in range: an aborted erase, a SECURE ERASE, a job
// with its own name (code 50) and a serial holding '%' and a control byte.
std::vector<ClearLogRecord> certificate_eraser_log();
MachineInfo certificate_eraser_machine();

// The same records as a log data file holds them (big-endian).
LogDataRecords as_stored(std::vector<DuplicatorLogRecord> records);
LogDataRecords as_stored(std::vector<ClearLogRecord> records);

// The whole log data file: header and stored records.
std::vector<std::uint8_t> logdata_file_bytes(const LogDataRecords& records);

// A working directory as the monitor leaves it: DATABASE/ with the database
// holding both machines and their log data files. False on a write error.
bool write_workdir(const std::string& dir);

// The local time the golden files were made with.
LocalTime print_time();

}  // namespace kt42r::fixture
