#include "query/record_query.h"

#include "model/record_codec.h"
#include "model/machine_info.h"
#include "model/machine_kind.h"

#include <string_view>

namespace kt42r {

namespace {

enum class Field { Serial, Model, MachineId, Day, Job, Kind, ResultCode };

enum class Compare {
    Contains,  // a part of the text, ASCII letter case ignored
    SameText,  // the whole text, ASCII letter case ignored
    Equal,
    AtLeast,
    AtMost,
};

struct Test {
    Field field;
    Compare compare;
    SqlValue value;
};
using Term = std::vector<Test>;  // every test holds
struct Filter {
    std::vector<Term> any;  // one term holds; none at all: nothing matches
};

// Where each store keeps a field. Drive texts are in machine_text form in
// both; a Machine ID is kept as the machine sent it in the index and in
// machine_text form in central (postgres_shown), and a typed one is
// compared in the store's form.
struct Column {
    Field field;
    const char* sqlite;
    const char* postgres;
    bool postgres_shown = false;
    const char* fts = nullptr;  // the index's trigram column
};

// Central keeps a machine's kind in its MachineInfo bytes (get_byte counts
// from 0).
static_assert(MachineInfo::DEVICE_TYPE == 1);
const Column COLUMNS[] = {
    {Field::Serial, "r.serial", "r.drive_serial", false, "serial"},
    {Field::Model, "r.model", "r.drive_model", false, "model"},
    {Field::MachineId, "m.machine_id", "r.machine_id", true},
    // A record without a readable date has no day (0 in the index, no
    // start in central): it is in no range.
    {Field::Day, "NULLIF(r.day, 0)", "CAST(to_char(r.started_at, 'YYYYMMDD') AS integer)"},
    {Field::Job, "r.job", "r.job"},
    {Field::Kind, "r.kind", "get_byte(m.info, 1)"},
    {Field::ResultCode, "r.result_code", "r.result"},
};

const Column& column(Field f)
{
    for (const Column& c : COLUMNS)
        if (c.field == f)
            return c;
    return COLUMNS[0];  // not reached: every field has a row
}

// ---- What a query asks, as filters ------------------------------------

Filter one_test(Field field, Compare compare, SqlValue value)
{
    return {{{{field, compare, std::move(value)}}}};
}

// A drive text: typed bytes are looked for in the form both stores keep.
void drive_text(std::vector<Filter>& out, const std::string& typed, std::vector<Field> fields, bool exact)
{
    if (typed.empty())
        return;
    const std::string text = machine_text(typed);
    Filter f;
    for (Field field : fields)
        f.any.push_back({{field, exact ? Compare::SameText : Compare::Contains, text}});
    out.push_back(std::move(f));
}

// Only records of a kind with a record layout are searched.
Filter kinds_with_records()
{
    Filter f;
    for (const MachineKindEntry& e : MACHINE_KINDS)
        if (e.traits.records != RecordLayout::None)
            f.any.push_back({{Field::Kind, Compare::Equal, std::int64_t{device_type_byte(e.kind)}}});
    return f;
}

// A word with its reason in parentheses counts as the word: FAIL finds
// FAIL(LowSpeed) too.
bool names_word(std::string_view shown, const std::string& word)
{
    return shown == word || (shown.size() > word.size() && shown.substr(0, word.size()) == word &&
                             shown[word.size()] == '(');
}

// The records whose result word is word: per kind, each run of result codes
// that the codec's table gives that word.
Filter result_filter(const std::string& word)
{
    Filter f;
    for (const MachineKindEntry& e : MACHINE_KINDS) {
        const std::int64_t kind = device_type_byte(e.kind);
        int first = -1;
        for (int code = 0; code <= 256; ++code) {
            const bool hit = code < 256 && names_word(result_word(e.traits.records, static_cast<std::uint8_t>(code)), word);
            if (hit && first < 0)
                first = code;
            if (!hit && first >= 0) {
                f.any.push_back({{Field::Kind, Compare::Equal, kind},
                                 {Field::ResultCode, Compare::AtLeast, std::int64_t{first}},
                                 {Field::ResultCode, Compare::AtMost, std::int64_t{code - 1}}});
                first = -1;
            }
        }
    }
    return f;
}

std::vector<Filter> record_filters(const RecordQuery& q)
{
    std::vector<Filter> out{kinds_with_records()};
    drive_text(out, q.serial, {Field::Serial}, q.exact);
    drive_text(out, q.model, {Field::Model}, q.exact);
    drive_text(out, q.text, {Field::Serial, Field::Model}, false);
    if (!q.machine_id.empty())
        out.push_back(one_test(Field::MachineId, Compare::Equal, q.machine_id));
    if (q.from_day)
        out.push_back(one_test(Field::Day, Compare::AtLeast, std::int64_t{q.from_day}));
    if (q.to_day)
        out.push_back(one_test(Field::Day, Compare::AtMost, std::int64_t{q.to_day}));
    if (!q.result.empty())
        out.push_back(result_filter(q.result));
    if (!q.job.empty())
        out.push_back(one_test(Field::Job, Compare::SameText, q.job));
    return out;
}

// ---- Filters as SQL ---------------------------------------------------

class Writer {
public:
    Writer(SqlDialect dialect, std::string select_from) : dialect_(dialect) { q_.sql = std::move(select_from); }

