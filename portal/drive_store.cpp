/*
 * Turns rows of central's records table into DriveRecord values. Each query from drive_query goes
 * through the connection, and each row is parsed column by column. Its hex text is read back into
 * the stored bytes and decoded by the layout its machine kind names. search, page and by_serials
 * share rows_of, which drops rows that do not parse, while fetch keeps only the first row.
 */
#include "portal/drive_store.h"

#include "model/machine_kind.h"

#include <charconv>

namespace kt42r::portal {

namespace {

bool read_hex_record(const std::string& hex, LogRecord& out)
{
    // Needs exactly two hex digits per byte, and from_chars must consume both, so "4g" or a sign
    // fails. On false, out may hold the bytes read so far.
    if (hex.size() != 2 * LOG_RECORD_SIZE)
        return false;
    for (std::size_t i = 0; i < LOG_RECORD_SIZE; ++i) {
        std::uint8_t byte = 0;
        const char* at = hex.data() + 2 * i;
        if (std::from_chars(at, at + 2, byte, 16).ptr != at + 2)
            return false;
        out.bytes[i] = byte;
    }
    return true;
}

}  // namespace

RecordLayout layout_of_kind(std::string_view kind)
{
    // The first kind whose name matches exactly wins; an unknown kind gives None, which
    // decode_record then gets.
    for (const MachineKindEntry& e : MACHINE_KINDS)
        if (kind == e.traits.name)
            return e.traits.records;
    return RecordLayout::None;
}

bool drive_from_row(const std::vector<std::string>& row, DriveRecord& out)
{
    // Columns are 0 machine, 1 generation, 2 record number, 3 station, 4 received time, 5 record
    // as hex and 6 machine kind. Numbers and bytes are checked before any string is copied, but a
    // failure can leave earlier numbers written into out.
    if (row.size() < 7 || !parse_u32(row[1], out.generation) || !parse_u32(row[2], out.record_no) ||
        !read_hex_record(row[5], out.stored))
        return false;
    out.machine_id = row[0];
    out.station = row[3];
    out.received_at = row[4];
    out.layout = layout_of_kind(row[6]);
    out.summary = decode_record(out.layout, out.stored.data());
    return true;
}

bool DriveReader::rows_of(const SqlQuery& q, std::vector<DriveRecord>& out)
{
    central::PgRows rows;
    if (!db_.query(q.sql, q.params, rows))
        return false;
    // After a failed query out is left as it was; only a successful one replaces its contents.
    out.clear();
    for (const auto& row : rows.rows) {
        DriveRecord r;
        if (drive_from_row(row, r))
            out.push_back(std::move(r));
    }
    return true;
}

bool DriveReader::search(const DriveFilter& filter, std::vector<DriveRecord>& out)
{
    return rows_of(drive_search_query(filter), out);
}

bool DriveReader::page(const DriveFilter& filter, const DriveKey* after, int limit, std::vector<DriveRecord>& out)
{
    return rows_of(drive_page_query(filter, after, limit), out);
}

bool DriveReader::fetch(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no,
                        DriveRecord& out, bool& found, const std::optional<std::vector<std::string>>& scope)
{
    const SqlQuery q = drive_record_query(machine_id, generation, record_no, scope);
    central::PgRows rows;
    if (!db_.query(q.sql, q.params, rows))
        return false;
    // found follows the first row only: if it does not parse, found is false although the call
    // still returns true.
    found = !rows.rows.empty() && drive_from_row(rows.rows[0], out);
    return true;
}

bool DriveReader::by_serials(const std::vector<std::string>& serials, std::vector<DriveRecord>& out)
{
    return rows_of(drive_serials_query(serials), out);
}

}  // namespace kt42r::portal
