// Lots and customers on the portal, against a PostgreSQL server of the
// test's own: a lot's figures by the intake's rule, its sample and checks
// as the station sent them and as auditors record them in the portal, and
// a customer account that reaches only its own customers' drives and
// lots, by page query and by API, with another customer's answering as
// what does not exist.
#include "central/central_store.h"
#include "central/intake_sync.h"
#include "portal/api.h"
#include "portal/api_tokens.h"
#include "portal/certificates.h"
#include "portal/charts.h"
#include "portal/lot_store.h"
#include "portal/pages.h"
#include "portal/sample_checks.h"
#include "tests/central/pg_test_server.h"
#include "tests/fixtures/index_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>

namespace kt42r::portal {
namespace {

using Json = nlohmann::json;
using test::RecordFields;

// The one password given to every account these tests make.
constexpr const char* PASSWORD = "correct horse battery";

// Eraser ER01 erased E-1 to E-5 (E-2 failed); E-1 and E-2 are Acme's lot
// LOT-A, E-3 Beta's LOT-B, and the mixed lot LOT-M holds Acme's E-4 and
// Beta's E-5. The station drew E-1 for LOT-A's sample and checked it.
class LotScope : public test::CentralSchemaTest {
protected:
    // Runs the schema setup first, and returns at once if it skipped the test, so that no data is
    // written.
    void SetUp() override
    {
        CentralSchemaTest::SetUp();
        if (IsSkipped())
            return;
        std::vector<std::uint8_t> bytes;
        // Five records, E-1 to E-5, numbered 0 to 4 and joined into one byte buffer; only E-2 has
        // result 1, the failed erasure the figures count below.
        for (std::uint32_t n = 1; n <= 5; ++n) {
            RecordFields f;
            f.number = n - 1;
            f.serial = "E-" + std::to_string(n);
            f.result = n == 2 ? 1 : 0;
            const LogRecord r = test::made_record('5', f);
            bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
        }
        central::CentralStore store("bench 1");
        std::string message;
        central::StoreResult result;
        ASSERT_TRUE(store.open(url_, message)) << message;
        // Stores all five records in one batch for eraser ER01. The API later finds them as
        // /records/ER01/1/1 to /records/ER01/1/5.
        ASSERT_TRUE(store.store_batch(test::index_machine("ER01", '5'), bytes.data(), 5, result, message)) << message;

        StationIntake in;
        // The spellings vary on purpose: "e-1" is in lowercase and "acme " has a trailing space.
        // Later checks rely on these matching E-1 and Acme.
        in.store.drives = {drive("e-1", "Acme", "LOT-A"), drive("E-2", "acme ", "LOT-A"), drive("E-3", "Beta", "LOT-B"),
                           drive("E-4", "Acme", "LOT-M"), drive("E-5", "Beta", "LOT-M")};
        // The station's own check of e-1, at 2024-03-08T10:00:00Z; the portal checks in a later
        // test are timed on either side of it.
        in.store.verifications = {{"LOT-A", "e-1", "Sam Roe", "read back 1%", "PASS", "2024-03-08T10:00:00Z"}};
        ASSERT_TRUE(store_samples(in)) << db_.error();
        central::IntakeCounts counts;
        ASSERT_TRUE(central::store_intake(db_, "bench 1", in, counts, message)) << message;
        // Two pools on the same server, one for page queries and one for accounts; get() builds an
        // Api over both.
        pages_ = std::make_unique<PgPool>(url_);
        accounts_ = std::make_unique<PgPool>(url_);
        // The manager is bound to no customer. The customer account is bound to "ACME" in
        // capitals, yet it reaches the drives whose intake says "Acme" and "acme ".
        manager_ = token("meg", Role::Manager, {});
        customer_ = token("cy", Role::Customer, {"ACME"});
    }

    // Each drive's asset is "A-" plus its serial, so E-5's asset is "A-E-5", which the lowercase
    // filter "a-e-5" finds. Every drive is an SSD with the destination "Resale".
    static IntakeDrive drive(const std::string& serial, const std::string& customer, const std::string& lot)
    {
        return {serial, customer, lot, "A-" + serial, MediaType::Ssd, "Resale"};
    }

