// A search over stored log records, described once and written in the SQL
// of each store that keeps decoded records: the station's search index
// (SQLite, index/) and the central database (PostgreSQL, central/). Both
// answer the same question the same way because both are built here:
//   - a query becomes a list of filters, all of which must hold; a filter
//     is a list of terms, one of which must hold; a term is a list of tests
//     (field, comparison, value), all of which must hold;
//   - each store names the column behind a field and writes each comparison
//     in its own SQL (one table per store, side by side in the .cpp);
//   - every value is a bound parameter: the SQL text is made of this
//     file's fixed pieces only, whatever was typed.
// Letter case: only the ASCII letters fold, in both stores (SQLite's lower()
// and NOCASE, PostgreSQL's lower() under the "C" collation), so a drive
// text is found the same way whichever store is asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt42r {

// What a search asks; empty fields do not filter.
struct RecordQuery {
    std::string serial = {};      // a part of the drive serial (the whole of it when exact)
    std::string model = {};       // a part of the drive model (the whole of it when exact)
    std::string text = {};        // a part of the serial or of the model
    bool exact = false;           // serial and model match whole; letter case never counts
    std::string machine_id = {};  // exactly this machine
    int from_day = 0;             // YYYYMMDD, inclusive; 0: open. A record
    int to_day = 0;               // without a readable date is in no range.
    std::string result = {};      // "PASS", "FAIL" (FAIL(LowSpeed) too) or "ABORT"
    std::string job = {};         // the whole job name, letter case ignored
    // The drive serial is one of these, whole, letter case ignored: what a
    // search by a drive's customer, lot or asset tag at intake comes to.
    // nullopt: no such filter; an empty list matches nothing.
    std::optional<std::vector<std::string>> serial_in = std::nullopt;
    std::size_t limit = 0;        // at most this many matches; 0: all
};

enum class SqlDialect { Sqlite, Postgres };

// A bound value: a number, or a text when is_text.
struct SqlValue {
    SqlValue(std::int64_t n) : number(n) {}
    SqlValue(std::string t) : is_text(true), text(std::move(t)) {}
    bool is_text = false;
    std::int64_t number = 0;
    std::string text;
};

struct SqlQuery {
    std::string sql;
    std::vector<SqlValue> values;  // parameter 1, 2, ... (SQLite "?", PostgreSQL "$n")
};

// The search in the dialect's SQL: select_from (the store's "SELECT ...
// FROM ..." naming its records r and, in PostgreSQL, its machines m; the
// index's machines are m as well) followed by the filters, the order
// (newest first: start time, then machine, then the machine's log order,
// records without a date last) and the limit.
SqlQuery record_search_sql(const RecordQuery& query, SqlDialect dialect, const std::string& select_from);

// The expression of a record's device type byte in the dialect's store
// (for select_from).
std::string record_kind_sql(SqlDialect dialect);

}  // namespace kt42r
