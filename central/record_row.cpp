#include "central/record_row.h"

#include "logstore/log_data_file.h"
#include "model/record_codec.h"
#include "util/hex.h"

namespace kt42r::central {

namespace {

// COPY's text format takes a backslash as the start of an escape.
void append_copy_text(std::string& out, std::string_view text)
{
    for (char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
}

template <typename T>
void append_number(std::string& out, T value)
{
    out += std::to_string(value);
}

// The decoded columns, from started_at to sector_size, as the record codec
// reads them.
void append_decoded(std::string& out, const RecordSummary& s)
{
    out += s.dated ? record_date_text(s.start) : "\\N";
    out += '\t';
    append_number(out, s.port);
    out += '\t';
    append_number(out, s.job_code);
    out += '\t';
    append_copy_text(out, s.job);
    out += '\t';
    append_number(out, static_cast<int>(s.result_code));
    out += '\t';
    append_copy_text(out, s.model);
    out += '\t';
    append_copy_text(out, s.serial);
    out += '\t';
    // bigint is signed; a count above its range is no capacity at all.
    if (s.total_sectors > static_cast<std::uint64_t>(INT64_MAX))
        out += "\\N";
    else
        append_number(out, s.total_sectors);
    out += '\t';
    append_number(out, s.sector_size);
}

}  // namespace

void append_record_row(std::string& out, const MachineInfo& info, const std::string& station,
                       const std::uint8_t* record, std::uint32_t generation)
{
    append_copy_text(out, central_text(info.machine_id()));
    out += '\t';
    append_number(out, stored_record_no(record, info));
    out += '\t';
    append_number(out, generation);
    out += "\t\\\\x";
    append_hex_text(out, record, LOG_RECORD_SIZE);
    out += '\t';
    append_copy_text(out, central_text(station));
    out += '\t';
    const RecordLayout layout = machine_traits(info.deviceType()).records;
    if (layout == RecordLayout::None)
        out += "\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N";
    else
        append_decoded(out, decode_record(layout, record, ERASE_NAMES_DEFAULT));
    out += '\n';
}

}  // namespace kt42r::central
