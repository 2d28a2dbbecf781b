// The portal against a PostgreSQL server of the test's own: accounts,
// sessions and the login throttle; what each of its roles may reach; and
// the search's plans and results over central's records.
#include "central/central_store.h"
#include "portal/accounts.h"
#include "portal/drive_store.h"
#include "portal/roles.h"
#include "tests/central/central_records.h"
#include "tests/central/pg_test_server.h"
#include "tests/portal/portal_fixture.h"

#include <gtest/gtest.h>

namespace kt42r::portal {
namespace {

using central::PgConnection;
using central::PgRows;
using test::PgTestServer;

// The password every test account is given; add takes it where it refuses "short", so it passes
// whatever length rule add keeps.
constexpr const char* PASSWORD = "correct horse battery";

// Adds two helpers to the central schema fixture; the tests use that fixture's db_ connection and
// url_ directly.
class PortalDb : public test::CentralDbTest {
protected:
    // Runs sql without parameters and returns the first column of each row in PostgreSQL's text
    // form, so a boolean reads "t" and a count reads as its decimal digits. A failed query is a
    // non-fatal failure and gives an empty vector.
    std::vector<std::string> column(const std::string& sql)
    {
        PgRows rows;
        EXPECT_TRUE(db_.query(sql, {}, rows)) << db_.error();
        std::vector<std::string> out;
        for (const auto& row : rows.rows)
            out.push_back(row[0]);
        return out;
    }

