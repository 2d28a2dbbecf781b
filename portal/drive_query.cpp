/*
 * Turns the drive search's form into checked fields, and the fields into parameterised SQL over
 * central's records left-joined to machines. Every query starts from DRIVE_SELECT, whose text ends
 * in WHERE. Each condition pushes its value onto params and names it $n, where n is the params
 * count right after the push, so placeholders follow push order. Intake keys and a caller's scope
 * become EXISTS look-ups in intake_drives, keyed on the lower-cased serial.
 */
#include "portal/drive_query.h"

#include "central/intake_sync.h"
#include "central/pg_connection.h"
#include "central/record_row.h"
#include "intake/intake_store.h"

#include <charconv>
#include <cctype>

namespace kt42r::portal {

namespace {

// The message in parse_drive_filter spells out 200, so the two must change together.
constexpr std::size_t FIELD_MAX = 200;

std::string trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

bool parse_day(const std::string& text, std::string& error, const char* what)
{
    int y = 0, m = 0, d = 0;
    // The size test guards the indexing that follows, and each from_chars must consume its whole
    // group, so any stray character fails the shape.
    const bool shape = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                       std::from_chars(text.data(), text.data() + 4, y).ptr == text.data() + 4 &&
                       std::from_chars(text.data() + 5, text.data() + 7, m).ptr == text.data() + 7 &&
                       std::from_chars(text.data() + 8, text.data() + 10, d).ptr == text.data() + 10;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // m is range-checked before days[m - 1] is read. February outside a leap year is capped at 28,
    // and the table's 29 serves leap years, where a year divisible by 100 counts only if divisible
    // by 400.
    if (shape && y >= 2000 && y <= 2255 && m >= 1 && m <= 12 && d >= 1 &&
        d <= (m == 2 && !leap ? 28 : days[m - 1]))
        return true;
    error = std::string("The ") + what + " date is not a date (YYYY-MM-DD).";
    return false;
}

bool parse_u32(std::string_view s, std::uint32_t& v)
{
    // from_chars takes every digit of a number too large, and says so only
    // in its error code.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool DriveFilter::empty() const
{
    // scope does not count, so a customer account that fills no field is still empty.
    return serial.empty() && model.empty() && station.empty() && machine.empty() && from.empty() &&
           to.empty() && result == ResultFilter::Any && customer.empty() && lot.empty() && asset.empty();
}

bool parse_drive_filter(const std::function<std::string(const char*)>& field, DriveFilter& out,
                        std::string& error)
{
    // texts and names are parallel arrays: each name is the form field for the text at the same
    // index.
    std::string* texts[] = {&out.serial, &out.model, &out.station, &out.machine, &out.from,
                            &out.to,     &out.customer, &out.lot,   &out.asset};
    const char* names[] = {"serial", "model", "station", "machine", "from", "to", "customer", "lot", "asset"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        *texts[i] = trimmed(field(names[i]));
        if (texts[i]->size() > FIELD_MAX) {
            error = std::string("The ") + names[i] + " field is longer than 200 characters.";
            return false;
        }
    }
    if ((!out.from.empty() && !parse_day(out.from, error, "from")) ||
        (!out.to.empty() && !parse_day(out.to, error, "to")))
        return false;
    // The result is not trimmed and must be exactly "", "any", "pass" or "fail".
    const std::string result = field("result");
    if (result.empty() || result == "any")
        out.result = ResultFilter::Any;
    else if (result == "pass")
        out.result = ResultFilter::Pass;
    else if (result == "fail")
        out.result = ResultFilter::Fail;
    else {
        error = "The result is any, pass or fail.";
        return false;
    }
    return true;
}

std::string like_prefix(std::string_view text)
{
    // Backslash is PostgreSQL's default LIKE escape, so "A_1" becomes "A\_1%" and matches a
    // literal underscore rather than any character.
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out + '%';
}

namespace {

// The columns drive_from_row reads, of records r and their machines m.
constexpr const char* DRIVE_SELECT =
    "SELECT r.machine_id, r.generation, r.record_no, r.station, date_trunc('second', r.received_at)::text, "
    "encode(r.record, 'hex'), coalesce(m.kind, '') "
    "FROM records r LEFT JOIN machines m ON m.machine_id = r.machine_id WHERE ";

}  // namespace

SqlQuery drive_serials_query(const std::vector<std::string>& serials)
{
    std::vector<std::string> folded;
    for (const std::string& s : serials)
        folded.push_back(central::record_serial(s));
    // Serials are folded by record_serial to match lower(drive_serial COLLATE "C"), the expression
    // the intake look-ups also use. All serials travel as one text[] parameter, and an empty list
    // matches no record.
    return {std::string(DRIVE_SELECT) + "lower(r.drive_serial COLLATE \"C\") = ANY ($1::text[])",
            {central::text_array(folded)}};
}

std::string in_scope_sql(std::size_t n)
{
    // The caller pushes the customers' array first and passes its parameter number as n.
    return "EXISTS (SELECT 1 FROM intake_drives i WHERE i.record_serial = lower(r.drive_serial COLLATE \"C\") "
           "AND i.customer_key = ANY ($" + std::to_string(n) + "::text[]))";
}

namespace {

void add_scope(SqlQuery& q, const std::optional<std::vector<std::string>>& scope)
{
    // No scope adds nothing. An empty scope still adds the condition, and ANY over an empty array
    // is false, so it matches no drive.
    if (!scope)
        return;
    q.params.push_back(central::text_array(*scope));
    q.sql += " AND " + in_scope_sql(q.params.size());
}

}  // namespace

SqlQuery drive_record_query(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no,
                            const std::optional<std::vector<std::string>>& scope)
{
    // generation and record_no go as decimal text for the server to cast; a scope becomes $4.
    SqlQuery q{std::string(DRIVE_SELECT) + "r.machine_id = $1 AND r.generation = $2 AND r.record_no = $3",
               {machine_id, std::to_string(generation), std::to_string(record_no)}};
    add_scope(q, scope);
    return q;
}

namespace {

// The intake's part of the filter: one look-up of the drive's intake rows.
void add_intake_conditions(SqlQuery& q, const DriveFilter& f)
{
    std::string c;
    // All given keys share one EXISTS, so customer, lot and asset must match on the same intake
    // row.
    for (const auto& [column, text] : {std::pair{"customer_key", &f.customer}, std::pair{"lot_key", &f.lot},
                                       std::pair{"asset_key", &f.asset}})
        if (!text->empty()) {
            q.params.push_back(intake_key(*text));
            c += std::string(" AND i.") + column + " = $" + std::to_string(q.params.size());
        }
    if (!c.empty())
        q.sql += " AND EXISTS (SELECT 1 FROM intake_drives i WHERE i.record_serial = lower(r.drive_serial COLLATE "
                 "\"C\")" + c + ")";
}

// The filter's conditions behind q.sql, each value a parameter.
void add_conditions(SqlQuery& q, const DriveFilter& f)
{
    // condition must hold exactly one ?, which is replaced by the number of the value just pushed.
    auto add = [&](const char* condition, std::string value) {
        q.params.push_back(std::move(value));
        std::string c = condition;
        c.replace(c.find('?'), 1, "$" + std::to_string(q.params.size()));
        q.sql += " AND " + c;
    };
    if (!f.serial.empty())
        add("r.drive_serial LIKE ?", like_prefix(f.serial));
    if (!f.model.empty())
        add("r.drive_model LIKE ?", like_prefix(f.model));
    if (!f.station.empty())
        add("r.station = ?", f.station);
    if (!f.machine.empty())
        add("r.machine_id = ?", f.machine);
    if (!f.from.empty())
        add("r.started_at >= ?::date", f.from);
    // Comparing below the next day takes in the whole until day.
    if (!f.to.empty())
        add("r.started_at < ?::date + 1", f.to);
    if (f.result == ResultFilter::Pass)
        q.sql += " AND " + central::result_passes_sql("r.result");
    else if (f.result == ResultFilter::Fail)
        q.sql += " AND " + central::result_passes_sql("r.result", false);
    add_intake_conditions(q, f);
    add_scope(q, f.scope);
}

}  // namespace

SqlQuery drive_search_query(const DriveFilter& f, int limit)
{
    SqlQuery q{std::string(DRIVE_SELECT) + "true", {}};
    add_conditions(q, f);
    // Undated records come last, and the key columns break ties so equal start times keep a fixed
    // order.
    q.sql += " ORDER BY r.started_at DESC NULLS LAST, r.machine_id, r.generation, r.record_no LIMIT " +
             std::to_string(limit);
    return q;
}

SqlQuery drive_page_query(const DriveFilter& f, const DriveKey* after, int limit)
{
    SqlQuery q{std::string(DRIVE_SELECT) + "true", {}};
    add_conditions(q, f);
    if (after) {
        const std::size_t n = q.params.size();
        q.params.insert(q.params.end(), {after->machine_id, std::to_string(after->generation),
                                         std::to_string(after->record_no)});
        // The row comparison matches the ORDER BY on the same three columns, so a page starts
        // right after the last key shown. The casts make the text parameters compare as numbers.
        q.sql += " AND (r.machine_id, r.generation, r.record_no) > ($" + std::to_string(n + 1) + ", $" +
                 std::to_string(n + 2) + "::integer, $" + std::to_string(n + 3) + "::bigint)";
    }
    q.sql += " ORDER BY r.machine_id, r.generation, r.record_no LIMIT " + std::to_string(limit);
    return q;
}

}  // namespace kt42r::portal
