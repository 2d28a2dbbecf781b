// How one log record becomes a row of the central records table: the 256
// bytes as stored, and columns decoded from them for queries. Plain C++,
// no database library: the rows are COPY text lines.
//
// Row columns (the order of RECORD_COLUMNS):
//   machine_id     the Machine ID as central_text gives it
//   record_no      the record number as LOG_lastStoredNo keeps it
//   generation     the record's log generation (logstore/log_generation.h)
//   record         the 256 bytes, as in the log data file
//   station        the station that sent the row
//   started_at     the record's start date and time (NULL when not a date)
//   port, job_code, job, result, drive_model, drive_serial,
//   total_sectors, sector_size
// The decoded columns are the record codec's (model/record_codec.h), texts
// in its machine_text form. Records of a machine whose kind has no record
// layout keep NULL in them.
#pragma once

#include "model/machine_info.h"
#include "model/record_codec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kt42r::central {

// The SQL condition that a row's result column (the codec's result code)
// passes, or fails, as result_passes decides.
inline std::string result_passes_sql(std::string_view column, bool passes = true)
{
    return std::string(column) + (passes ? " = " : " <> ") + std::to_string(PASS_RESULT_CODE);
}

inline constexpr const char* RECORD_COLUMNS =
    "machine_id, record_no, generation, record, station, started_at, port, job_code, job, result, "
    "drive_model, drive_serial, total_sectors, sector_size";

// Bytes from a machine as the central store keeps them in a text column:
// the record codec's machine_text, the form every output shows.
inline std::string central_text(std::string_view bytes)
{
    return machine_text(bytes);
}

// Appends the COPY text line (ending in "\n") of one record. record points
// to 256 bytes; info is the machine's (its kind picks the layout, its log
// byte-order mark the record number's order).
void append_record_row(std::string& out, const MachineInfo& info, const std::string& station,
                       const std::uint8_t* record, std::uint32_t generation);

}  // namespace kt42r::central