    // The sample as a station with a salt draws it; the salt is chosen so
    // that no test depends on which drive the draw picks: LOT-A has one
    // PASS drive.
    static bool store_samples(StationIntake& in)
    {
        // The outcomes are keyed by the intake's serials: e-1 passed and e-2 failed. The function
        // always returns true, so callers can assert on it.
        in.store.salt = "0123456789abcdef0123456789abcdef";
        in.outcomes["e-1"].passed = true;
        in.outcomes["e-2"].passed = false;
        return true;
    }

    // Adds the account with its role and customers, then makes an API token for it. Failures are
    // not fatal, so a failed step leaves the token empty and the test's requests fail later.
    std::string token(const std::string& name, Role role, const std::vector<std::string>& customers)
    {
        std::string message, made;
        EXPECT_TRUE(AccountStore(db_).add(name, role, PASSWORD, message, customers)) << message;
        EXPECT_TRUE(TokenStore(db_).add(name, made, message)) << message;
        return made;
    }

    // Each call builds a new Api over the two pools. Query names not in q read as empty strings,
    // the token goes in as a Bearer header, and the client address is always 10.0.0.9.
    ApiResponse get(const std::string& path, const std::string& token, const std::map<std::string, std::string>& q = {})
    {
        ApiRequest req{path, [&q](const char* name) {
                           const auto it = q.find(name);
                           return it == q.end() ? std::string() : it->second;
                       },
                       "Bearer " + token, "10.0.0.9"};
        return Api(*pages_, *accounts_).get(req);
    }

    // A list's items' field, joined with ' ', over every page.
    std::string list(const std::string& path, const std::string& token, const char* field,
                     std::map<std::string, std::string> q = {})
    {
        // Follows next_cursor for at most 20 pages and stops at a null cursor or a body that is
        // not a JSON object. Because q is a copy, the cursor never reaches the caller. With limit
        // 1, the three drives come back on three pages and join to "E-1 E-2 E-4".
        std::string out;
        for (int pages = 0; pages < 20; ++pages) {
            const ApiResponse r = get(path, token, q);
            EXPECT_EQ(r.status, 200) << r.body;
            const Json page = Json::parse(r.body, nullptr, false);
            if (!page.is_object())
                break;
            for (const Json& item : page["items"])
                out += (out.empty() ? "" : " ") + item[field].get<std::string>();
            if (page["next_cursor"].is_null())
                break;
            q["cursor"] = page["next_cursor"].get<std::string>();
        }
        return out;
    }