    LoginOutcome login(AccountStore& store, const std::string& name, const char* password,
                       const LoginPolicy& policy = {}, const std::string& address = "10.0.0.1")
    {
        std::string token;
        Session session;
        return store.login(name, password, address, policy, token, session);
    }
};

TEST_F(PortalDb, AccountsSessionsAndTheAuditTrail)
{
    AccountStore store(db_);
    std::string message;
    EXPECT_TRUE(store.add("ann", Role::Auditor, PASSWORD, message)) << message;
    // A second add of the same name fails with its own message, even under another role. The name
    // with a space and the five-letter password are refused too.
    EXPECT_FALSE(store.add("ann", Role::Manager, PASSWORD, message));
    EXPECT_EQ(message, "account ann exists already");
    EXPECT_FALSE(store.add("bad name", Role::Manager, PASSWORD, message));
    EXPECT_FALSE(store.add("bob", Role::Manager, "short", message));
    // Exactly one row, ann's, shows that the refused adds wrote nothing, and its hash is stored in
    // the argon2id encoded form.
    EXPECT_EQ(column("SELECT password_hash LIKE '$argon2id$%' FROM portal_accounts"),
              std::vector<std::string>{"t"});

    std::string token;
    Session session;
    // A wrong password and an unknown account both give Wrong, so the outcome does not tell
    // whether the name exists; both are audited as login_failed.
    EXPECT_EQ(store.login("ann", "wrong password", "10.0.0.1", {}, token, session), LoginOutcome::Wrong);
    EXPECT_EQ(store.login("nobody", PASSWORD, "10.0.0.1", {}, token, session), LoginOutcome::Wrong);
    ASSERT_EQ(store.login("ann", PASSWORD, "10.0.0.1", {}, token, session), LoginOutcome::Ok);
    EXPECT_EQ(token.size(), 64u);
    // The database keeps the token's hash only.
    EXPECT_EQ(column("SELECT count(*) FROM portal_sessions WHERE token_hash = '" + token + "'"),
              std::vector<std::string>{"0"});

    // A session found by the token carries the account, its role and the same csrf value login
    // returned, which differs from the token. An unknown or empty token finds nothing.
    Session found;
    ASSERT_TRUE(store.session(token, found));
    EXPECT_EQ(found.account, "ann");
    EXPECT_EQ(found.role, Role::Auditor);
    EXPECT_EQ(found.csrf, session.csrf);
    EXPECT_NE(found.csrf, token);
    EXPECT_FALSE(store.session(random_token(), found));
    EXPECT_FALSE(store.session("", found));

    // Resetting the password drops the sessions opened with the old one, and a login with the old
    // password then counts as a failure.
    ASSERT_TRUE(store.reset("ann", "another good password", message)) << message;
    EXPECT_FALSE(store.session(token, found)) << "a new password ends the sessions";
    EXPECT_EQ(login(store, "ann", PASSWORD), LoginOutcome::Wrong);
    ASSERT_EQ(store.login("ann", "another good password", "10.0.0.1", {}, token, session), LoginOutcome::Ok);
    // Logout removes the session the token names and is audited as ann logout.
    EXPECT_TRUE(store.logout(token, "10.0.0.1"));
    EXPECT_FALSE(store.session(token, found));
    // Removing works once and the second call fails; a login to the removed account then fails
    // like one to an unknown name.
    EXPECT_TRUE(store.remove("ann", message)) << message;
    EXPECT_FALSE(store.remove("ann", message));
    EXPECT_EQ(login(store, "ann", "another good password"), LoginOutcome::Wrong);

    // The trail has seven rows in insertion order, and each is a login, a logout or a failed
    // login, so add, reset and remove write no audit row.
    EXPECT_EQ(column("SELECT account || ' ' || event FROM portal_audit ORDER BY id"),
              (std::vector<std::string>{"ann login_failed", "nobody login_failed", "ann login", "ann login_failed",
                                        "ann login", "ann logout", "ann login_failed"}));
}

// Too many failures of one account, or from one address, refuse even the
// right password until the window has passed; a success clears the
// account's count.
TEST_F(PortalDb, FailedLoginsAreLimitedPerAccountAndAddress)
{
    AccountStore store(db_);
    std::string message;
    ASSERT_TRUE(store.add("ann", Role::Manager, PASSWORD, message)) << message;
    ASSERT_TRUE(store.add("cy", Role::Customer, PASSWORD, message, {"Acme"})) << message;
    // The limits are small enough to reach in a few calls; the window keeps its default.
    LoginPolicy policy;
    policy.account_limit = 3;
    policy.address_limit = 5;

    // After this call ann's count is 1 and the address's count is 1.
    EXPECT_EQ(login(store, "ann", "wrong", policy), LoginOutcome::Wrong);
    EXPECT_EQ(login(store, "ann", PASSWORD, policy), LoginOutcome::Ok);  // clears ann's count
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(login(store, "ann", "wrong", policy), LoginOutcome::Wrong);
    // Once the count reaches the limit, the right password is refused as Limited rather than
    // Wrong. The refusal holds from any address, because the account count follows the name.
    EXPECT_EQ(login(store, "ann", PASSWORD, policy), LoginOutcome::Limited);
    EXPECT_EQ(login(store, "ann", PASSWORD, policy, "10.0.0.2"), LoginOutcome::Limited);
    EXPECT_EQ(login(store, "cy", PASSWORD, policy), LoginOutcome::Ok);

    // The address has 4 failures (one before the success): one more on
    // another account closes it for every account.
    EXPECT_EQ(login(store, "cy", "wrong", policy), LoginOutcome::Wrong);
    EXPECT_EQ(login(store, "cy", PASSWORD, policy), LoginOutcome::Limited);
    EXPECT_EQ(login(store, "cy", PASSWORD, policy, "10.0.0.2"), LoginOutcome::Ok);

    // Ageing every failure by 16 minutes takes all of them out of the window, so ann gets in
    // again. This passes only while the default window is at most 16 minutes.
    ASSERT_TRUE(db_.exec("UPDATE portal_login_failures SET last_at = now() - interval '16 minutes'"));
    EXPECT_EQ(login(store, "ann", PASSWORD, policy), LoginOutcome::Ok);
    // The three refusals, two for ann and one for cy, are audited as login_refused, separately
    // from login_failed.
    EXPECT_EQ(column("SELECT count(*) FROM portal_audit WHERE event = 'login_refused'"),
              std::vector<std::string>{"3"});
}

// The pages' role reads records and nothing of the accounts; the accounts'
// role the reverse; neither may write a record. The portal's checks are
// added by the accounts' role, never changed, and read by the pages'.
TEST_F(PortalDb, EachRoleReachesOnlyItsTables)
{
    // The roles script runs twice without error, so it can be applied again to a database that
    // already has it.
    ASSERT_TRUE(db_.exec(PORTAL_ROLES_SQL)) << db_.error();
    ASSERT_TRUE(db_.exec(PORTAL_ROLES_SQL)) << "again: " << db_.error();
    // Roles belong to the whole server, not to the test's database, so the login roles are created
    // only if absent. Each joins one of the script's group roles and takes its grants from it.
    ASSERT_TRUE(db_.exec("DO $$ BEGIN "
                         "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'web_read') THEN "
                         "CREATE ROLE web_read LOGIN PASSWORD 'read-pw' IN ROLE kt42r_portal_read; END IF; "
                         "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'web_accounts') THEN "
                         "CREATE ROLE web_accounts LOGIN PASSWORD 'acct-pw' IN ROLE kt42r_portal_accounts; "
                         "END IF; END $$"))
        << db_.error();
    // The database name is what follows the last slash of url_. Together with the server's port,
    // it builds the address both roles connect to.
    const std::string database = url_.substr(url_.rfind('/') + 1);
    const std::string where = "@127.0.0.1:" + std::to_string(PgTestServer::port()) + "/" + database;

    PgConnection read, accounts;
    ASSERT_TRUE(read.connect("postgresql://web_read:read-pw" + where)) << read.error();
    ASSERT_TRUE(accounts.connect("postgresql://web_accounts:acct-pw" + where)) << accounts.error();
    // Each case names the connection, the statement, and whether the statement must succeed.
    const struct {
        PgConnection* db;
        const char* sql;
        bool allowed;
    } cases[] = {
        {&read, "SELECT count(*) FROM records", true},
        {&read, "SELECT count(*) FROM machines", true},
        {&read, "SELECT count(*) FROM station_state JOIN machine_state USING (station) JOIN port_state USING (machine_id)",
         true},
        {&read, "UPDATE port_state SET state = ''", false},
        {&read, "INSERT INTO stations (name) VALUES ('x')", false},
        {&read, "SELECT count(*) FROM portal_accounts", false},
        {&read, "SELECT count(*) FROM portal_sessions", false},
        {&accounts, "SELECT count(*) FROM records", false},
        {&accounts, "DELETE FROM portal_audit", false},
        {&accounts, "SELECT count(*) FROM portal_accounts", true},
        {&read, "SELECT count(*) FROM intake_drives JOIN intake_samples USING (station, lot_key, serial_key) "
                "JOIN intake_verifications USING (station, lot_key, serial_key)", true},
        {&read, "DELETE FROM intake_drives", false},
        {&read, "SELECT count(*) FROM portal_account_customers", false},
        {&accounts, "SELECT count(*) FROM intake_drives", false},
        {&accounts, "SELECT count(*) FROM portal_account_customers", true},
        {&read, "SELECT count(*) FROM portal_verifications", true},
        {&read, "INSERT INTO portal_verifications (lot_key, serial_key, lot, serial, verifier, method, result, checked) "
                "VALUES ('l', 's', 'L', 'S', 'x', 'm', 'PASS', now())", false},
        {&accounts, "INSERT INTO portal_verifications (lot_key, serial_key, lot, serial, verifier, method, result, checked) "
                    "VALUES ('l', 's', 'L', 'S', 'ann', 'm', 'PASS', now())", true},
        {&accounts, "UPDATE portal_verifications SET result = 'FAIL'", false},
        {&accounts, "DELETE FROM portal_verifications", false},
    };
    // A refusal must come with SQLSTATE 42501, PostgreSQL's insufficient privilege. A statement
    // that fails for another reason, such as a missing table, therefore fails the test instead of
    // counting as refused.
    for (const auto& c : cases) {
        PgRows rows;
        EXPECT_EQ(c.db->query(c.sql, {}, rows), c.allowed) << c.sql;
        if (!c.allowed) {
            EXPECT_EQ(c.db->sqlstate(), "42501") << c.sql << ": " << c.db->error();
        }
    }
    // AccountStore works under the accounts role alone: adding an account, a failed login with its
    // throttle and audit rows, and a successful login need no further grant.
    AccountStore store(accounts);
    std::string message;
    ASSERT_TRUE(store.add("ann", Role::Auditor, PASSWORD, message)) << message;
    EXPECT_EQ(login(store, "ann", "wrong"), LoginOutcome::Wrong);
    EXPECT_EQ(login(store, "ann", PASSWORD), LoginOutcome::Ok);
}

// Fills records with generated rows so the search's plans can be checked with EXPLAIN.
class PortalSearch : public PortalDb {
protected:
    void SetUp() override
    {
        PortalDb::SetUp();
        // When the base SetUp has skipped the test, nothing is inserted.
        if (IsSkipped())
            return;
        // Enough rows that a plan has a choice; the bytes are not read here.
        ASSERT_TRUE(db_.exec(
            "INSERT INTO stations (name) SELECT 'station ' || i FROM generate_series(0, 4) i;"
            "INSERT INTO records (machine_id, record_no, record, station, started_at, drive_serial, "
            "drive_model, result) SELECT 'M' || (i % 20), i, decode(repeat('00', 256), 'hex'), "
            "'station ' || (i % 5), timestamp '2024-01-01' + i * interval '1 minute', "
            "'SN' || lpad(i::text, 7, '0'), 'MODEL' || (i % 50), i % 7 "
            "FROM generate_series(1, 20000) i; ANALYZE records"))
            << db_.error();
    }