    void filter(const Filter& f)
    {
        if (dialect_ == SqlDialect::Sqlite)
            trigram_lookup(f);
        q_.sql += " AND (";
        for (std::size_t i = 0; i < f.any.size(); ++i) {
            q_.sql += i ? " OR " : "";
            term(f.any[i]);
        }
        q_.sql += f.any.empty() ? "1 = 0)" : ")";
    }
    void order_and_limit(std::size_t limit)
    {
        q_.sql += dialect_ == SqlDialect::Sqlite
                      ? " ORDER BY r.time DESC, m.machine_id, r.position DESC"
                      : " ORDER BY r.started_at DESC NULLS LAST, r.machine_id COLLATE \"C\","
                        " r.generation DESC, r.record_no DESC";
        if (limit)
            q_.sql += " LIMIT " + parameter(static_cast<std::int64_t>(limit));
    }
    // The field's text is one of texts, whole, letter case ignored: one
    // IN list (a chain of ORs would grow past SQLite's expression depth).
    void one_of(Field field, const std::vector<std::string>& texts)
    {
        if (texts.empty()) {
            q_.sql += " AND (1 = 0)";
            return;
        }
        const bool pg = dialect_ == SqlDialect::Postgres;
        const Column& c = column(field);
        q_.sql += pg ? " AND (" + folded(c.postgres) + " IN (" : std::string(" AND (") + c.sqlite + " COLLATE NOCASE IN (";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string v = parameter(machine_text(texts[i]));
            q_.sql += (i ? ", " : "") + (pg ? folded(v) : v);
        }
        q_.sql += "))";
    }
    SqlQuery take() { return std::move(q_); }

private:
    void term(const Term& t)
    {
        q_.sql += "(";
        for (std::size_t i = 0; i < t.size(); ++i) {
            q_.sql += i ? " AND " : "";
            test(t[i]);
        }
        q_.sql += ")";
    }
    void test(const Test& t)
    {
        const Column& c = column(t.field);
        const bool pg = dialect_ == SqlDialect::Postgres;
        const std::string col = pg ? c.postgres : c.sqlite;
        SqlValue value = t.value;
        if (pg && c.postgres_shown && value.is_text)
            value.text = machine_text(value.text);
        const std::string v = parameter(std::move(value));
        q_.sql += comparison(t.compare, col, v);
    }
    std::string comparison(Compare how, const std::string& c, const std::string& v) const
    {
        const bool pg = dialect_ == SqlDialect::Postgres;
        switch (how) {
        case Compare::Contains:
            return pg ? "strpos(" + folded(c) + ", " + folded(v) + ") > 0"
                      : "instr(lower(" + c + "), lower(" + v + ")) > 0";
        case Compare::SameText:
            return pg ? folded(c) + " = " + folded(v) : c + " = " + v + " COLLATE NOCASE";
        case Compare::Equal:
            return c + " = " + v;
        case Compare::AtLeast:
            return c + " >= " + v;
        case Compare::AtMost:
            return c + " <= " + v;
        }
        return "1 = 0";
    }
    // PostgreSQL's lower() folds only the ASCII letters under "C", as
    // SQLite's does.
    static std::string folded(const std::string& expression)
    {
        return "lower(" + expression + " COLLATE \"C\")";
    }
    std::string parameter(SqlValue value)
    {
        const bool text = value.is_text;
        q_.values.push_back(std::move(value));
        if (dialect_ == SqlDialect::Sqlite)
            return "?";
        return "$" + std::to_string(q_.values.size()) + (text ? "::text" : "::bigint");
    }
    void trigram_lookup(const Filter& f);

    SqlDialect dialect_;
    SqlQuery q_;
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

// The index's trigram table narrows a search for a part of three
// characters or more to the rows that may hold it (its case folding is
// wider than ASCII, so it finds a superset); the filter itself still
// decides. A shorter part cannot be looked up and is compared row by row.
void Writer::trigram_lookup(const Filter& f)
{
    std::string columns;
    const std::string* text = nullptr;
    for (const Term& t : f.any) {
        if (t.size() != 1 || t[0].compare != Compare::Contains || !column(t[0].field).fts)
            return;
        text = &t[0].value.text;
        columns += (columns.empty() ? "" : " ") + std::string(column(t[0].field).fts);
    }
    if (!text || utf8_characters(*text) < 3)
        return;
    q_.sql += " AND r.rid IN (SELECT rowid FROM record_text WHERE record_text MATCH " +
              parameter("{" + columns + "} : " + fts_phrase(*text)) + ")";
}

}  // namespace

std::string record_kind_sql(SqlDialect dialect)
{
    const Column& c = column(Field::Kind);
    return dialect == SqlDialect::Postgres ? c.postgres : c.sqlite;
}

SqlQuery record_search_sql(const RecordQuery& query, SqlDialect dialect, const std::string& select_from)
{
    Writer w(dialect, select_from + " WHERE 1 = 1");
    for (const Filter& f : record_filters(query))
        w.filter(f);
    if (query.serial_in)
        w.one_of(Field::Serial, *query.serial_in);
    w.order_and_limit(query.limit);
    return w.take();
}

}  // namespace kt42r