    std::unique_ptr<PgPool> pages_, accounts_;
    std::string manager_, customer_;
};

TEST_F(LotScope, LotShowsItsFiguresSampleAndChecks)
{
    LotView lot;
    bool found = false;
    // The name is given with a leading space and in lowercase; it still finds the lot, and lot.lot
    // holds the stored form "LOT-A".
    ASSERT_TRUE(LotReader(db_).read(" lot-a", std::nullopt, lot, found)) << db_.error();
    ASSERT_TRUE(found);
    EXPECT_EQ(lot.lot, "LOT-A");
    // Two drives in LOT-A: E-1 passed and E-2 failed, from the results set in SetUp.
    EXPECT_EQ(lot.figures.drives, 2u);
    EXPECT_EQ(lot.figures.pass, 1u);
    EXPECT_EQ(lot.figures.fail, 1u);
    EXPECT_EQ(lot.figures.not_erased, 0u);
    // The sample keeps the intake's spelling "e-1", and the seed is worked out again from the same
    // salt and lot name.
    ASSERT_EQ(lot.sample, std::vector<std::string>{"e-1"});
    EXPECT_EQ(lot.seed, lot_seed("0123456789abcdef0123456789abcdef", "LOT-A"));
    ASSERT_EQ(lot.drives.size(), 2u);
    ASSERT_TRUE(lot.drives[0].latest.has_value());
    EXPECT_EQ(lot.drives[0].latest->summary.serial, "E-1");

    const std::string page = lot_page(PageFrame{"Lot LOT-A", "meg", "manager", "x"}, lot);
    // LOT-A has one PASS drive, and 5% with at least one gives a sample of 1 of 1. The drive link
    // names generation 1 and record 1, with "&" escaped as "&amp;".
    for (const char* shown : {"1 of 1 PASS drives (5%, at least one), seed ",
                              "PASS: checked by Sam Roe on 2024-03-08T10:00:00Z (read back 1%)", "<dd>Acme</dd>",
                              "/drive?machine=ER01&amp;generation=1&amp;record=1"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;

    std::optional<DriveIntakeRow> intake;
    ASSERT_TRUE(LotReader(db_).drive_intake("E-1", intake));
    ASSERT_TRUE(intake.has_value());
    EXPECT_EQ(intake->customer, "Acme");
    EXPECT_TRUE(intake->sampled);
    // The lookup of an unknown serial still succeeds, and it clears the optional that the E-1
    // lookup had filled.
    ASSERT_TRUE(LotReader(db_).drive_intake("E-9", intake));
    EXPECT_FALSE(intake.has_value());
}

// A drive whose erasure failed never reads its intake's resale
// destination: the lot page and the drive page say what its certificate
// says.
TEST_F(LotScope, FailedDriveNeverReadsResale)
{
    LotView lot;
    bool found = false;
    ASSERT_TRUE(LotReader(db_).read("LOT-A", std::nullopt, lot, found)) << db_.error();
    ASSERT_TRUE(found);
    ASSERT_EQ(lot.drives.size(), 2u);
    // The second drive in the lot is E-2. Its intake still says "Resale", so what the pages show
    // must come from the failed result and not from the intake.
    const LotDrive& failed = lot.drives[1];
    ASSERT_TRUE(failed.latest.has_value());
    ASSERT_EQ(failed.latest->summary.serial, "E-2");
    ASSERT_EQ(failed.intake.destination, "Resale");
    const std::string failed_destination = "Re-sanitize or destroy (the erasure did not pass)";

    const PageFrame frame{"Lot LOT-A", "meg", "manager", "x"};
    const std::string page = lot_page(frame, lot);
    const std::size_t at = page.find(">E-2<");
    ASSERT_NE(at, std::string::npos) << page;
    // Cuts the page from E-2's serial cell to the end of its table row, so the checks below look
    // at that drive alone.
    const std::string row = page.substr(at, page.find("</tr>", at) - at);
    EXPECT_NE(row.find("<td>" + failed_destination + "</td>"), std::string::npos) << row;
    EXPECT_EQ(row.find("Resale"), std::string::npos) << row;

    const std::string record = record_page(frame, *failed.latest, failed.intake);
    EXPECT_NE(record.find("<dt>Destination</dt><dd>" + failed_destination + "</dd>"), std::string::npos) << record;
    EXPECT_EQ(record.find("Resale"), std::string::npos) << record;
}

// What a customer account reaches, and that another customer's drive or
// lot reads exactly as one that does not exist.
TEST_F(LotScope, CustomerReachesOnlyItsOwnCustomersDrivesAndLots)
{
    // A customer asking for another customer's record gets 404, even inside the mixed lot LOT-M;
    // the manager reaches the same record.
    const struct {
        const char* path;
        const std::string& token;
        int status;
    } records[] = {
        {"/api/v1/records/ER01/1/1", customer_, 200},  // Acme's E-1
        {"/api/v1/records/ER01/1/4", customer_, 200},  // Acme's E-4 in the mixed lot
        {"/api/v1/records/ER01/1/3", customer_, 404},  // Beta's E-3
        {"/api/v1/records/ER01/1/5", customer_, 404},  // Beta's E-5 in the mixed lot
        {"/api/v1/records/ER01/1/3", manager_, 200},
    };
    for (const auto& c : records)
        EXPECT_EQ(get(c.path, c.token).status, c.status) << c.path;
    // A record of Beta's must answer with the same body as record 99, which does not exist, so the
    // answer shows nothing of Beta's record.
    EXPECT_EQ(get("/api/v1/records/ER01/1/3", customer_).body, get("/api/v1/records/ER01/1/99", customer_).body);

    // The ACME account sees E-1, E-2 (intake "acme ") and its E-4 in the mixed lot.
    EXPECT_EQ(list("/api/v1/drives", customer_, "serial"), "E-1 E-2 E-4");
    EXPECT_EQ(list("/api/v1/drives", customer_, "serial", {{"serial", "E-"}, {"limit", "1"}}), "E-1 E-2 E-4");
    // A customer filtering by another customer gets an empty list, not that customer's drives.
    EXPECT_EQ(list("/api/v1/drives", customer_, "serial", {{"customer", "beta"}}), "");
    EXPECT_EQ(list("/api/v1/drives", manager_, "serial", {{"customer", "beta"}}), "E-3 E-5");
    // Lot and asset filters match whatever the case and surrounding spaces: " lot-m " and "a-e-5"
    // find E-5.
    EXPECT_EQ(list("/api/v1/drives", manager_, "serial", {{"lot", " lot-m "}, {"asset", "a-e-5"}}), "E-5");

    // The customer sees LOT-A and LOT-M but not LOT-B. With limit 1, the manager pages through all
    // three.
    EXPECT_EQ(list("/api/v1/lots", customer_, "lot"), "LOT-A LOT-M");
    EXPECT_EQ(list("/api/v1/lots", manager_, "lot", {{"limit", "1"}}), "LOT-A LOT-B LOT-M");
    // items[1] is LOT-M. For this customer it counts only E-4 and names only Acme, though Beta's
    // E-5 is in the lot too.
    const Json mixed = Json::parse(get("/api/v1/lots", customer_).body)["items"][1];
    EXPECT_EQ(mixed["drives"], 1);
    EXPECT_EQ(mixed["customers"], Json::array({"Acme"}));
    // LOT-A's drives say "Acme" and "acme "; the lot lists the name once, in one spelling.
    EXPECT_EQ(Json::parse(get("/api/v1/lots", manager_).body)["items"][0]["customers"], Json::array({"Acme"}))
        << "one name per customer as compared";

    LotView lot;
    bool found = true;
    // The scope holds lowercase customer keys. LOT-B is reported as not found, and LOT-M narrows
    // to E-4, whose pass is the one the figures count.
    const Scope acme = std::vector<std::string>{"acme"};
    ASSERT_TRUE(LotReader(db_).read("LOT-B", acme, lot, found));
    EXPECT_FALSE(found);
    ASSERT_TRUE(LotReader(db_).read("LOT-M", acme, lot, found));
    ASSERT_TRUE(found);
    ASSERT_EQ(lot.drives.size(), 1u);
    EXPECT_EQ(lot.drives[0].intake.serial, "E-4");
    EXPECT_EQ(lot.figures.pass, 1u);
}

// A customer account names its customers; the other roles none.
// The charts per customer count each drive the intake binds once under its
// customer, whatever the spelling ("acme " is Acme); a customer account's
// charts are its own customers' alone, with no fleet or station chart.
TEST_F(LotScope, ChartsPerCustomerAndForACustomerAccount)
{
    // Sums passed and failed over every day of a series.
    auto totals = [](const ChartSeries& s) {
        std::pair<std::uint64_t, std::uint64_t> t;
        for (const DayCount& d : s.days) {
            t.first += d.passed;
            t.second += d.failed;
        }
        return t;
    };
    using Totals = std::pair<std::uint64_t, std::uint64_t>;
    // The one day the request covers, with an empty scope.
    const ChartRequest all{"2024-03-14", "2024-03-14", ""};
    std::vector<ChartSeries> series;
    ASSERT_TRUE(ChartReader(db_).read(all, series)) << db_.error();
    // In order: the fleet, the station bench 1, then the customers Acme and Beta. The fleet's 4
    // passed and 1 failed are all five records.
    ASSERT_EQ(series.size(), 4u);
    EXPECT_EQ(totals(series[0]), (Totals{4, 1})) << "the fleet";
    EXPECT_EQ(series[1].name, "bench 1");
    EXPECT_FALSE(series[1].customer);
    EXPECT_EQ(series[2].name, "Acme");
    EXPECT_TRUE(series[2].customer);
    EXPECT_EQ(totals(series[2]), (Totals{2, 1})) << "E-1, E-4 passed, E-2 failed";
    EXPECT_EQ(series[3].name, "Beta");
    // Beta's E-3 and E-5 both passed.
    EXPECT_EQ(totals(series[3]), (Totals{2, 0}));
    EXPECT_NE(drives_per_day_svg("c", series[2]).find("Drives per day by result, customer Acme"), std::string::npos);

    ChartRequest mine = all;
    // The scope takes the key form intake_key makes, so "ACME" matches the intake's "Acme" and
    // "acme ".
    mine.scope = std::vector<std::string>{intake_key("ACME")};
    ASSERT_TRUE(ChartReader(db_).read(mine, series)) << db_.error();
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].name, "Acme");
    EXPECT_EQ(totals(series[0]), (Totals{2, 1}));
    // A scope that matches no drive returns no series at all, not an empty one.
    mine.scope = std::vector<std::string>{intake_key("Nobody")};
    ASSERT_TRUE(ChartReader(db_).read(mine, series));
    EXPECT_TRUE(series.empty());
}

TEST_F(LotScope, CustomerAccountsAreBoundToCustomers)
{
    std::string message;
    AccountStore store(db_);
    // A customer account with no customer is refused with this message; so is an auditor given
    // one, and a customer name that is only spaces.
    EXPECT_FALSE(store.add("nobody", Role::Customer, PASSWORD, message));
    EXPECT_EQ(message, "a customer account needs --customer NAME (one or more)");
    EXPECT_FALSE(store.add("ann", Role::Auditor, PASSWORD, message, {"Acme"}));
    EXPECT_FALSE(store.add("cx", Role::Customer, PASSWORD, message, {"  "}));
    // The message shows the names trimmed. The session keeps them as lowercase keys: "acme" and
    // "beta gmbh".
    ASSERT_TRUE(store.add("two", Role::Customer, PASSWORD, message, {" Acme", "Beta GmbH"})) << message;
    EXPECT_EQ(message, "account two added (customer, customer Acme, Beta GmbH)");
    std::string token;
    Session s;
    ASSERT_EQ(store.login("two", PASSWORD, "10.0.0.1", LoginPolicy{}, token, s), LoginOutcome::Ok);
    ASSERT_TRUE(store.session(token, s));
    EXPECT_EQ(s.customers, (std::vector<std::string>{"acme", "beta gmbh"}));
}

// Checks recorded in the portal: who may record what, and what is stored.
// The verifier is always the session's account; a customer is told what a
// missing lot tells.
TEST_F(LotScope, PortalChecksOfTheSampleAreRecordedByAuditorsAndManagers)
{
    // Each session has an account, a role, a form token and, for the customer, its customers; a
    // form passes only with its own session's token.
    const Session ann{"ann", Role::Auditor, "t-ann"}, meg{"meg", Role::Manager, "t-meg"},
        cy{"cy", Role::Customer, "t-cy", {"acme"}};
    // One byte over the note limit; the case using it must be refused.
    const std::string long_note(CHECK_NOTE_MAX + 1, 'n');
    const struct {
        const char* what;
        const Session& who;
        CheckForm form;
        CheckOutcome outcome;
        const char* message;
    } cases[] = {
        {"auditor", ann, {"t-ann", " lot-a ", "E-1", "read back 2%", "FAIL", "sector 7 differs"}, CheckOutcome::Recorded, ""},
        {"manager", meg, {"t-meg", "LOT-A", "e-1", "full read", "PASS", ""}, CheckOutcome::Recorded, ""},
        {"customer, own lot", cy, {"t-cy", "LOT-A", "E-1", "m", "PASS", ""}, CheckOutcome::NotFound, "No such lot."},
        {"customer, another's lot", cy, {"t-cy", "LOT-B", "E-3", "m", "PASS", ""}, CheckOutcome::NotFound, "No such lot."},
        {"no such lot", ann, {"t-ann", "NO-LOT", "E-1", "m", "PASS", ""}, CheckOutcome::NotFound, "No such lot."},
        {"no CSRF token", ann, {"", "LOT-A", "E-1", "m", "PASS", ""}, CheckOutcome::Refused,
         "The form has expired or did not come from this portal."},
        {"another session's token", ann, {"t-meg", "LOT-A", "E-1", "m", "PASS", ""}, CheckOutcome::Refused,
         "The form has expired or did not come from this portal."},
        {"not in the sample", ann, {"t-ann", "LOT-A", "E-2", "m", "PASS", ""}, CheckOutcome::Invalid,
         "This drive is not in the lot's verification sample."},
        {"result word", ann, {"t-ann", "LOT-A", "E-1", "m", "OK", ""}, CheckOutcome::Invalid, "result: PASS or FAIL"},
        {"no method", ann, {"t-ann", "LOT-A", "E-1", " ", "PASS", ""}, CheckOutcome::Invalid,
         "method: at most 200 bytes of UTF-8 text without control characters, not empty"},
        {"long note", ann, {"t-ann", "LOT-A", "E-1", "m", "PASS", long_note}, CheckOutcome::Invalid,
         "note: at most 500 bytes of UTF-8 text without control characters"},
        {"note with a line break", ann, {"t-ann", "LOT-A", "E-1", "m", "PASS", "a\nb"}, CheckOutcome::Invalid,
         "note: at most 500 bytes of UTF-8 text without control characters"},
    };
    // Each case gets its own second in time; only the first two cases are recorded, so the stored
    // checks read 08:00:01 and 08:00:02.
    int second = 0;
    for (const auto& c : cases) {
        ++second;
        // Pads the second to two digits: 1 gives "08:00:01" and 12 gives "08:00:12".
        const std::string when = "2024-04-01T08:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "Z";
        // The same connection serves both stores, and every check comes from address 10.0.0.7.
        const CheckAnswer a = record_sample_check(db_, db_, c.who, c.form, "10.0.0.7", when);
        EXPECT_EQ(a.outcome, c.outcome) << c.what << ": " << a.message;
        EXPECT_EQ(a.message, c.message) << c.what;
    }
    central::PgRows rows;
    ASSERT_TRUE(db_.query("SELECT lot_key, serial_key, lot, serial, verifier, method, result, note, "
                          "to_char(checked AT TIME ZONE 'UTC', 'HH24:MI:SS') FROM portal_verifications ORDER BY id",
                          {}, rows));
    // The form sent " lot-a " and "E-1", and it is stored as "LOT-A" and "e-1", the intake's
    // spelling, with lowercase keys. The verifier is the session's account, not anything from the
    // form.
    EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{
                             {"lot-a", "e-1", "LOT-A", "e-1", "ann", "read back 2%", "FAIL", "sector 7 differs", "08:00:01"},
                             {"lot-a", "e-1", "LOT-A", "e-1", "meg", "full read", "PASS", "", "08:00:02"}}))
        << "the lot and serial as the intake writes them, the account as verifier";
    // One audit row for each recorded check, giving the account, the address, and the lot, drive
    // and result.
    ASSERT_TRUE(db_.query("SELECT account, address, detail FROM portal_audit WHERE event = 'sample_check' ORDER BY id",
                          {}, rows));
    EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{{"ann", "10.0.0.7", "lot LOT-A, drive e-1: FAIL"},
                                                                {"meg", "10.0.0.7", "lot LOT-A, drive e-1: PASS"}}));
}

