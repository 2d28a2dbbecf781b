/*
 * Answers the portal's JSON API, which serves only GET requests. Api::get resolves the bearer
 * token to a Session on the accounts pool and matches the path against a fixed route table. It
 * then hands the handler an ApiCall with the request, that session, the regex captures and both
 * pools. The list handlers share paging, keyset_rows and list_page: each asks for limit + 1 rows
 * in key order. When the extra row arrives, the response carries a cursor naming the last shown
 * row's key, tagged with a salted SHA-256 prefix that is checked when the cursor comes back.
 * Customer sessions see only their own drives and lots through drive_scope, and anything else
 * answers 404.
 */
#include "portal/api.h"

#include "portal/api_tokens.h"
#include "portal/drive_store.h"
#include "portal/lot_store.h"
#include "portal/html.h"
#include "reports/json_export.h"
#include "util/hex.h"
#include "util/sha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

namespace kt42r::portal {

namespace {

using Json = nlohmann::json;
using central::PgRows;

// A cursor longer than this is refused before any decoding, which bounds the hex and JSON work per
// request.
constexpr std::size_t CURSOR_MAX = 2048;
constexpr std::size_t CURSOR_CHECK = 16;  // hex digits of the check sum

std::string text_dump(const Json& j)
{
    // Compact output in which invalid UTF-8 from row text is replaced rather than thrown on, so
    // one bad byte cannot fail a response.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string cursor_check(std::string_view payload)
{
    // A fixed prefix, then SHA-256 cut to 16 hex digits; it makes a cursor that was altered or
    // typed by hand fail decode_cursor.
    const std::string salted = "kt42r-api-cursor\n" + std::string(payload);
    return sha256_hex(reinterpret_cast<const std::uint8_t*>(salted.data()), salted.size()).substr(0, CURSOR_CHECK);
}

bool unhex_text(std::string_view hex, std::string& out)
{
    // An odd length cannot form whole bytes, so "4a6" is refused. Each pair makes one byte, high
    // digit first: "4a" is 4*16+10 = 74.
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

ApiResponse answer(int status, const Json& body)
{
    return {status, text_dump(body)};
}

ApiResponse api_error(int status, const std::string& message)
{
    // Every error body has the form {"error":{"status":N,"message":text}}, repeating the HTTP
    // status.
    return answer(status, Json{{"error", {{"status", status}, {"message", message}}}});
}

ApiResponse unavailable()
{
    return api_error(503, "The central database does not answer. Try again.");
}

// What one call knows: who asks, the request, the parts of its path.
struct ApiCall {
    // These references point into Api::get's locals, so an ApiCall is valid only while its handler
    // runs.
    const ApiRequest& req;
    const Session& who;
    std::vector<std::string> parts;
    PgPool& pages;
    PgPool& accounts;
};

// The limit and the cursor's key of a list call; false with the answer.
bool paging(const ApiCall& call, std::string_view list, std::size_t key_size, int& limit,
            std::vector<std::string>& key, ApiResponse& refusal)
{
    // An absent limit means API_PAGE_DEFAULT. A given one must parse and lie from 1 to
    // API_PAGE_MAX, so "0" and "abc" both answer 400.
    const std::string given = call.req.param("limit");
    std::uint32_t n = API_PAGE_DEFAULT;
    if (!given.empty() && (!parse_u32(given, n) || n < 1 || n > API_PAGE_MAX)) {
        refusal = api_error(400, "limit is a number from 1 to " + std::to_string(API_PAGE_MAX) + ".");
        return false;
    }
    limit = static_cast<int>(n);
    const std::string cursor = call.req.param("cursor");
    key.clear();
    // The cursor must name this list and carry exactly key_size parts, so a cursor from the drives
    // list is refused by lots.
    if (!cursor.empty() && (!decode_cursor(cursor, list, key) || key.size() != key_size)) {
        refusal = api_error(400, "The cursor is not one this list gave.");
        return false;
    }
    return true;
}

// A page of rows: at most limit of them, and the cursor of the next page
// when one more row was there.
template <typename Row, typename ItemOf, typename KeyOf>
ApiResponse list_page(const std::vector<Row>& rows, int limit, std::string_view list, ItemOf item_of, KeyOf key_of)
{
    Json items = Json::array();
    // rows holds up to limit + 1 entries. With limit 2 and 3 rows, two are shown and the cursor
    // holds the second row's key, so the next page starts after it.
    const std::size_t shown = std::min(rows.size(), static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < shown; ++i)
        items.push_back(item_of(rows[i]));
    Json next = nullptr;
    if (rows.size() > shown)
        next = encode_cursor(list, key_of(rows[shown - 1]));
    return answer(200, Json{{"items", std::move(items)}, {"next_cursor", std::move(next)}});
}

// Rows of a keyset query on the pages' role: "WHERE" plus the key
// condition when a cursor is given, the order, limit + 1 rows.
bool keyset_rows(const ApiCall& call, std::string sql, std::vector<std::string> params, const char* key_column,
                 const std::vector<std::string>& key, int limit, PgRows& rows)
{
    // A first page adds no condition. The key takes the next placeholder number; it is joined with
    // WHERE when there were no parameters before it and with AND otherwise. A caller that passes
    // parameters must therefore already have written its own WHERE.
    if (!key.empty()) {
        params.push_back(key[0]);
        sql += std::string(params.size() == 1 ? " WHERE " : " AND ") + key_column + " > $" +
               std::to_string(params.size());
    }
    // One row more than limit, so list_page can tell whether a next page exists.
    sql += std::string(" ORDER BY ") + key_column + " LIMIT " + std::to_string(limit + 1);
    // A pooled connection that could not be had tests false and is answered like a failed query.
    PooledConnection db(call.pages);
    return db && (*db).query(sql, params, rows);
}

using Row = std::vector<std::string>;

// A list of the fleet, paged on its first column, which is its key.
ApiResponse fleet_list(const ApiCall& call, std::string_view list, const std::string& sql,
                       const std::vector<std::string>& params, const char* key_column, Json (*item_of)(const Row&))
{
    // Customer roles are refused here, before any parameter is read.
    if (!sees_all_drives(call.who.role))
        return api_error(403, "This account's role does not see the fleet's stations and machines.");
    int limit = 0;
    std::vector<std::string> key;
    ApiResponse refusal;
    PgRows rows;
    if (!paging(call, list, 1, limit, key, refusal))
        return refusal;
    if (!keyset_rows(call, sql, params, key_column, key, limit, rows))
        return unavailable();
    // The fleet cursor is the first column alone, which matches the key_size of 1 given to paging.
    return list_page(rows.rows, limit, list, item_of, [](const Row& r) { return Row{r[0]}; });
}

Json station_item(const Row& r)
{
    // Positions follow the SELECT in get_stations: name, first_seen, last_seen.
    return Json{{"name", r[0]}, {"first_seen", r[1]}, {"last_seen", r[2]}};
}

Json machine_item(const Row& r)
{
    return Json{{"machine_id", r[0]}, {"kind", r[1]},    {"model", r[2]},    {"firmware", r[3]},
                {"nickname", r[4]},   {"station", r[5]}, {"last_seen", r[6]}};
}

ApiResponse get_stations(const ApiCall& call)
{
    return fleet_list(call, "stations",
                      "SELECT name, " + central::utc_iso_column("first_seen") + ", " +
                          central::utc_iso_column("last_seen") + " FROM stations",
                      {}, "name", station_item);
}

ApiResponse get_machines(const ApiCall& call)
{
    std::string sql = "SELECT machine_id, kind, model, firmware, nickname, station, " +
                      central::utc_iso_column("last_seen") + " FROM machines";
    std::vector<std::string> params;
    // The station filter takes $1; keyset_rows then sees a parameter and joins the cursor
    // condition with AND.
    if (const std::string station = call.req.param("station"); !station.empty()) {
        sql += " WHERE station = $1";
        params.push_back(station);
    }
    return fleet_list(call, "machines", sql, params, "machine_id", machine_item);
}

std::string record_path(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no)
{
    // The number in the path is record_no + 1, widened to 64 bits so the largest record_no cannot
    // wrap to 0; get_record subtracts the one again. Record 0 of generation 3 becomes .../3/1.
    return "/api/v1/records/" + url_encode(machine_id) + "/" + std::to_string(generation) + "/" +
           std::to_string(std::uint64_t{record_no} + 1);
}

Json drive_item(const DriveRecord& r)
{
    const RecordSummary& s = r.summary;
    return Json{{"machine_id", r.machine_id},
                {"generation", r.generation},
                {"record_number", std::uint64_t{r.record_no} + 1},
                {"station", r.station},
                {"received_at", r.received_at},
                {"started", summary_time_text(s)},
                {"job", s.job},
                {"port", s.port},
                {"result", s.result},
                {"passed", s.passed},
                {"model", s.model},
                {"serial", s.serial},
                {"firmware", s.firmware},
                {"capacity", s.capacity_text},
                {"record", record_path(r.machine_id, r.generation, r.record_no)}};
}

bool drive_key(const std::vector<std::string>& key, DriveKey& out)
{
    // Called only with a three-part key, which paging ensures for drives; false when either number
    // does not parse as 32 bits.
    out.machine_id = key[0];
    return parse_u32(key[1], out.generation) && parse_u32(key[2], out.record_no);
}

ApiResponse get_drives(const ApiCall& call)
{
    int limit = 0;
    std::vector<std::string> key;
    ApiResponse refusal;
    DriveFilter filter;
    std::string error;
    DriveKey after;
    if (!paging(call, "drives", 3, limit, key, refusal))
        return refusal;
    if (!parse_drive_filter(call.req.param, filter, error))
        return api_error(400, error);
    if (!key.empty() && !drive_key(key, after))
        return api_error(400, "The cursor is not one this list gave.");
    std::vector<DriveRecord> rows;
    // Set after parsing, so no request parameter can widen a customer's scope.
    filter.scope = drive_scope(call.who);
    PooledConnection db(call.pages);
    // after is passed only with a cursor, whose parts are machine_id, generation and record_no, in
    // the order the key lambda below writes them.
    if (!db || !DriveReader(*db).page(filter, key.empty() ? nullptr : &after, limit + 1, rows))
        return unavailable();
    return list_page(rows, limit, "drives", drive_item, [](const DriveRecord& r) {
        return std::vector<std::string>{r.machine_id, std::to_string(r.generation), std::to_string(r.record_no)};
    });
}

ApiResponse get_record(const ApiCall& call)
{
    std::uint32_t generation = 0, number = 0;
    DriveRecord r;
    bool found = false;
    // Both numbers must be positive and fit 32 bits; a 0 in either, or a number too large, answers
    // 404 without a query.
    const bool named = parse_u32(call.parts[1], generation) && generation > 0 && parse_u32(call.parts[2], number) &&
                       number > 0;
    // Another customer's drive is "not found", never "forbidden".
    if (named) {
        PooledConnection db(call.pages);
        // number - 1 undoes the + 1 of record_path, and the scope makes another customer's drive
        // come back as not found.
        if (!db || !DriveReader(*db).fetch(call.parts[0], generation, number - 1, r, found, drive_scope(call.who)))
            return unavailable();
    }
    if (!found)
        return api_error(404, "No such drive record.");
    // Each record read is audited under the token's account before it is sent; if the audit cannot
    // be written, the record is withheld with 503.
    PooledConnection db(call.accounts);
    const std::string name = r.machine_id + "-" + std::to_string(generation) + "-" + std::to_string(number);
    if (!db || !AccountStore(*db).audit(call.who.account, call.req.address, "api_record", name))
        return unavailable();
    // The body is the stored record's own JSON text, not built from the fields of drive_item.
    return {200, json_stored_record_text(r.layout, r.stored.data(), r.generation)};
}

std::string lot_path(const std::string& lot)
{
    return "/api/v1/lots/" + url_encode(lot);
}

Json lot_item(const LotRow& l)
{
    return Json{{"lot", l.lot}, {"customers", l.customers}, {"drives", l.drives}, {"page", lot_link(l.lot)},
                {"details", lot_path(l.lot)}};
}

// The lots of the account's customers (every lot for the other roles),
// by their key.
ApiResponse get_lots(const ApiCall& call)
{
    int limit = 0;
    std::vector<std::string> key;
    ApiResponse refusal;
    if (!paging(call, "lots", 1, limit, key, refusal))
        return refusal;
    std::vector<LotRow> rows;
    PooledConnection db(call.pages);
    // Lots are paged on lot_key, which the cursor carries, while items show lot; an empty key asks
    // for the first page.
    if (!db || !LotReader(*db).list(drive_scope(call.who), key.empty() ? "" : key[0], limit + 1, rows))
        return unavailable();
    return list_page(rows, limit, "lots", lot_item, [](const LotRow& l) { return std::vector<std::string>{l.lot_key}; });
}

Json check_item(const DriveIntakeRow& d)
{
    // A drive with no check yet gives JSON null.
    if (!d.check)
        return nullptr;
    const SampleVerification& v = *d.check;
    return Json{{"result", v.result},  {"verifier", v.verifier}, {"method", v.method},
                {"checked", v.when},   {"recorded", d.recorded}, {"note", d.note}};
}

// One lot as its page shows it: figures, the sample and each sampled
// drive's latest check, the station's or the portal's.
Json lot_json(const LotView& lot)
{
    Json sample = Json::array();
    for (const std::string& serial : lot.sample) {
        const LotDrive* d = lot.drive(serial);
        // A sampled serial with no matching drive in the view gets a null check.
        sample.push_back(Json{{"serial", serial}, {"check", d ? check_item(d->intake) : Json(nullptr)}});
    }
    const LotStatus& f = lot.figures;
    return Json{{"lot", lot.lot},   {"customers", lot.customers}, {"drives", f.drives},
                {"pass", f.pass},   {"fail", f.fail},             {"not_erased", f.not_erased},
                {"seed", lot.seed}, {"sample", std::move(sample)}, {"page", lot_link(lot.lot)}};
}

// Another customer's lot is "not found", like one that does not exist.
ApiResponse get_lot(const ApiCall& call)
{
    const std::string& name = call.parts[0];
    LotView lot;
    bool found = false;
    // A name longer than LOT_NAME_MAX is not looked up and answers 404, like an unknown lot.
    if (name.size() <= LOT_NAME_MAX) {
        PooledConnection db(call.pages);
        if (!db || !LotReader(*db).read(name, drive_scope(call.who), lot, found))
            return unavailable();
    }
    if (!found)
        return api_error(404, "No such lot.");
    return answer(200, lot_json(lot));
}

struct Route {
    const char* path;
    // std::regex_match must match the whole path, so the /api/v1/lots pattern never matches
    // /api/v1/lots/x.
    std::regex pattern;
    ApiResponse (*handler)(const ApiCall&);
};

const std::vector<Route>& routes()
{
    // Built once, on the first call, as a static local, which C++ initialises only once even
    // across threads. The greedy (.+) gives the Machine ID every slash before the last two numeric
    // segments: a/b/3/1 reads machine "a/b", generation 3, number 1.
    static const std::vector<Route> table = {
        {"/api/v1/stations", std::regex("/api/v1/stations"), get_stations},
        {"/api/v1/machines", std::regex("/api/v1/machines"), get_machines},
        {"/api/v1/drives", std::regex("/api/v1/drives"), get_drives},
        {"/api/v1/lots", std::regex("/api/v1/lots"), get_lots},
        {"/api/v1/lots/{lot}", std::regex("/api/v1/lots/(.+)"), get_lot},
        // A Machine ID may hold '/': the numbers are read from the end.
        {"/api/v1/records/{machine}/{generation}/{number}", std::regex("/api/v1/records/(.+)/([0-9]{1,10})/([0-9]{1,10})"),
         get_record},
    };
    return table;
}

}  // namespace

std::string encode_cursor(std::string_view list, const std::vector<std::string>& key)
{
    // The payload is a JSON array of the list's name and then the key, as in ["lots","k"]. It
    // travels as the hex of that text, a dot, and cursor_check of the text.
    Json payload = Json::array({std::string(list)});
    for (const std::string& k : key)
        payload.push_back(k);
    const std::string text = text_dump(payload);
    return hex_text(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) + "." + cursor_check(text);
}

bool decode_cursor(std::string_view cursor, std::string_view list, std::vector<std::string>& key)
{
    const std::size_t dot = cursor.find('.');
    std::string text;
    // find takes the first dot; since hex has no dots, any later dot stays in the check part and
    // fails the comparison. The check covers the decoded text, so changing any hex digit fails it.
    if (cursor.size() > CURSOR_MAX || dot == std::string_view::npos || !unhex_text(cursor.substr(0, dot), text) ||
        cursor.substr(dot + 1) != cursor_check(text))
        return false;
    // Parsing without exceptions gives a discarded value on bad JSON, which is not an array and so
    // is refused.
    const Json payload = Json::parse(text, nullptr, false);
    if (!payload.is_array() || payload.empty() || payload[0] != std::string(list))
        return false;
    key.clear();
    for (std::size_t i = 1; i < payload.size(); ++i) {
        // Every key part must be a string, as encode_cursor writes them.
        if (!payload[i].is_string())
            return false;
        key.push_back(payload[i].get<std::string>());
    }
    return true;
}

std::vector<std::string> api_paths()
{
    std::vector<std::string> out;
    for (const Route& r : routes())
        out.push_back(r.path);
    return out;
}

ApiResponse Api::method_not_allowed()
{
    return api_error(405, "The API only answers GET.");
}

ApiResponse Api::get(const ApiRequest& req)
{
    Session who;
    bool known = false;
    {
        PooledConnection db(accounts_);
        // The token is checked before routing, so an unknown path with a bad token answers 401,
        // not 404. A database failure here is 503, kept apart from an unknown token.
        if (!db || !TokenStore(*db).holder(req.authorization, who, known))
            return unavailable();
    }
    if (!known)
        return api_error(401, "A valid bearer token is needed (Authorization: Bearer TOKEN).");
    for (const Route& route : routes()) {
        std::smatch m;
        // The first route whose pattern matches the whole path handles the call, and its captures
        // become parts in order.
        if (!std::regex_match(req.path, m, route.pattern))
            continue;
        ApiCall call{req, who, {}, pages_, accounts_};
        for (std::size_t i = 1; i < m.size(); ++i)
            call.parts.push_back(m[i].str());
        return route.handler(call);
    }
    return api_error(404, "No such API path.");
}

}  // namespace kt42r::portal
