// One log record as the index keeps it: the fields an operator searches
// and sorts by, as the record codec decodes them from the 256 stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kt42r::index {

struct IndexRow {
    std::uint32_t position = 0;   // 0-based place of the record in its log data file
    std::uint32_t record_no = 0;  // the record's own number, 0-based (reports print it plus 1)
    std::uint32_t generation = 1; // log generation (logstore/log_generation.h): tells apart
                                  // records that share a number
    std::uint8_t kind = 0;        // the machine's device type byte
    int day = 0;                  // start date as YYYYMMDD; 0: the date cannot be read
    std::string time;             // "YYYY-MM-DD HH:MM:SS"; "": the date cannot be read
    int port = 0;
    int job_code = 0;
    // As the record lines name it, verify mark included. The erase jobs
    // have their default names whichever customer variant indexed them, so
    // that the index reads the same whoever made it.
    std::string job;
    int result_code = 0;
    std::string result;           // the result word (docs/reports.md); "" for kinds without a layout
    std::string model;
    std::string serial;
    std::string firmware;
    std::uint64_t capacity = 0;   // bytes (total sectors x sector size)
    std::string capacity_text;    // "466GB"; "" without drive data
};

// Decodes the 256 bytes at record (the caller guarantees them) with the
// record codec (model/record_codec.h); texts in machine_text form. A kind
// without a record layout keeps only the position and the number.
IndexRow decode_index_row(const std::uint8_t* record, std::uint8_t device_type,
                          std::uint32_t position, std::uint32_t generation);

}  // namespace kt42r::index
