// Reads drives out of central's records table for the pages, through the
// portal's read-only role: every value a parameter, every record decoded by
// the record codec (model/record_codec.h) from its stored bytes.
#pragma once

#include "central/pg_connection.h"
#include "model/log_record.h"
#include "model/record_codec.h"
#include "portal/drive_query.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r::portal {

// One stored record as the pages show it.
struct DriveRecord {
    std::string machine_id;
    std::uint32_t generation = 1;
    std::uint32_t record_no = 0;  // as stored
    std::string station;
    std::string received_at;
    RecordLayout layout = RecordLayout::None;
    LogRecord stored{};
    RecordSummary summary;
};

// The record layout of a kind as central's machines table names it.
RecordLayout layout_of_kind(std::string_view kind);

class DriveReader {
public:
    explicit DriveReader(central::PgConnection& db) : db_(db) {}

    bool search(const DriveFilter& filter, std::vector<DriveRecord>& out);
    // Up to limit records after the key given, in the key's order
    // (drive_page_query).
    bool page(const DriveFilter& filter, const DriveKey* after, int limit, std::vector<DriveRecord>& out);
    // found false when no such record is stored.
    // scope: who asks (DriveFilter::scope).
    bool fetch(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no,
               DriveRecord& out, bool& found, const std::optional<std::vector<std::string>>& scope = std::nullopt);
    // Every record of the drives with these serials (as the intake holds
    // them, matched as the record search matches a list of serials).
    bool by_serials(const std::vector<std::string>& serials, std::vector<DriveRecord>& out);

    const std::string& error() const { return db_.error(); }

private:
    bool rows_of(const SqlQuery& q, std::vector<DriveRecord>& out);

    central::PgConnection& db_;
};

// Fills a DriveRecord from the search's columns (drive_search_query);
// false for a row whose values do not read (bounds-checked).
bool drive_from_row(const std::vector<std::string>& row, DriveRecord& out);

}  // namespace kt42r::portal
