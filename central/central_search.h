// Searching the central records: the search of query/record_query.h, the
// one the station's index answers too, over the records and machines
// tables. Matches are read through a cursor a batch at a time, so that a
// search of every record never holds them all in memory.
#pragma once

#include "central/pg_connection.h"
#include "intake/intake_store.h"
#include "model/log_record.h"
#include "query/record_query.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kt42r::central {

struct CentralMatch {
    std::string machine_id;       // as stored (central_text form)
    std::string machine_name;     // the machine's nickname as last seen (central_text form)
    std::uint8_t kind = 0;        // the machine's device type byte
    std::uint32_t generation = 1;
    std::array<std::uint8_t, LOG_RECORD_SIZE> record{};  // as in the log data file
};

// Matches, newest first; each returns false to stop. False with a message
// when the database failed or answered with a row that is not a record.
bool search_records(PgConnection& db, const RecordQuery& query,
                    const std::function<bool(const CentralMatch&)>& each, std::string& message);

// The serials, as the stations' intake holds them, of the drives any
// station binds to the filter's customer, lot and asset tag (the whole
// text, as same_key compares). False with a message when the database failed.
bool intake_serials(PgConnection& db, const IntakeFilter& filter, std::vector<std::string>& serials,
                    std::string& message);

}  // namespace kt42r::central
