// kt42r-find --central against a test PostgreSQL server: the same log data
// files fill a working folder (searched through its index) and a central
// database, and every query of a table gives the same bytes and exit code
// from both, in every format, with the number of matches the records call
// for. The table holds LIKE wildcards, quotes, backslashes and SQL meant to
// escape its string: each is only text to look for.
#include "central/central_store.h"
#include "central/intake_sync.h"
#include "central/pg_connection.h"
#include "tests/central/pg_test_server.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/index_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kt42r {
namespace {

using test::made_record;
using test::RecordFields;

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// A machine of the fixture and its records in log data file order.
struct Log {
    MachineInfo info;
    std::vector<LogRecord> records;
};

RecordFields on(std::uint32_t number, std::string serial, int day, int result = 0)
{
    RecordFields f;
    f.number = number;
    f.serial = std::move(serial);
    f.start = {2024, 3, day, 10, 0, 0};
    f.result = result;
    return f;
}

RecordFields with_model(RecordFields f, std::string model)
{
    f.model = std::move(model);
    return f;
}

// A duplicator whose numbers go back once (a second generation), an eraser
// (whose result code 1 is FAIL where a duplicator's is ABORT), a machine
// whose ID holds a quote and wildcards, and 520 ordinary records (more than
// one batch of central's cursor).
// Records 5 and 6 of the duplicator and the eraser's first start at the
// same second: machine, then log order decide.
std::vector<Log> logs()
{
    RecordFields undated = on(7, "xzy", 1);
    undated.start.month = 13;
    RecordFields compare = on(3, "\xc3\xa4\xc3\xb6-2", 16, 2);
    compare.job = 2;
    std::vector<LogRecord> dup;
    for (const RecordFields& f :
         {with_model(on(0, "WD-WCC4N7LZ0001", 10), "WDC WD10EZEX-08WN4A0"),
          with_model(on(1, "50%_OFF", 11, 2), "HDD 100% _SALE_"), with_model(on(2, "a\\b%", 12, 1), "Back\\Slash"),
          on(3, "AB\"CD'EF", 13, 80), with_model(on(4, "';DROP TABLE t;--", 14), "'; DROP TABLE records; --"), on(5, "%' OR '1'='1", 15),
          on(6, "x_y", 15), undated, on(2, "\xc3\x84\xc3\x96-1", 16), compare})
        dup.push_back(made_record('3', f));
    std::vector<LogRecord> era;
    for (const RecordFields& f : {with_model(on(0, "wd-lower-1", 15), "WDC WD5000"), on(1, "E-FAIL-1", 17, 1),
                                  on(2, "E-FAIL-2", 18, 2), on(3, "X_Y", 19)})
        era.push_back(made_record('5', f));
    return {{test::index_machine("DUP-01", '3', "left"), dup},
            {test::index_machine("ERA-01", '5', "right \"R\""), era},
            {test::index_machine("Q'M_%", '5', "odd"), {made_record('5', on(0, "ODD-1", 20))}},
            {test::index_machine("BULK-07", '3', "bulk"), test::made_records('3', "BK-", 0, 520)}};
}

class FindCentral : public test::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped())
            return;
        // A folder of each test's own: ctest runs them side by side.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) / (std::string("kt42r_find_central_") + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        central::PgConnection db;
        ASSERT_TRUE(db.connect(url_)) << db.error();
        std::string message;
        ASSERT_TRUE(central::migrate_schema(db, message)) << message;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The same records in the working folder and in central.
    void fill(const std::vector<Log>& logs)
    {
        std::vector<MachineInfo> machines;
        for (const Log& l : logs)
            machines.push_back(l.info);
        const std::string db_dir = test::write_database(dir_.string(), machines);
        central::CentralStore store("station-1");
        std::string message;
        ASSERT_TRUE(store.open(url_, message)) << message;
        for (const Log& l : logs) {
            ASSERT_TRUE(test::append_records(db_dir, l.info.machine_id(), l.records));
            std::vector<std::uint8_t> bytes;
            for (const LogRecord& r : l.records)
                bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end());
            central::StoreResult result;
            ASSERT_TRUE(store.store_batch(l.info, bytes.data(), l.records.size(), result, message)) << message;
            ASSERT_EQ(result.stored, l.records.size());
        }
    }

    // The same intake in the working folder and, as its station sent it,
    // on central.
    void fill_intake(const std::string& csv)
    {
        test::write_text((dir_ / INTAKE_FILE).string(), csv);
        StationIntake intake;
        std::string message;
        ASSERT_TRUE(load_intake(dir_.string(), intake.store, message)) << message;
        central::PgConnection db;
        ASSERT_TRUE(db.connect(url_)) << db.error();
        central::IntakeCounts counts;
        ASSERT_TRUE(central::store_intake(db, "station-1", intake, counts, message)) << message;
    }

    // kt42r-find with these arguments (quoted for the shell where needed).
    ToolRun find(const std::string& args)
    {
        const std::string err = (dir_ / "stderr.txt").string();
        const std::string command =
            "\"" KT42R_FIND "\" --workdir \"" + dir_.string() + "\" " + args + " 2>\"" + err + "\"";
        ToolRun run;
        run.code = test::run_command(command, run.out);
        run.err = test::read_text(err);
        return run;
    }
    ToolRun find_central(const std::string& args) { return find("--central '" + url_ + "' " + args); }

    std::filesystem::path dir_;
};

