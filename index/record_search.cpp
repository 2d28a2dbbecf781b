// RecordIndex::search: the query is built from fixed pieces of SQL; every
// value a user typed is a bound parameter. A part of a serial or model of
// three characters or more is looked up in the trigram index as one quoted
// phrase (so FTS operators and quotes in it are plain text); a shorter one
// cannot be, and is compared row by row.
#include "index/record_index.h"
#include "model/record_codec.h"

#include <sqlite3.h>


namespace kt42r::index {

namespace {

// A bound value: a number, or a text when is_text.
struct Value {
    Value(std::int64_t n) : number(n) {}
    Value(std::string t) : is_text(true), text(std::move(t)) {}
    bool is_text = false;
    std::int64_t number = 0;
    std::string text;
};

class QueryText {
public:
    void where(const std::string& condition, std::vector<Value> values)
    {
        sql_ += " AND " + condition;
        for (auto& v : values)
            values_.push_back(std::move(v));
    }
    std::string& sql() { return sql_; }
    void add_value(Value v) { values_.push_back(std::move(v)); }
    void bind(Statement& s) const
    {
        int i = 1;
        for (const Value& v : values_) {
            if (v.is_text)
                s.bind(i++, v.text);
            else
                s.bind(i++, v.number);
        }
    }

private:
    std::string sql_;
    std::vector<Value> values_;
};

// Characters, not bytes: the trigram index counts characters.
std::size_t utf8_characters(const std::string& text)
{
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// An FTS5 string: the whole text as one phrase, its quotes doubled.
std::string fts_phrase(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// columns: "serial", "model" or both ("" for both).
void part_of(QueryText& q, const std::string& text, const std::string& column)
{
    if (utf8_characters(text) >= 3) {
        const std::string match = column.empty() ? fts_phrase(text) : "{" + column + "} : " + fts_phrase(text);
        q.where("r.rid IN (SELECT rowid FROM record_text WHERE record_text MATCH ?)", {match});
        return;
    }
    if (column.empty()) {
        q.where("(instr(lower(r.serial), lower(?)) > 0 OR instr(lower(r.model), lower(?)) > 0)",
                {text, text});
        return;
    }
    q.where("instr(lower(r." + column + "), lower(?)) > 0", {text});
}

void drive_field(QueryText& q, const std::string& typed, const std::string& column, bool exact)
{
    if (typed.empty())
        return;
    // The index keeps drive texts as every output shows them; what was
    // typed is taken as the bytes to find.
    const std::string text = machine_text(typed);
    if (exact)
        q.where("r." + column + " = ? COLLATE NOCASE", {text});
    else
        part_of(q, text, column);
}

QueryText build_query(const IndexQuery& query)
{
    QueryText q;
    q.sql() =
        "SELECT m.machine_id, m.name, r.position, r.record_no, r.kind, r.day, r.time, r.port,"
        " r.job_code, r.job, r.result_code, r.result, r.model, r.serial, r.firmware, r.capacity,"
        " r.capacity_text, r.generation FROM record r JOIN machine m ON m.mid = r.mid WHERE 1";
    drive_field(q, query.serial, "serial", query.exact);
    drive_field(q, query.model, "model", query.exact);
    if (!query.text.empty())
        part_of(q, machine_text(query.text), "");
    if (!query.machine_id.empty())
        q.where("m.machine_id = ?", {query.machine_id});
    if (query.from_day)
        q.where("r.day >= ?", {std::int64_t{query.from_day}});
    if (query.to_day)
        q.where("r.day <= ?", {std::int64_t{query.to_day}});
    if (!query.result.empty())
        // A word with its reason in parentheses counts as the word: FAIL
        // finds FAIL(LowSpeed) too.
        q.where("(r.result = ? OR r.result LIKE ? || '(%')", {query.result, query.result});
    if (!query.job.empty())
        q.where("r.job = ? COLLATE NOCASE", {query.job});
    q.sql() += " ORDER BY r.time DESC, m.machine_id, r.position DESC";
    if (query.limit) {
        q.sql() += " LIMIT ?";
        q.add_value(static_cast<std::int64_t>(query.limit));
    }
    return q;
}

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
    QueryText q = build_query(query);
    Statement s = db_.prepare(q.sql());
    if (s.prepared() != SQLITE_OK) {
        messages_.push_back("The search index " + path_ + " cannot be searched: " +
                            db_.error_text(s.prepared()));
        return false;
    }
    q.bind(s);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        if (!each(match_of(s)))
            return true;
    if (rc != SQLITE_DONE) {
        messages_.push_back("The search index " + path_ + " cannot be searched: " + db_.error_text(rc));
        return false;
    }
    return true;
}

}  // namespace kt42r::index
