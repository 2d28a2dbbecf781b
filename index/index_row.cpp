/*
 * Fills an IndexRow from one stored record by running the record codec with the default erase
 * names and copying its summary fields.
 */
#include "index/index_row.h"

#include "model/record_codec.h"

namespace kt42r::index {

IndexRow decode_index_row(const std::uint8_t* record, std::uint8_t device_type,
                          std::uint32_t position, std::uint32_t generation)
{
    const RecordSummary s = decode_record(machine_traits(device_type).records, record, ERASE_NAMES_DEFAULT);
    IndexRow row;
    row.position = position;
    row.kind = device_type;
    row.record_no = s.record_no;
    row.generation = generation;
    if (s.layout == RecordLayout::None)
        return row;
    // The first start byte is the year past 2000, then month and day: 24, 3, 7 gives (24 + 2000) *
    // 10000 + 300 + 7 = 20240307.
    row.day = s.dated ? (s.start[0] + 2000) * 10000 + s.start[1] * 100 + s.start[2] : 0;
    row.time = summary_time_text(s);
    row.port = s.port;
    row.job_code = s.job_code;
    row.job = s.job;
    row.result_code = s.result_code;
    row.result = s.result;
    row.model = s.model;
    row.serial = s.serial;
    row.firmware = s.firmware;
    row.capacity = s.capacity_bytes;
    row.capacity_text = s.capacity_text;
    return row;
}

}  // namespace kt42r::index