std::size_t lines(const std::string& text)
{
    std::size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST_F(FindCentral, EveryQueryFindsTheSameRecordsInEveryFormat)
{
    fill(logs());
    fill_intake("serial,customer,lot,asset_tag\r\n"
                "WD-WCC4N7LZ0001,Acme,LOT-1,A-1\r\n"
                "wd-lower-1,\" acme \",lot-1,A-2\r\n"
                "E-FAIL-1,O'Brien'); DROP TABLE records; --,LOT-2,A-3\r\n"
                "%' OR '1'='1,Beta,LOT-2,%\r\n"
                "NOT-ERASED,Acme,LOT-1,A-5\r\n");
    const struct {
        const char* args;
        std::size_t matches;
    } queries[] = {
        {"", 535},
        {"--serial wd-wcc4", 1},
        {"--serial WD-wcc4n7lz0001 --exact", 1},
        {"--serial LZ", 1},  // too short for the trigram index
        {"--serial %", 3},
        {"--serial _", 3},
        {"--serial x_y", 2},  // x_y and X_Y, not xzy
        {"--serial '\\'", 1},
        {"--serial 'a\\b%' --exact", 1},
        {"--serial \"'\"", 3},
        {"--serial '\"'", 1},
        {"--serial \"'; DROP TABLE records; --\"", 0},  // longer than a serial field
        {"--serial \"';DROP\"", 1},
        {"--serial \"%' OR '1'='1\"", 1},
        {"--serial \"%' OR '1'='1\" --exact", 1},
        {"--model \"'; DROP TABLE records; --\"", 1},
        {"--model \"'; drop table RECORDS; --\" --exact", 1},
        {"--model \"x' OR 1=1 --\" --exact", 0},
        {"--machine \"DUP-01' OR '1'='1\"", 0},
        {"--machine \"Q'M_%\"", 1},
        {"--machine 'Q_M_%'", 0},
        {"--machine 'DUP-0%'", 0},
        // Only ASCII letters fold: ä and Ä are different letters, however
        // long the part is.
        {"--serial \xc3\xa4\xc3\xb6", 1},
        {"--serial \xc3\xa4\xc3\xb6-", 1},
        {"--model wdc", 2},
        {"--model '100% _'", 1},
        {"--model back\\\\slash", 1},
        {"--result ABORT", 1 + 38},
        {"--result FAIL", 5 + 104},
        {"--result PASS --machine DUP-01", 6},
        {"--result ABORT --machine ERA-01", 0},
        {"--machine ERA-01 --result FAIL", 2},
        {"--from 2024-03-15 --to 2024-03-15", 3},
        {"--to 2024-03-09", 520},  // not the undated record
        {"--from 2024-03-16", 6},
        {"--job copy --machine DUP-01", 9},
        {"--job COMPARE", 1 + 173},
        {"--serial bk-51 --from 2024-03-01 --to 2024-03-01 --result PASS", 8},
        // By the intake: the whole text, letter case and outer blanks aside.
        {"--customer ACME", 2},
        {"--customer acm", 0},
        {"--lot Lot-2", 2},
        {"--lot lot-1 --customer acme --machine ERA-01", 1},
        {"--customer acme --lot LOT-2", 0},
        {"--asset %", 1},
        {"--asset a-%", 0},
        {"--customer \"O'Brien'); DROP TABLE records; --\"", 1},
        {"--customer \"' OR '1'='1\"", 0},
        {"--lot LOT-2 --result FAIL", 1},
    };
    for (const auto& q : queries) {
        for (const char* format : {"csv", "table", "json"}) {
            SCOPED_TRACE(std::string(q.args) + " --format " + format);
            const std::string args = std::string(q.args) + " --format " + format;
            const ToolRun local = find(args);
            const ToolRun central = find_central(args);
            EXPECT_EQ(local.code, q.matches ? 0 : 1) << local.err;
            EXPECT_EQ(central.code, local.code) << central.err;
            EXPECT_EQ(central.out, local.out);
            if (std::string(format) == "csv") {
                EXPECT_EQ(lines(local.out), 1 + q.matches);
            }
        }
    }
    central::PgConnection db;
    central::PgRows rows;
    ASSERT_TRUE(db.connect(url_));
    ASSERT_TRUE(db.query("SELECT count(*) FROM records", {}, rows)) << db.error();
    EXPECT_EQ(rows.rows.at(0).at(0), "535");
}

// What keeps central from answering is said, with nothing on standard
// output, and a URL that must not be used is refused before any attempt.
TEST_F(FindCentral, ANoAnswerIsSaid)
{
    const std::string no_schema = test::PgTestServer::create_database("t_find_central_empty");
    const struct {
        std::string url;
        int code;
        const char* words;
    } cases[] = {
        {"postgresql://kt42r:secret@127.0.0.1/kt42r", 2, "keep the password out of the URL"},
        {"host=127.0.0.1 port=notaport dbname", 2, "bad connection URL"},
        {"host=127.0.0.1 port=1 dbname=kt42r connect_timeout=2", 3, "cannot reach the central database"},
        {no_schema, 3, "has no schema yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const ToolRun run = find("--central '" + c.url + "'");
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace kt42r
