// The central store and sender against a real PostgreSQL server that the
// test starts itself (pg_server.sh).
#include "central/central_sender.h"
#include "central/central_store.h"
#include "central/cursor_file.h"
#include "central/intake_sync.h"
#include "logstore/log_data_file.h"
#include "tests/central/central_records.h"
#include "tests/central/pg_test_server.h"
#include "tests/fixtures/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace kt42r::test {
namespace {

using namespace central;

std::string scalar(const std::string& url, const std::string& sql)
{
    PgConnection db;
    EXPECT_TRUE(db.connect(url)) << db.error();
    PgRows rows;
    EXPECT_TRUE(db.query(sql, {}, rows)) << db.error();
    return rows.rows.empty() ? "" : rows.rows[0][0];
}

class CentralServer : public PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        PgConnection db;
        ASSERT_TRUE(db.connect(url_)) << db.error();
        std::string message;
        ASSERT_TRUE(migrate_schema(db, message)) << message;
    }

    void open(CentralStore& store)
    {
        std::string message;
        EXPECT_TRUE(store.open(url_, message)) << message;
    }

    StoreResult store(CentralStore& s, const MachineInfo& info, const std::vector<std::uint8_t>& records)
    {
        StoreResult result;
        std::string message;
        EXPECT_TRUE(s.store_batch(info, records.data(), records.size() / LOG_RECORD_SIZE, result, message))
            << message;
        return result;
    }
};

TEST_F(PgTest, SchemaMigratesOnceAndANewerOneIsRefused)
{
    CentralStore store("s1");
    std::string message;
    EXPECT_FALSE(store.open(url_, message));
    EXPECT_NE(message.find("has no schema yet: run kt42r-central init"), std::string::npos) << message;

    PgConnection db;
    ASSERT_TRUE(db.connect(url_)) << db.error();
    ASSERT_TRUE(migrate_schema(db, message)) << message;
    const std::string current = std::to_string(SCHEMA_VERSION), newer = std::to_string(SCHEMA_VERSION + 1);
    EXPECT_EQ(message, "schema version 0 -> " + current);
    ASSERT_TRUE(migrate_schema(db, message)) << message;
    EXPECT_EQ(message, "schema version " + current + " is current; nothing to do");
    EXPECT_EQ(scalar(url_, "SELECT count(*) FROM kt42r_about"), "1");
    ASSERT_TRUE(store.open(url_, message)) << message;
    EXPECT_EQ(store.database_id().size(), 36u);
    store.close();

    ASSERT_TRUE(db.exec("INSERT INTO kt42r_schema (version) VALUES (" + newer + ")"));
    EXPECT_FALSE(migrate_schema(db, message));
    EXPECT_EQ(message, "the central database has schema version " + newer + ", newer than this program knows (" +
                           current + "): update this program");
    EXPECT_FALSE(store.open(url_, message));
    EXPECT_NE(message.find("newer than this program knows"), std::string::npos) << message;
}

// A database an older program filled (schema 1, key machine and number)
// keeps its rows as log generation 1; afterwards one number holds a record
// of each generation, and a conflict is one of the same generation.
TEST_F(PgTest, MigrationKeepsStoredRowsAsTheFirstGeneration)
{
    PgConnection db;
    ASSERT_TRUE(db.connect(url_)) << db.error();
    std::string message;
    ASSERT_TRUE(migrate_schema(db, message, 1)) << message;
    ASSERT_TRUE(db.exec("INSERT INTO stations (name) VALUES ('old')"));
    ASSERT_TRUE(db.exec("INSERT INTO records (machine_id, record_no, record, station) "
                        "VALUES ('M1', 5, decode(repeat('ab', 256), 'hex'), 'old')"));
    ASSERT_TRUE(db.exec("INSERT INTO conflicts (machine_id, record_no, stored_station, arriving_station, record) "
                        "VALUES ('M1', 5, 'old', 'old', decode(repeat('cd', 256), 'hex'))"));
    ASSERT_TRUE(migrate_schema(db, message, 2)) << message;
    EXPECT_EQ(message, "schema version 1 -> 2");
    EXPECT_EQ(scalar(url_, "SELECT generation FROM records"), "1");
    EXPECT_EQ(scalar(url_, "SELECT generation FROM conflicts"), "1");
    EXPECT_TRUE(db.exec("INSERT INTO records (machine_id, record_no, generation, record, station) "
                        "VALUES ('M1', 5, 2, decode(repeat('cd', 256), 'hex'), 'old')"));
    EXPECT_FALSE(db.exec("INSERT INTO records (machine_id, record_no, generation, record, station) "
                         "VALUES ('M1', 5, 2, decode(repeat('ef', 256), 'hex'), 'old')"));
}

