// kt42r-find's matches, from either store: the working folder's search
// index, or the central database (find_central_pg.cpp where the build has
// libpq, find_central_none.cpp where it has not; the choice is CMake's).
#pragma once

#include "index/index_row.h"
#include "intake/intake_store.h"
#include "query/record_query.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt42r {

// One match as every output format takes it.
struct FoundRecord {
    std::string machine_id;    // as every output shows it (machine_text form)
    std::string machine_name;  // the same
    index::IndexRow row;       // position: only the index knows it
    std::vector<std::uint8_t> stored;  // the 256 bytes; empty: not at hand
};
using FoundFn = std::function<void(const FoundRecord&)>;

// The matches of query in the central database at url, newest first,
// narrowed to the drives central's intake binds to intake (when it is not
// empty); opened is called once the database can be searched, before any
// match.
// 0 searched; 2 the URL does not parse or holds a password; 3 the
// database cannot answer. message says why when not 0.
int find_central(const std::string& url, RecordQuery query, const IntakeFilter& intake,
                 const std::function<void()>& opened, const FoundFn& each, std::string& message);

}  // namespace kt42r
