#include "index/index_row.h"

#include "logstore/log_record.h"
#include "logstore/vocabulary.h"
#include "protocol/machine_kind.h"
#include "util/bytes.h"
#include "util/text.h"

namespace kt42r::index {

namespace {

template <typename Record>
void decode_common(const Record& r, IndexRow& row)
{
    const LogTime t = r.start_time();
    row.record_no = r.record_no();
    row.day = t.year * 10000 + t.month * 100 + t.day;
    row.time = strprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                         t.second);
    row.port = r.port_no();
    row.job_code = r.job_code();
    if (r.job_code() == 50)
        row.job = printable_text(copy_field_view(r.job_name_text()));
    else
        row.job = job_name(r.job_code(), ERASE_NAMES_DEFAULT) + verify_mark(r.job_code(), r.option_flags());
    row.result_code = r.result();
    row.model = printable_text(copy_field_view(r.drive_model()));
    row.serial = printable_text(copy_field_view(r.drive_serial()));
    row.firmware = printable_text(copy_field_view(r.drive_firmware()));
    row.capacity = r.total_sectors() * r.sector_size();
    row.capacity_text = capacity_text(r.total_sectors(), r.sector_size());
}

const char* duplicator_result(int code)
{
    return code == 0 ? "PASS" : code == 1 ? "ABORT" : "FAIL";
}

}  // namespace

IndexRow decode_index_row(const std::uint8_t* record, std::uint8_t device_type,
                          std::uint32_t position)
{
    IndexRow row;
    row.position = position;
    row.kind = device_type;
    const RecordLayout layout = machine_traits(device_type).records;
    if (layout == RecordLayout::Duplicator) {
        const DuplicatorLogRecord r = converted_duplicator_record(record);
        decode_common(r, row);
        row.result = duplicator_result(r.result());
    } else if (layout == RecordLayout::Clear) {
        const ClearLogRecord r = converted_clear_record(record);
        decode_common(r, row);
        row.result = r.result() == 0 ? "PASS" : "FAIL";
    } else {
        row.record_no = read_u32_be(record);
    }
    return row;
}

std::string printable_text(std::string_view field)
{
    std::string out(field);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return out;
}

}  // namespace kt42r::index