// What later schemas add is the portal's: a station sends its records and
// intake to a central that stands at the stations' schema, and is told to
// migrate one older than that.
TEST_F(PgTest, StationWorksWithACentralAtTheStationsSchema)
{
    PgConnection db;
    ASSERT_TRUE(db.connect(url_)) << db.error();
    std::string message;
    ASSERT_TRUE(migrate_schema(db, message, STATION_SCHEMA_VERSION - 1)) << message;
    CentralStore store("s1");
    EXPECT_FALSE(store.open(url_, message));
    EXPECT_EQ(message, "the central database has schema version " + std::to_string(STATION_SCHEMA_VERSION - 1) +
                           ", this program needs " + std::to_string(STATION_SCHEMA_VERSION) +
                           ": run kt42r-central init URL to migrate it");

    ASSERT_TRUE(migrate_schema(db, message, STATION_SCHEMA_VERSION)) << message;
    ASSERT_LT(STATION_SCHEMA_VERSION, SCHEMA_VERSION);
    ASSERT_TRUE(store.open(url_, message)) << message;
    ASSERT_TRUE(store.check_can_store(message)) << message;
    const auto records = duplicator_records(0, 3);
    StoreResult result;
    ASSERT_TRUE(store.store_batch(central_machine("QS06"), records.data(), 3, result, message)) << message;
    EXPECT_EQ(result.stored, 3u);
    StationIntake intake;
    intake.store.drives = {{"SN-1", "Acme", "LOT-1", "A-1", MediaType::Hdd, "Resale"}};
    intake.store.verifications = {{"LOT-1", "SN-1", "Sam Roe", "read back", "PASS", "2024-03-08T10:00:00Z"}};
    IntakeCounts counts;
    ASSERT_TRUE(store_intake(db, "s1", intake, counts, message)) << message;
    EXPECT_EQ(counts.written, 2u);
}

TEST_F(PgTest, ConnectionFailuresSayWhatToCheck)
{
    const std::string dbname = url_.substr(url_.rfind('/') + 1);
    const std::string other_pgpass = PgTestServer::dir() + "/wrong-pgpass";
    write_text(other_pgpass, "*:*:*:kt42r:not-the-password\n");
    std::filesystem::permissions(other_pgpass, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_write);
    struct Case {
        std::string url;
        const char* pgpass;  // null: the right one
        PgFailure failure;
        const char* words;
    } cases[] = {
        {"postgresql://kt42r@127.0.0.1:1/" + dbname, nullptr, PgFailure::Unreachable,
         "cannot reach the central database (host=127.0.0.1 port=1"},
        {url_, other_pgpass.c_str(), PgFailure::LoginRefused, "refused the login"},
        {url_ + "?sslmode=require", nullptr, PgFailure::Unreachable, "SSL"},
        {"postgresql://kt42r@127.0.0.1:" + std::to_string(PgTestServer::port()) + "/no_such_db",
         nullptr, PgFailure::NoDatabase, "does not exist"},
        {"postgresql://[::1", nullptr, PgFailure::BadUrl, "bad connection URL"},
    };
    const std::string right = PgTestServer::dir() + "/pgpass";
    for (const auto& c : cases) {
        setenv("PGPASSFILE", c.pgpass ? c.pgpass : right.c_str(), 1);
        PgConnection db;
        EXPECT_FALSE(db.connect(c.url)) << c.url;
        EXPECT_EQ(db.failure(), c.failure) << c.url << ": " << db.error();
        const std::string message = connection_message(db, c.url);
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
        EXPECT_EQ(message.find("not-the-password"), std::string::npos) << message;
    }
    setenv("PGPASSFILE", right.c_str(), 1);
    PgConnection socket;
    EXPECT_TRUE(socket.connect(PgTestServer::url(dbname, false))) << socket.error();
}