// The lot shows each sampled drive's latest check, the station's or the
// portal's, and where it was recorded; the page, the API and the
// certificate set alike. Every portal check is kept.
TEST_F(LotScope, LatestCheckOfStationOrPortalIsShown)
{
    const Session ann{"ann", Role::Auditor, "t"};
    // A fatal failure inside this lambda ends only the lambda; the test goes on to its next step.
    auto record = [&](const char* result, const char* when) {
        const CheckAnswer a = record_sample_check(db_, db_, ann, {"t", "LOT-A", "E-1", "re-read", result, "n1"}, "a", when);
        ASSERT_EQ(a.outcome, CheckOutcome::Recorded) << a.message;
    };
    auto latest = [&](LotView& lot) {
        bool found = false;
        ASSERT_TRUE(LotReader(db_).read("LOT-A", std::nullopt, lot, found)) << db_.error();
        ASSERT_TRUE(found);
        ASSERT_TRUE(lot.drives[0].intake.check.has_value());
    };
    // Older than the station's check of 2024-03-08T10:00:00Z: the station's stands.
    record("FAIL", "2024-03-08T09:59:59Z");
    LotView lot;
    latest(lot);
    EXPECT_EQ(lot.drives[0].intake.check->verifier, "Sam Roe");
    EXPECT_EQ(lot.drives[0].intake.recorded, "station bench 1");

    // One second after the station's check, so the portal's check becomes the latest, with its
    // verifier, time and note.
    record("FAIL", "2024-03-08T10:00:01Z");
    latest(lot);
    EXPECT_EQ(lot.drives[0].intake.check->verifier, "ann");
    EXPECT_EQ(lot.drives[0].intake.check->when, "2024-03-08T10:00:01Z");
    EXPECT_EQ(lot.drives[0].intake.recorded, "portal");
    EXPECT_EQ(lot.drives[0].intake.note, "n1");

    // With the third argument true, the auditor's page carries the check form and its token. The
    // customer's page below is built without that argument and must have no form.
    const std::string page = lot_page(PageFrame{"Lot LOT-A", "ann", "auditor", "csrf-1"}, lot, true);
    for (const char* shown : {"<td>FAIL: checked by ann on 2024-03-08T10:00:01Z (re-read)</td><td>portal</td><td>n1</td>",
                              "<form method=\"post\" action=\"/lot/check\"", "name=\"csrf\" value=\"csrf-1\"",
                              "name=\"serial\" value=\"e-1\"", "<option>PASS</option><option>FAIL</option>"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    EXPECT_EQ(lot_page(PageFrame{"Lot LOT-A", "cy", "customer", "csrf-1"}, lot).find("<form method=\"post\" action=\"/lot/check\""),
              std::string::npos)
        << "no form for those who may not record";

    // The certificate set shows the same latest check as the page.
    const CertificateLot set = certificate_lot_of(lot);
    ASSERT_EQ(set.sample.size(), 1u);
    EXPECT_EQ(set.sample[0].verifier, "ann");
    EXPECT_EQ(set.sample[0].result, "FAIL");
    EXPECT_EQ(set.sample[0].recorded, "portal");

    // The API takes the lot in lowercase but links the page under the stored name LOT-A; its
    // sample shows the intake's serial e-1.
    const Json api = Json::parse(get("/api/v1/lots/lot-a", manager_).body, nullptr, false);
    ASSERT_TRUE(api.is_object());
    EXPECT_EQ(api["sample"], Json::parse(R"([{"serial": "e-1", "check": {"result": "FAIL", "verifier": "ann",
        "method": "re-read", "checked": "2024-03-08T10:00:01Z", "recorded": "portal", "note": "n1"}}])"));
    EXPECT_EQ(api["pass"], 1);
    EXPECT_EQ(api["page"], "/lot?lot=LOT-A");
    EXPECT_NE(page.find("href=\"/lot.pdf?lot=LOT-A\""), std::string::npos) << page;
    // Another customer's lot answers exactly as a lot that does not exist, and with 404.
    EXPECT_EQ(get("/api/v1/lots/LOT-B", customer_).body, get("/api/v1/lots/NO-LOT", customer_).body);
    EXPECT_EQ(get("/api/v1/lots/LOT-B", customer_).status, 404);

    central::PgRows rows;
    ASSERT_TRUE(db_.query("SELECT count(*) FROM portal_verifications", {}, rows));
    // Both portal checks are kept, the older one included, though only the latest is shown.
    EXPECT_EQ(rows.rows[0][0], "2") << "every check is kept";
}

