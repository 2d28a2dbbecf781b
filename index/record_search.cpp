// RecordIndex::search: the query is query/record_query.h's, the same one
// central answers; every value a user typed is a bound parameter.
#include "index/record_index.h"

#include <sqlite3.h>

namespace kt42r::index {

namespace {

// The column order here is the one match_of reads by position, 0 to 17, so a column added or moved
// means changing both; record_search_sql builds the full query from this text.
constexpr const char* SELECT_FROM =
    "SELECT m.machine_id, m.name, r.position, r.record_no, r.kind, r.day, r.time, r.port,"
    " r.job_code, r.job, r.result_code, r.result, r.model, r.serial, r.firmware, r.capacity,"
    " r.capacity_text, r.generation FROM record r JOIN machine m ON m.mid = r.mid";

// Placeholders are numbered from 1 in the order record_search_sql listed its values, so that order
// must match q.sql; each value is bound as text or as a 64-bit integer by its is_text flag.
void bind(Statement& s, const std::vector<SqlValue>& values)
{
    int i = 1;
    for (const SqlValue& v : values) {
        if (v.is_text)
            s.bind(i++, v.text);
        else
            s.bind(i++, v.number);
    }
}

// A NULL text column gives an empty string here, and a NULL number gives 0 from
// sqlite3_column_int64.
IndexMatch match_of(const Statement& s)
{
    IndexMatch m;
    m.machine_id = s.text(0);
    m.machine_name = s.text(1);
    IndexRow& r = m.row;
    r.position = static_cast<std::uint32_t>(s.integer(2));
    r.record_no = static_cast<std::uint32_t>(s.integer(3));
    r.kind = static_cast<std::uint8_t>(s.integer(4));
    r.day = static_cast<int>(s.integer(5));
    r.time = s.text(6);
    r.port = static_cast<int>(s.integer(7));
    r.job_code = static_cast<int>(s.integer(8));
    r.job = s.text(9);
    r.result_code = static_cast<int>(s.integer(10));
    r.result = s.text(11);
    r.model = s.text(12);
    r.serial = s.text(13);
    r.firmware = s.text(14);
    r.capacity = static_cast<std::uint64_t>(s.integer(15));
    r.capacity_text = s.text(16);
    r.generation = static_cast<std::uint32_t>(s.integer(17));
    return m;
}

}  // namespace

bool RecordIndex::search(const IndexQuery& query, const std::function<bool(const IndexMatch&)>& each)
{
    // The statement is prepared afresh for each search rather than taken from the cached set, and
    // it is finalized when s goes out of scope.
    const SqlQuery q = record_search_sql(query, SqlDialect::Sqlite, SELECT_FROM);
    Statement s = db_.prepare(q.sql);
    if (s.prepared() != SQLITE_OK) {
        messages_.push_back("The search index " + path_ + " cannot be searched: " +
                            db_.error_text(s.prepared()));
        return false;
    }
    bind(s, q.values);
    int rc;
    // Stopping at the callback's request counts as success; matches already handed to each stay
    // delivered.
    while ((rc = s.step()) == SQLITE_ROW)
        if (!each(match_of(s)))
            return true;
    // Any other code ends the walk as a failure, for example SQLITE_BUSY once the busy timeout has
    // run out, or a damage code.
    if (rc != SQLITE_DONE) {
        messages_.push_back("The search index " + path_ + " cannot be searched: " + db_.error_text(rc));
        return false;
    }
    return true;
}

}  // namespace kt42r::index
