// The JSON API against a PostgreSQL server of the test's own: paging that
// shows every record once, tokens and roles, and the API description
// checked against the paths the API serves.
#include "central/intake_sync.h"
#include "portal/api.h"
#include "portal/api_tokens.h"
#include "reports/json_export.h"
#include "tests/portal/portal_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace kt42r::portal {
namespace {

using Json = nlohmann::json;
using Query = std::map<std::string, std::string>;

// Every account the fixture creates gets this one password; the tests only hand it to
// AccountStore::add and never log in with it.
constexpr const char* PASSWORD = "correct horse battery";

class PortalApi : public test::CentralDbTest {
protected:
    void SetUp() override
    {
        CentralDbTest::SetUp();
        // When the base fixture skips the test (no server), nothing below may run, since every
        // step needs the database.
        if (IsSkipped())
            return;
        // Two pools to the same server: get() passes the first to Api as its first argument and
        // the second as its second.
        pages_ = std::make_unique<PgPool>(url_);
        accounts_ = std::make_unique<PgPool>(url_);
        // Two stations, three machines; QD01 holds records 1 to 30.
        store("bench 1", "QD01", 0, 30);
        // After these three calls the stored drive records are 30 + 5 + 4 = 39, the base that the
        // counts in PagesShowEveryRecordOnce add to.
        store("bench 1", "QD02", 0, 5);
        // The '/' inside this Machine ID lets a later record path check that the ID is split out
        // correctly.
        store("bench 2", "QD03/B", 0, 4);
        // One lot for the lot's own call.
        StationIntake intake;
        intake.store.drives = {{"QD-7", "Acme", "LOT-A", "A-7", MediaType::Hdd, "Resale"}};
        central::IntakeCounts counts;
        std::string message;
        // ASSERT ends SetUp if the intake cannot be stored, so no test runs on a half-filled
        // database.
        ASSERT_TRUE(central::store_intake(db_, "bench 1", intake, counts, message)) << message;
        // The manager token is made last, once all the data it will read is in place.
        manager_ = token("meg", Role::Manager);
    }

    std::string token(const std::string& name, Role role, const std::vector<std::string>& customers = {})
    {
        std::string message, made;
        // EXPECT rather than ASSERT: a failure is reported, but the caller still gets the token,
        // which may then be empty.
        EXPECT_TRUE(AccountStore(db_).add(name, role, PASSWORD, message, customers)) << message;
        EXPECT_TRUE(TokenStore(db_).add(name, made, message)) << message;
        return made;
    }

    ApiResponse get(const std::string& path, const std::string& token, const Query& query = {})
    {
        // A name not in the map reads as an empty string, so to Api an absent parameter and an
        // empty one look the same.
        ApiRequest req{path, [&query](const char* name) {
                           const auto it = query.find(name);
                           return it == query.end() ? std::string() : it->second;
                       },
                       token.empty() ? "" : "Bearer " + token, "10.0.0.9"};
        return Api(*pages_, *accounts_).get(req);
    }

    // Every item of a list, page by page; the pages' count in pages.
    std::vector<Json> all_pages(const std::string& path, Query query, int& pages)
    {
        std::vector<Json> items;
        // The cap of 99 pages stops a cursor that never ends. On a normal end, pages holds the
        // number fetched: 45 items at limit 9 stop on page 5, whose next_cursor is null.
        for (pages = 1; pages < 100; ++pages) {
            const ApiResponse r = get(path, manager_, query);
            EXPECT_EQ(r.status, 200) << r.body;
            // Parsing without exceptions yields a discarded value on a bad body, which fails
            // is_object and ends the loop.
            const Json page = Json::parse(r.body, nullptr, false);
            if (r.status != 200 || !page.is_object())
                break;
            for (const Json& item : page["items"])
                items.push_back(item);
            if (page["next_cursor"].is_null())
                break;
            // Only the cursor is replaced, so limit and filters stay the same on every page.
            query["cursor"] = page["next_cursor"].get<std::string>();
        }
        return items;
    }