    // Runs EXPLAIN on the statement the portal builds for the filter, with the same parameters. It
    // returns the plan's lines joined by newlines, so a test can search them for index names.
    std::string plan(const DriveFilter& f)
    {
        const SqlQuery q = drive_search_query(f);
        PgRows rows;
        EXPECT_TRUE(db_.query("EXPLAIN " + q.sql, q.params, rows)) << db_.error();
        std::string text;
        for (const auto& row : rows.rows)
            text += row[0] + "\n";
        return text;
    }
};

// A serial is found through its index as the table stands; every other
// field has an index that serves it (the planner may still scan a table
// where a value matches much of it).
TEST_F(PortalSearch, EveryFieldHasAnIndex)
{
    // Serials are SN plus seven digits, so the prefix SN00123 matches SN0012300 to SN0012399: 100
    // of 20000 rows, few enough that the planner picks the index without being forced.
    DriveFilter serial;
    serial.serial = "SN00123";
    EXPECT_NE(plan(serial).find("records_drive_serial"), std::string::npos) << plan(serial);

    // With sequential scans off, the planner takes any usable index. The cases below therefore
    // show that an index exists for each field, not that it would be chosen.
    ASSERT_TRUE(db_.exec("SET enable_seqscan = off"));
    DriveFilter model, station, machine, dates;
    model.model = "MODEL42";
    station.station = "station 3";
    machine.machine = "M7";
    // Equal from and to select one whole day, because the statement compares started_at below to
    // plus one day.
    dates.from = "2024-01-02";
    dates.to = "2024-01-02";
    const std::pair<DriveFilter, const char*> cases[] = {
        {model, "records_drive_model"},
        {station, "records_station_started"},
        {machine, "records_pkey"},
        {dates, "records_started_at"},
    };
    for (const auto& [filter, index] : cases)
        EXPECT_NE(plan(filter).find(index), std::string::npos) << index << "\n" << plan(filter);
}

// The intake's fields are found through the intake's indexes, and a drive
// from its intake row through the folded serial's index: as many records
// as drives are read, whatever the size of records.
TEST_F(PortalSearch, IntakeFieldsHaveIndexes)
{
    // Inserts 20000 intake rows whose lower-case serial keys match the records' serials, spread
    // over 400 customers and 1000 lots, each row with its own asset tag.
    ASSERT_TRUE(db_.exec(
        "INSERT INTO intake_drives (station, serial_key, serial, record_serial, customer, customer_key, lot, lot_key, "
        "asset_tag, asset_key, media, destination) SELECT 'station 0', lower(s), s, lower(s), 'Cust ' || (i % 400), "
        "'cust ' || (i % 400), 'LOT-' || (i % 1000), 'lot-' || (i % 1000), 'A-' || i, 'a-' || i, 'HDD', '' "
        "FROM (SELECT i, 'SN' || lpad(i::text, 7, '0') AS s FROM generate_series(1, 20000) i) x; ANALYZE intake_drives"))
        << db_.error();
    DriveFilter customer, lot, asset, scoped;
    customer.customer = "Cust 3";
    // The lot carries a leading space, and the plan must still reach the lot index.
    lot.lot = " lot-7";
    asset.asset = "A-77";
    scoped.serial = "SN00001";
    // scope holds the customer keys an account may see. A serial search under it must use both the
    // records' serial index and an intake index.
    scoped.scope = std::vector<std::string>{"cust 3"};
    const std::pair<DriveFilter, std::vector<const char*>> cases[] = {
        {customer, {"intake_drives_customer", "records_drive_serial_folded"}},
        {lot, {"intake_drives_lot", "records_drive_serial_folded"}},
        {asset, {"intake_drives_asset", "records_drive_serial_folded"}},
        {scoped, {"using records_drive_serial on", "on intake_drives_"}},
    };
    // Every listed name must appear in the filter's plan.
    for (const auto& [filter, indexes] : cases)
        for (const char* index : indexes)
            EXPECT_NE(plan(filter).find(index), std::string::npos) << index << "\n" << plan(filter);
}

// Records stored as a station stores them read back through the codec;
// a prefix finds the drives it starts, a wildcard in it is plain text.
TEST_F(PortalDb, SearchAndFetchDecodeStoredRecords)
{
    // A store opened as station bench 1 writes 30 duplicator records of machine QD01 the way a
    // station sends them.
    central::CentralStore station("bench 1");
    std::string message;
    ASSERT_TRUE(station.open(url_, message)) << message;
    const auto records = test::duplicator_records(0, 30);
    central::StoreResult result;
    ASSERT_TRUE(station.store_batch(test::central_machine("QD01"), records.data(), 30, result, message)) << message;

    DriveReader reader(db_);
    DriveFilter f;
    f.serial = "WD-1";
    std::vector<DriveRecord> rows;
    ASSERT_TRUE(reader.search(f, rows)) << reader.error();
    ASSERT_EQ(rows.size(), 11u);  // WD-1, WD-10 .. WD-19
    for (const DriveRecord& r : rows) {
        // rfind at position 0 is a starts-with check.
        EXPECT_EQ(r.summary.serial.rfind("WD-1", 0), 0u) << r.summary.serial;
        EXPECT_EQ(r.layout, RecordLayout::Duplicator);
        EXPECT_EQ(r.station, "bench 1");
    }
    // The underscore is searched as itself, so nothing matches. As a LIKE wildcard, followed by
    // the % the search appends, it would match every serial here.
    f.serial = "WD-_";
    ASSERT_TRUE(reader.search(f, rows));
    EXPECT_TRUE(rows.empty());
    // Resetting f clears the serial, so only the result filter applies.
    f = {};
    f.result = ResultFilter::Fail;
    ASSERT_TRUE(reader.search(f, rows));
    EXPECT_EQ(rows.size(), 6u);  // every fifth record failed

    DriveRecord r;
    bool found = false;
    // fetch takes the machine, generation and record number. Its return value reports an error,
    // while found tells whether the row exists.
    ASSERT_TRUE(reader.fetch("QD01", 1, 12, r, found)) << reader.error();
    ASSERT_TRUE(found);
    EXPECT_EQ(r.summary.serial, "WD-12");
    // The stored bytes must equal the record's 256-byte slice of the buffer that was sent; record
    // 12 starts at 12 * 256.
    EXPECT_TRUE(std::equal(r.stored.bytes.begin(), r.stored.bytes.end(), records.begin() + 12 * 256));
    // Generation 2 was never stored, so the call succeeds with found false.
    ASSERT_TRUE(reader.fetch("QD01", 2, 12, r, found));
    EXPECT_FALSE(found);
}

}  // namespace
}  // namespace kt42r::portal