// A station's sync deletes the intake rows it no longer holds, and only
// those: the portal's checks stay.
TEST_F(LotScope, StationSyncLeavesPortalChecksAlone)
{
    const Session ann{"ann", Role::Auditor, "t"};
    // A portal check is recorded before the sync; its date in 2030 makes it later than the
    // station's check.
    ASSERT_EQ(record_sample_check(db_, db_, ann, {"t", "LOT-A", "E-1", "re-read", "PASS", ""}, "a", "2030-01-01T00:00:00Z")
                  .outcome,
              CheckOutcome::Recorded);
    StationIntake in;
    // The station sends its drives again with no verifications, so its earlier check of e-1 is
    // removed.
    in.store.drives = {drive("e-1", "Acme", "LOT-A"), drive("E-2", "acme ", "LOT-A")};
    ASSERT_TRUE(store_samples(in));
    central::IntakeCounts counts;
    std::string message;
    ASSERT_TRUE(central::store_intake(db_, "bench 1", in, counts, message)) << message;
    EXPECT_GE(counts.removed, 1u) << "the station's own check is gone";

    central::PgRows rows;
    ASSERT_TRUE(db_.query("SELECT (SELECT count(*) FROM intake_verifications) || ' ' || "
                          "(SELECT count(*) FROM portal_verifications)", {}, rows));
    // The station's checks are all gone and the portal's one check is left, so the lot now shows
    // the portal as where its check was recorded.
    EXPECT_EQ(rows.rows[0][0], "0 1");
    LotView lot;
    bool found = false;
    ASSERT_TRUE(LotReader(db_).read("LOT-A", std::nullopt, lot, found));
    ASSERT_TRUE(found && lot.drives[0].intake.check.has_value());
    EXPECT_EQ(lot.drives[0].intake.recorded, "portal");
}

}  // namespace
}  // namespace kt42r::portal