    std::unique_ptr<PgPool> pages_, accounts_;
    std::string manager_;
};

std::string key_of(const Json& drive)
{
    // Machine, generation and record number joined by '#', for example "QD03/B#1#4".
    return drive["machine_id"].get<std::string>() + "#" + std::to_string(drive["generation"].get<int>()) + "#" +
           std::to_string(drive["record_number"].get<int>());
}

// Page by page, every record comes exactly once; rows that arrive between
// two pages neither repeat nor shift a row, and those after the cursor are
// shown.
TEST_F(PortalApi, PagesShowEveryRecordOnce)
{
    int pages = 0;
    const ApiResponse first = get("/api/v1/drives", manager_, {{"limit", "7"}});
    ASSERT_EQ(first.status, 200) << first.body;
    const Json page1 = Json::parse(first.body);
    // Stored after the first page: QD00 sorts before every row already shown and must not appear;
    // QD09 sorts after the cursor and must.
    store("bench 2", "QD00", 0, 3);  // before every row shown
    store("bench 2", "QD09", 0, 3);  // after them
    std::vector<Json> drives(page1["items"].begin(), page1["items"].end());
    const std::vector<Json> rest =
        all_pages("/api/v1/drives", {{"limit", "7"}, {"cursor", page1["next_cursor"].get<std::string>()}}, pages);
    drives.insert(drives.end(), rest.begin(), rest.end());
    std::set<std::string> keys;
    for (const Json& d : drives)
        EXPECT_TRUE(keys.insert(key_of(d)).second) << "twice: " << key_of(d);
    // QD00's three records are absent because they fall before the cursor.
    EXPECT_EQ(keys.size(), 42u);  // 30 + 5 + 4 + 3 after the cursor
    EXPECT_TRUE(keys.count("QD03/B#1#4") && keys.count("QD09#1#3") && !keys.count("QD00#1#1"));
    // The thirteenth item is QD01's record 13, so the list starts at QD01 record 1 and runs in
    // machine and record order.
    const Json& d13 = drives[12];
    EXPECT_EQ(d13["serial"], "WD-12");
    EXPECT_EQ(d13["record"], "/api/v1/records/QD01/1/13");
    // Read fresh, all 39 + 3 + 3 = 45 records come back; at limit 9 that is five full pages, the
    // last with no next cursor.
    EXPECT_EQ(all_pages("/api/v1/drives", {{"limit", "9"}}, pages).size(), 45u);
    EXPECT_EQ(pages, 5);

    // Every fifth record failed: 6 of QD01, 1 each of the others.
    drives = all_pages("/api/v1/drives", {{"limit", "2"}, {"result", "fail"}}, pages);
    // 6 failures from QD01 plus one each from QD02, QD03/B, QD00 and QD09 make 10, or five pages
    // of two.
    EXPECT_EQ(drives.size(), 10u);
    EXPECT_EQ(pages, 5);
    for (const Json& d : drives)
        EXPECT_FALSE(d["passed"].get<bool>()) << d;

    const std::vector<Json> stations = all_pages("/api/v1/stations", {{"limit", "1"}}, pages);
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[1]["name"], "bench 2");
    // bench 1 holds QD01 and QD02; across all stations there are five machines, including the two
    // stored by this test.
    EXPECT_EQ(all_pages("/api/v1/machines", {{"limit", "3"}, {"station", "bench 1"}}, pages).size(), 2u);
    EXPECT_EQ(all_pages("/api/v1/machines", {{"limit", "3"}}, pages).size(), 5u);
}

// A cursor is passed back untouched: a changed one, one of another list
// or an invented one is refused, as is a limit out of range.
TEST_F(PortalApi, DamagedCursorsAndLimitsAreRefused)
{
    const Json page = Json::parse(get("/api/v1/drives", manager_, {{"limit", "5"}}).body);
    const std::string cursor = page["next_cursor"];
    std::string flipped = cursor;
    // One character changes and the length stays the same, so only a check on the cursor's content
    // can catch it.
    flipped[4] = flipped[4] == '0' ? '1' : '0';
    // encode_cursor makes well-formed cursors: one for another list, one with a non-numeric field,
    // one with too few fields. Each must be refused for what it holds, not for its form.
    const std::string station_cursor = encode_cursor("stations", {"QD01"});
    const std::string bad_cursors[] = {flipped,
                                       cursor.substr(0, cursor.size() - 1),
                                       cursor + "0",
                                       "x",
                                       station_cursor,
                                       encode_cursor("drives", {"QD01", "one", "2"}),
                                       encode_cursor("drives", {"QD01"})};
    for (const std::string& c : bad_cursors) {
        const ApiResponse r = get("/api/v1/drives", manager_, {{"cursor", c}});
        EXPECT_EQ(r.status, 400) << c;
        EXPECT_EQ(Json::parse(r.body, nullptr, false)["error"]["status"], 400) << r.body;
    }
    // 4294967297 is 2^32 + 1, which would read as 1 if cut to 32 bits.
    for (const char* limit : {"0", "1001", "-1", "ten", "4294967297"})
        EXPECT_EQ(get("/api/v1/drives", manager_, {{"limit", limit}}).status, 400) << limit;
    // The untouched cursor still works, so each refusal above comes from the damage alone.
    EXPECT_EQ(get("/api/v1/drives", manager_, {{"cursor", cursor}}).status, 200);
    EXPECT_EQ(get("/api/v1/drives", manager_, {{"from", "2024-02-30"}}).status, 400);
}

