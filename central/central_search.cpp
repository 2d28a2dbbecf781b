/*
 * Searches the central database's records and intake tables. search_records builds the query with
 * record_search_sql and opens a read-only transaction with a server-side cursor. fetch_all then
 * pulls rows in batches of 500, checks each with match_of and hands it to the caller's callback
 * until the callback returns false. The transaction is rolled back at the end whenever the
 * connection is still up. intake_serials lists the distinct serials of intake drives that match
 * the filter's non-empty fields.
 */
#include "central/central_search.h"

#include "util/hex.h"

#include <charconv>
#include <optional>

namespace kt42r::central {

namespace {

constexpr int BATCH = 500;

std::string select_from()
{
    // The columns come in the order match_of reads them: machine id, nickname, record kind,
    // generation, and the record as hex text.
    return "SELECT r.machine_id, m.nickname, " + record_kind_sql(SqlDialect::Postgres) +
           ", r.generation, encode(r.record, 'hex') FROM records r JOIN machines m ON m.machine_id = r.machine_id";
}

// Turns the query's values into text parameters, with numbers written in decimal.
std::vector<std::string> parameters(const std::vector<SqlValue>& values)
{
    std::vector<std::string> out;
    for (const SqlValue& v : values)
        out.push_back(v.is_text ? v.text : std::to_string(v.number));
    return out;
}

std::optional<std::uint32_t> number(const std::string& text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be one unsigned decimal number within the bounds. Empty text, a sign,
    // spaces or trailing characters such as "12x" give no value.
    if (ec != std::errc() || end != text.data() + text.size() || n < low || n > high)
        return std::nullopt;
    return n;
}

// Exactly two hex digits per byte, high digit first: "0aff" gives 0x0a, 0xff. A wrong length or
// any non-hex character fails.
bool read_hex(const std::string& text, std::array<std::uint8_t, LOG_RECORD_SIZE>& out)
{
    if (text.size() != 2 * out.size())
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

// A row as the server sent it: every column checked before it is used.
bool match_of(const std::vector<std::string>& row, CentralMatch& m)
{
    // Kind must lie in 0..255 and generation must be at least 1. The id and name are set only
    // after every check passes.
    if (row.size() != 5)
        return false;
    const auto kind = number(row[2], 0, 255);
    const auto generation = number(row[3], 1, UINT32_MAX);
    if (!kind || !generation || !read_hex(row[4], m.record))
        return false;
    m.machine_id = row[0];
    m.machine_name = row[1];
    m.kind = static_cast<std::uint8_t>(*kind);
    m.generation = *generation;
    return true;
}

// The cursor's rows, a batch at a time, until they end or each says stop.
bool fetch_all(PgConnection& db, const std::function<bool(const CentralMatch&)>& each, std::string& message)
{
    // Reads from the cursor named "found" that search_records declares.
    const std::string fetch = "FETCH " + std::to_string(BATCH) + " FROM found";
    for (;;) {
        PgRows rows;
        if (!db.query(fetch, {}, rows)) {
            message = "searching the central records failed: " + db.error();
            return false;
        }
        for (const auto& row : rows.rows) {
            CentralMatch m;
            if (!match_of(row, m)) {
                message = "the central database returned a damaged record";
                return false;
            }
            // A callback returning false ends the search as a success.
            if (!each(m))
                return true;
        }
        // A short batch means the cursor is used up; a final batch of exactly 500 costs one more
        // FETCH that returns no rows.
        if (rows.rows.size() < static_cast<std::size_t>(BATCH))
            return true;
    }
}

}  // namespace

bool search_records(PgConnection& db, const RecordQuery& query,
                    const std::function<bool(const CentralMatch&)>& each, std::string& message)
{
    const SqlQuery q = record_search_sql(query, SqlDialect::Postgres, select_from());
    PgRows unused;
    // The cursor needs an open transaction. READ ONLY keeps the search from writing.
    bool ok = db.exec("BEGIN READ ONLY") &&
              db.query("DECLARE found NO SCROLL CURSOR FOR " + q.sql, parameters(q.values), unused);
    if (!ok)
        message = "searching the central records failed: " + db.error();
    else
        ok = fetch_all(db, each, message);
    // The rollback ends the transaction, and the cursor with it, whether the search succeeded,
    // failed or was stopped early; it is skipped once the connection is gone.
    if (db.connected())
        db.exec("ROLLBACK");
    return ok;
}

bool intake_serials(PgConnection& db, const IntakeFilter& filter, std::vector<std::string>& serials,
                    std::string& message)
{
    std::string sql = "SELECT DISTINCT serial FROM intake_drives WHERE true";
    std::vector<std::string> params;
    // Each non-empty filter field adds an AND on its key column with the next placeholder, so a
    // lot and an asset tag give "lot_key = $1 AND asset_key = $2". Only the values, passed through
    // intake_key, travel as parameters.
    for (const auto& [column, text] : {std::pair{"customer_key", &filter.customer}, std::pair{"lot_key", &filter.lot},
                                       std::pair{"asset_key", &filter.asset_tag}})
        if (!text->empty()) {
            params.push_back(intake_key(*text));
            sql += std::string(" AND ") + column + " = $" + std::to_string(params.size());
        }
    PgRows rows;
    if (!db.query(sql + " ORDER BY serial", params, rows)) {
        message = "searching the central intake failed: " + db.error();
        return false;
    }
    // The caller's list is replaced only when the query succeeds; on failure it is left as it was.
    serials.clear();
    for (const auto& row : rows.rows)
        serials.push_back(row.at(0));
    return true;
}

}  // namespace kt42r::central