TEST_F(CentralServer, SameRecordTwiceIsStoredOnceAndADifferentOneIsKeptAside)
{
    const MachineInfo info = central_machine("QX01");
    CentralStore s1("station one");
    CentralStore s2("station two");
    open(s1);
    open(s2);

    StoreResult r = store(s1, info, duplicator_records(0, 10));
    EXPECT_EQ(r.stored, 10u);
    r = store(s1, info, duplicator_records(0, 10));  // the whole batch again
    EXPECT_EQ(r.stored, 0u);
    EXPECT_EQ(r.duplicates, 10u);
    r = store(s2, info, duplicator_records(5, 10));  // half of it again
    EXPECT_EQ(r.stored, 5u);
    EXPECT_EQ(r.duplicates, 5u);
    EXPECT_TRUE(r.conflicts.empty());

    // Records 12 and 13 come again from the other station, with other bytes.
    auto changed = duplicator_records(12, 2, 0x5a);
    r = store(s1, info, changed);
    EXPECT_EQ(r.stored, 0u);
    ASSERT_EQ(r.conflicts.size(), 2u);
    EXPECT_EQ(r.conflicts[0].record_no, 12u);
    EXPECT_EQ(r.conflicts[0].stored_station, "station two");
    r = store(s1, info, changed);  // and once more: no second conflict row
    EXPECT_TRUE(r.conflicts.empty());

    // One batch that holds record 20 twice, with other bytes the second
    // time: in file order the second starts a new log generation (the
    // machine's numbers went back), so both are stored, neither aside.
    auto twice = duplicator_records(20, 1);
    const auto other = duplicator_record(20, 0x77);
    twice.insert(twice.end(), other.begin(), other.end());
    r = store(s2, info, twice);
    EXPECT_EQ(r.stored, 2u);
    EXPECT_TRUE(r.conflicts.empty());
    EXPECT_EQ(r.last_generation, 2u);
    EXPECT_EQ(scalar(url_, "SELECT count(*) FROM records"), "17");
    EXPECT_EQ(scalar(url_, "SELECT string_agg(generation || '/' || record_no, ',' ORDER BY generation) "
                           "FROM records WHERE record_no = 20"),
              "1/20,2/20");
    EXPECT_EQ(scalar(url_, "SELECT string_agg(record_no || ':' || stored_station || '>' || "
                           "arriving_station, ',' ORDER BY record_no) FROM conflicts"),
              "12:station two>station one,13:station two>station one");

    std::vector<std::uint8_t> back;
    std::string message;
    ASSERT_TRUE(s1.fetch_records("QX01", back, message)) << message;
    auto expected = duplicator_records(0, 15);
    expected.insert(expected.end(), twice.begin(), twice.end());
    EXPECT_EQ(back, expected);  // the first bytes stand; file order: generation, then number
    MachineInfo seen;
    bool found = false;
    ASSERT_TRUE(s1.fetch_machine("QX01", seen, found, message)) << message;
    EXPECT_TRUE(found);
    EXPECT_EQ(seen.bytes, info.bytes);
    EXPECT_EQ(scalar(url_, "SELECT kind || ' ' || model || ' ' || nickname || ' ' || station "
                           "FROM machines"),
              "duplicator QP4810XRS007 bench QX01 station two");  // as last seen
}

TEST_F(CentralServer, ServerKilledMidTransactionLosesNothingAndDoublesNothing)
{
    const MachineInfo info = central_machine("QX02");
    const auto records = duplicator_records(0, 500);
    CentralStore s("s1");
    open(s);
    s.before_commit = [] { PgTestServer::kill(); };
    StoreResult r;
    std::string message;
    EXPECT_FALSE(s.store_batch(info, records.data(), 500, r, message));
    EXPECT_FALSE(message.empty());
    PgTestServer::restart();

    EXPECT_EQ(scalar(url_, "SELECT count(*) FROM records"), "0");
    s.before_commit = nullptr;
    ASSERT_TRUE(s.open(url_, message)) << message;
    r = store(s, info, records);
    EXPECT_EQ(r.stored, 500u);
    r = store(s, info, records);
    EXPECT_EQ(r.stored, 0u);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(s.fetch_records("QX02", back, message)) << message;
    EXPECT_EQ(back, records);
}