// No token, a made-up or revoked one: 401. A customer sees no fleet and
// no drive of another; what does not exist and what it may not see read
// the same.
TEST_F(PortalApi, TokensCarryTheirAccountsRole)
{
    const std::string auditor = token("ann", Role::Auditor), customer = token("cy", Role::Customer, {"Acme"});
    const std::string record = "/api/v1/records/QD01/1/13";
    const ApiResponse as_auditor = get(record, auditor);
    ASSERT_EQ(as_auditor.status, 200) << as_auditor.body;
    const auto bytes = kt42r::test::duplicator_records(12, 1);
    // The auditor's body must match, byte for byte, the JSON export of the bytes
    // duplicator_records(12, 1) returns.
    EXPECT_EQ(as_auditor.body, json_stored_record_text(RecordLayout::Duplicator, bytes.data(), 1));
    EXPECT_EQ(get("/api/v1/records/QD03/B/1/2", auditor).status, 200) << "a '/' in a Machine ID";

    const struct {
        std::string path, token;
        int status;
    } cases[] = {
        {"/api/v1/drives", "", 401},
        {"/api/v1/drives", std::string(64, 'a'), 401},
        {"/api/v1/nothing", "", 401},
        {"/api/v1/nothing", auditor, 404},
        {"/api/v1/records/QD01/1/0", auditor, 404},
        {"/api/v1/records/QD01/2/13", auditor, 404},
        {record, customer, 404},
        {"/api/v1/records/QD01/1/99", customer, 404},
        {"/api/v1/stations", customer, 403},
        {"/api/v1/machines", customer, 403},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(c.path, c.token).status, c.status) << c.path << " " << c.token.substr(0, 4);
    // A record hidden from the customer and one that does not exist return identical bodies, not
    // just the same status.
    EXPECT_EQ(get(record, customer).body, get("/api/v1/records/QD01/1/99", customer).body);
    // The customer is limited to "Acme", so no QD01 drive matches, though the serial exists.
    const Json none = Json::parse(get("/api/v1/drives", customer, {{"serial", "WD-1"}}).body);
    EXPECT_TRUE(none["items"].empty()) << none;

    std::string message;
    ASSERT_TRUE(TokenStore(db_).revoke("ann", message)) << message;
    EXPECT_EQ(get(record, auditor).status, 401);
    // Revoking ann's token leaves every other account's token working.
    EXPECT_EQ(get(record, manager_).status, 200);
    ASSERT_TRUE(AccountStore(db_).remove("meg", message)) << message;
    EXPECT_EQ(get(record, manager_).status, 401) << "a removed account's token";
    central::PgRows rows;
    // The plain token never appears in token_hash.
    ASSERT_TRUE(db_.query("SELECT count(*) FROM portal_tokens WHERE token_hash = $1", {manager_}, rows));
    EXPECT_EQ(rows.rows[0][0], "0") << "only hashes are kept";
    // The first api_record row is ann's fetch of QD01/1/13 as auditor, logged with its account and
    // record.
    ASSERT_TRUE(db_.query("SELECT account || ' ' || detail FROM portal_audit WHERE event = 'api_record' "
                          "ORDER BY id LIMIT 1", {}, rows));
    EXPECT_EQ(rows.rows.at(0).at(0), "ann QD01-1-13");
}

// The API description names every path the API serves and nothing else,
// and each of its paths answers 200 with the examples it gives.
TEST_F(PortalApi, DescriptionMatchesTheServedPaths)
{
    std::ifstream file(KT42R_API_DESCRIPTION);
    std::stringstream text;
    text << file.rdbuf();
    const Json doc = Json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(doc.is_object() && doc.contains("paths"));
    std::set<std::string> described;
    for (const auto& [path, item] : doc["paths"].items()) {
        described.insert(path);
        std::string concrete = path;
        Query query;
        for (const Json& p : item["get"]["parameters"]) {
            // Examples are dumped as JSON; a string example comes out quoted and is parsed back to
            // plain text, while numbers keep their dumped text. A missing example gives "".
            const std::string name = p["name"], example = p.contains("example") ? p["example"].dump() : "";
            const std::string value = example.empty() || example[0] != '"' ? example : Json::parse(example).get<std::string>();
            // The "{name}" placeholder is name.size() + 2 characters long, counting its braces.
            if (p["in"] == "path")
                concrete.replace(concrete.find("{" + name + "}"), name.size() + 2, value);
            else if (!value.empty())
                query[name] = value;
        }
        const ApiResponse r = get(concrete, manager_, query);
        EXPECT_EQ(r.status, 200) << concrete << ": " << r.body;
        // Every described path also refuses a request without a token, and its description must
        // list a 401 response.
        EXPECT_EQ(get(concrete, "", query).status, 401) << concrete;
        EXPECT_TRUE(item["get"]["responses"].contains("401")) << path;
    }
    const std::vector<std::string> served = api_paths();
    // Equal sets: every served path is described, and every described path is served.
    EXPECT_EQ(described, std::set<std::string>(served.begin(), served.end()));
}

}  // namespace
}  // namespace kt42r::portal
