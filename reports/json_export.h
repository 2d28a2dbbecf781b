// The JSON export of a machine's log records in a date range: one document
// per report, described field by field by docs/kt42r-records.schema.json
// ("schema": "kt42r-records/1").
//
// Document: the schema name, the generating program, the machine, the date
// range, when the document was made (local time with the station's UTC
// offset), then "records" in file order, every record of the range (the
// source drives of copy runs included, marked as such). The records stand
// one per line, so a big export can be read and compared line by line; the
// file carries LF line ends on every platform and is UTF-8 (drive texts in
// the record codec's machine_text form; the stored bytes keep the original).
//
// Record times are the machine's local clock as the record holds it, without
// an offset (the machine has no time zone setting).
#pragma once

#include "logstore/log_data_file.h"
#include "model/log_record.h"
#include "model/machine_info.h"
#include "model/machine_kind.h"
#include "model/report_date.h"
#include "reports/drive_intake.h"
#include "reports/log_export.h"
#include "util/clock.h"

#include "util/program_version.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace kt42r {

inline constexpr const char* JSON_RECORDS_SCHEMA = "kt42r-records/1";

// Keys keep the order they are written in, as the schema lists them.
using Json = nlohmann::ordered_json;

// One record as the export writes it. record is a converted copy (see
// model/log_record.h); source, when given, is the converted port-1
// record of the same copy run, written as the target's source drive.
// generation: the record's log generation (logstore/log_generation.h).
Json json_record(const DuplicatorLogRecord& record, const DuplicatorLogRecord* source = nullptr,
                 std::uint32_t generation = 1);
Json json_record(const ClearLogRecord& record, std::uint32_t generation = 1);

// The record's JSON text on one line (no line end), as the export writes it.
std::string json_record_text(const Json& record);

// One record as the log data file holds it (256 bytes), as the export
// writes it in the layout given (without its run's source drive); "null"
// for RecordLayout::None.
std::string json_stored_record_text(RecordLayout layout, const std::uint8_t* stored,
                                    std::uint32_t generation);

// What the document says about where and when it was made.
struct JsonReportHeader {
    std::string program = "kt42r";
    std::string version = program_version();
    LocalTime made;             // local time of the station
    int utc_offset_minutes = 0; // of the station at that time
    // What intake knows of each eraser record's drive: written as the
    // record's "intake" member where it knows anything; unset: none.
    DriveIntakeLookup intake = {};
};

// The whole document through sink, a piece at a time; false when the sink
// failed. A kind without a record layout gives a document without records.
// record_count, when given, receives the number of records written.
bool json_export(const MachineInfo& info, const LogDataRecords& records, const DayDate& from,
                 const DayDate& to, const JsonReportHeader& header, const ExportSink& sink,
                 std::size_t* record_count = nullptr);
std::string json_export_text(const MachineInfo& info, const LogDataRecords& records,
                             const DayDate& from, const DayDate& to, const JsonReportHeader& header);

}  // namespace kt42r