// Polls the sender until pred holds or 60 s have passed.
template <typename Pred>
bool wait_for(CentralSender& sender, Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (pred(sender.state()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(CentralServer, SenderCatchesUpAcrossAServerKillAndAfterARestart)
{
    const std::string work = make_temp_dir("sender");
    const std::string db_dir = work + "/DATABASE";
    std::filesystem::create_directories(db_dir);
    const MachineInfo a = central_machine("QX/03");
    const MachineInfo b = central_machine("ER04", '5');
    write_log_file(logdata_file_path(db_dir, a.machine_id()), duplicator_records(0, 1000));
    write_log_file(logdata_file_path(db_dir, b.machine_id()), duplicator_records(0, 37));

    SenderSettings settings{url_, "bench", db_dir, work + "/CENTRAL"};
    settings.batch_records = 100;
    settings.backoff_first_ms = 50;
    settings.backoff_max_ms = 200;
    {
        CentralSender sender(settings);
        std::atomic<int> commits{0};
        std::atomic<bool> killed{false};
        sender.set_before_commit([&] {
            if (++commits == 3) {
                PgTestServer::kill();
                killed = true;
            }
        });
        sender.machine_known(a);
        sender.machine_known(b);
        sender.start();
        ASSERT_TRUE(wait_for(sender, [](const SenderState& s) { return s.phase == SenderPhase::Unreachable; }));
        EXPECT_TRUE(killed);
        EXPECT_GT(sender.state().waiting, 0u);
        PgTestServer::restart();
        ASSERT_TRUE(wait_for(sender, [](const SenderState& s) { return s.phase == SenderPhase::UpToDate; }))
            << state_line(sender.state());

        // A record stored now is sent at once.
        append_log_record(logdata_file_path(db_dir, a.machine_id()), duplicator_record(1000).data(),
                          LOG_RECORD_SIZE);
        sender.record_stored(a);
        ASSERT_TRUE(wait_for(sender, [&](const SenderState&) {
            return scalar(url_, "SELECT count(*) FROM records") == "1038";
        }));
        EXPECT_EQ(sender.state().conflicts, 0u);
    }
    EXPECT_EQ(read_cursor(cursor_file_path(work + "/CENTRAL", a.machine_id())).records, 1001u);
    CentralStore check("check");
    open(check);
    std::vector<std::uint8_t> back;
    std::string message;
    ASSERT_TRUE(check.fetch_records(a.machine_id(), back, message)) << message;
    EXPECT_EQ(back, duplicator_records(0, 1001));

    // A restart with the cursors sends nothing again; without a cursor
    // everything goes again and is stored once.
    std::filesystem::remove(cursor_file_path(work + "/CENTRAL", b.machine_id()));
    {
        CentralSender sender(settings);
        sender.machine_known(a);
        sender.machine_known(b);
        sender.start();
        ASSERT_TRUE(wait_for(sender, [](const SenderState& s) { return s.phase == SenderPhase::UpToDate; }));
        EXPECT_EQ(sender.state().stored, 0u);
    }
    EXPECT_EQ(read_cursor(cursor_file_path(work + "/CENTRAL", b.machine_id())).records, 37u);
    EXPECT_EQ(scalar(url_, "SELECT count(*) FROM records"), "1038");
    std::filesystem::remove_all(work);
}

// A station whose machine's log restarted twice (cleared, then its board
// replaced) sends every record, in batches that cut across the
// generations, and central reads them back in file order, the local
// report's: nothing lands in conflicts.
TEST_F(CentralServer, SenderSendsEachLogGeneration)
{
    const std::string work = make_temp_dir("generations");
    const std::string db_dir = work + "/DATABASE";
    std::filesystem::create_directories(db_dir);
    const MachineInfo a = central_machine("QX07");
    std::vector<std::uint8_t> file = duplicator_records(0, 30);
    for (const auto& more : {duplicator_records(0, 20, 1), duplicator_records(5, 10, 2)})
        file.insert(file.end(), more.begin(), more.end());
    write_log_file(logdata_file_path(db_dir, a.machine_id()), file);

    SenderSettings settings{url_, "bench", db_dir, work + "/CENTRAL"};
    settings.batch_records = 7;
    {
        CentralSender sender(settings);
        sender.machine_known(a);
        sender.start();
        ASSERT_TRUE(wait_for(sender, [](const SenderState& s) { return s.phase == SenderPhase::UpToDate; }))
            << state_line(sender.state());
        EXPECT_EQ(sender.state().stored, 60u);
        EXPECT_EQ(sender.state().conflicts, 0u);
    }
    const Cursor cursor = read_cursor(cursor_file_path(work + "/CENTRAL", a.machine_id()));
    EXPECT_EQ(cursor.records, 60u);
    EXPECT_EQ(cursor.generation, 3u);
    EXPECT_EQ(scalar(url_, "SELECT string_agg(generation || ':' || n, ',' ORDER BY generation) FROM "
                           "(SELECT generation, count(*) AS n FROM records GROUP BY generation) g"),
              "1:30,2:20,3:10");
    CentralStore check("check");
    open(check);
    std::vector<std::uint8_t> back;
    std::string message;
    ASSERT_TRUE(check.fetch_records(a.machine_id(), back, message)) << message;
    EXPECT_EQ(back, file);
    std::filesystem::remove_all(work);
}

// The heartbeat goes from the sender's thread beside the records, carries
// what the pages published last, and comes back after the server was
// stopped hard; the records are sent as ever.
TEST_F(CentralServer, SenderBeatsWithThePagesStateBesideTheRecords)
{
    const std::string work = make_temp_dir("heartbeat");
    const std::string db_dir = work + "/DATABASE";
    std::filesystem::create_directories(db_dir);
    const MachineInfo a = central_machine("QX08");
    write_log_file(logdata_file_path(db_dir, a.machine_id()), duplicator_records(0, 30));
    auto state = [](const char* progress) {
        return StationLive{{{"QX08", "KT-42", "v2.36.8", "", "COPY", {{"Write", progress, "120.0"}}}}};
    };
    const std::string progress_sql = "SELECT h.interval_ms || ' ' || p.progress FROM station_state h "
                                     "JOIN machine_state USING (station) JOIN port_state p USING (machine_id)";
    auto shows = [&](const std::string& expected) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            PgConnection db;
            PgRows rows;
            if (db.connect(url_) && db.query(progress_sql, {}, rows) && rows.rows.size() == 1 &&
                rows.rows[0][0] == expected)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };

    LiveStateBoard live;
    live.publish(state("1.00%"));
    SenderSettings settings{url_, "bench", db_dir, work + "/CENTRAL"};
    settings.live = &live;
    settings.heartbeat_ms = 50;
    settings.rescan_ms = 200;
    settings.backoff_first_ms = 50;
    settings.backoff_max_ms = 200;
    {
        CentralSender sender(settings);
        sender.machine_known(a);
        sender.start();
        EXPECT_TRUE(shows("50 1.00%"));
        live.publish(state("2.00%"));
        EXPECT_TRUE(shows("50 2.00%"));
        ASSERT_TRUE(wait_for(sender, [](const SenderState& s) { return s.phase == SenderPhase::UpToDate; }));

        PgTestServer::kill();
        live.publish(state("3.00%"));
        PgTestServer::restart();
        EXPECT_TRUE(shows("50 3.00%"));
        EXPECT_TRUE(sender.take_notes().empty());
    }
    EXPECT_EQ(scalar(url_, "SELECT count(*) FROM records"), "30");
    std::filesystem::remove_all(work);
}

// Each problem that keeps a station's records out is told as itself, with
// the server's words, from the first try: a user who may only read is
// never "up to date".
TEST_F(CentralServer, SenderSaysWhichProblemKeepsTheRecordsOut)
{
    const std::string port = std::to_string(PgTestServer::port());
    const std::string dbname = url_.substr(url_.rfind('/') + 1);
    PgConnection admin;
    ASSERT_TRUE(admin.connect(url_)) << admin.error();
    for (const char* role : {"kt42r_reader", "kt42r_stranger"})
        admin.exec(std::string("CREATE ROLE ") + role + " LOGIN PASSWORD 'role-password'");
    ASSERT_TRUE(admin.exec("GRANT SELECT ON ALL TABLES IN SCHEMA public TO kt42r_reader")) << admin.error();
    const std::string newer = PgTestServer::create_database("t_sender_newer_schema");
    {
        PgConnection db;
        ASSERT_TRUE(db.connect(newer)) << db.error();
        std::string message;
        ASSERT_TRUE(migrate_schema(db, message)) << message;
        ASSERT_TRUE(db.exec("INSERT INTO kt42r_schema (version) VALUES (" + std::to_string(SCHEMA_VERSION + 1) + ")"));
    }
    const std::string bare = PgTestServer::create_database("t_sender_no_schema");
    const std::string right = PgTestServer::dir() + "/pgpass";
    const std::string pgpass = PgTestServer::dir() + "/roles-pgpass";
    const std::string wrong = PgTestServer::dir() + "/wrong-pgpass";
    write_text(pgpass, read_text(right) + "*:*:*:kt42r_reader:role-password\n*:*:*:kt42r_stranger:role-password\n");
    write_text(wrong, "*:*:*:kt42r:not-the-password\n");
    for (const std::string& f : {pgpass, wrong})
        std::filesystem::permissions(f, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string work = make_temp_dir("problems");
    const std::string db_dir = work + "/DATABASE";
    std::filesystem::create_directories(db_dir);
    const MachineInfo machine = central_machine("QX05");
    write_log_file(logdata_file_path(db_dir, machine.machine_id()), duplicator_records(0, 5));
    const struct {
        std::string url;
        const std::string* pgpass;
        const char* text;   // the status bar's, before " since HH:MM"
        const char* words;  // in the problem (the tooltip)
    } cases[] = {
        {"postgresql://kt42r@127.0.0.1:1/kt42r", &pgpass, "Central: unreachable", "cannot reach"},
        {url_, &wrong, "Central: login refused", "password authentication failed"},
        {"postgresql://kt42r@127.0.0.1:" + port + "/no_such_db", &pgpass, "Central: no such database",
         "\"no_such_db\" does not exist"},
        {newer, &pgpass, "Central: schema newer than this program", "update this program"},
        {bare, &pgpass, "Central: needs kt42r-central init", "has no schema yet"},
        {"postgresql://kt42r_stranger@127.0.0.1:" + port + "/" + dbname, &pgpass,
         "Central: permission denied", "permission denied for table"},
        {"postgresql://kt42r_reader@127.0.0.1:" + port + "/" + dbname, &pgpass, "Central: permission denied",
         "user kt42r_reader may not store records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        setenv("PGPASSFILE", c.pgpass->c_str(), 1);
        SenderSettings settings{c.url, "bench", db_dir, work + "/CENTRAL"};
        settings.backoff_first_ms = 50;
        CentralSender sender(settings);
        sender.machine_known(machine);
        bool stored = false;
        sender.start();
        EXPECT_TRUE(wait_for(sender, [&](const SenderState& s) {
            stored = stored || s.phase == SenderPhase::UpToDate || s.phase == SenderPhase::Waiting;
            return s.phase == SenderPhase::Unreachable;
        }));
        const SenderState state = sender.state();
        EXPECT_FALSE(stored);
        EXPECT_EQ(state_text(state).rfind(std::string(c.text) + " since ", 0), 0u) << state_text(state);
        EXPECT_NE(state.problem.find(c.words), std::string::npos) << state.problem;
    }
    setenv("PGPASSFILE", right.c_str(), 1);
    EXPECT_EQ(scalar(url_, "SELECT count(*) FROM records"), "0");
    std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace kt42r::test
