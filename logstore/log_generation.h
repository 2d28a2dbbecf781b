// Log generations: a machine whose log was cleared, whose board was
// replaced or whose log was regenerated shorter reports numbers that are
// already stored. The log data file keeps every record in the order it
// arrived, so a record's generation follows from file order alone, and
// this is the one place that says how:
//
//   generation 1 starts at the first record; a new generation starts at
//   each record whose number is not greater than the previous record's.
//
// Within a generation the numbers rise, so a number names one record of a
// generation; (generation, number) names one record of a machine.
#pragma once

#include "logstore/log_data_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kt42r {

// The record number as every output reads it (big-endian, 0-based).
std::uint32_t generation_record_no(const std::uint8_t* stored);

constexpr bool starts_generation(std::uint32_t previous_no, std::uint32_t no)
{
    return no <= previous_no;
}

// Follows a file's records in file order.
class GenerationWalk {
public:
    GenerationWalk() = default;
    // Continues after a record already seen (generation >= 1).
    GenerationWalk(std::uint32_t generation, std::uint32_t record_no)
        : generation_(generation), last_no_(record_no)
    {
    }
    // The generation of the next record in file order.
    std::uint32_t next(std::uint32_t record_no);
    std::uint32_t next(const std::uint8_t* stored) { return next(generation_record_no(stored)); }

private:
    std::uint32_t generation_ = 0;  // 0: no record seen yet
    std::uint32_t last_no_ = 0;
};

// The generation of every record of records, in file order.
std::vector<std::uint32_t> record_generations(const LogDataRecords& records);

// The generation of the last record (0 for no records).
std::uint32_t latest_generation(const LogDataRecords& records);

// What storing a delivered record does to the file.
enum class StoreAction {
    Append,         // a number after the last stored one (or an empty file)
    SameRecord,     // the latest generation holds these very bytes: not stored again
    NewGeneration,  // the number is stored with other bytes: appended, a new generation
};

// Where the latest generation of a log data file starts, valid while the
// file holds file_count records: it spares a scan of the file's numbers.
struct GenerationCursor {
    std::size_t start = 0;
    std::size_t file_count = SIZE_MAX;  // SIZE_MAX: not known yet
};

// Decides how the 256 bytes at record are stored in the file at path,
// reading only the file's last record while numbers rise, and otherwise
// the records the search for the same number in the latest generation
// needs. A file that cannot be read gives Append (the append then says
// why). cursor is left as it will be once the record is appended.
StoreAction store_action(const std::string& path, const std::uint8_t* record,
                         GenerationCursor& cursor);

}  // namespace kt42r
