// The search index against the log data files it is derived from: it
// agrees with them record for record after whatever happened to the index
// or the files, and a search text is only ever text.
#include "index/record_index.h"
#include "index/sqlite_db.h"
#include "logstore/log_data_file.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/index_files.h"
#include "tests/fixtures/temp_dir_test.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kt42r {
namespace {

using index::IndexMatch;
using index::IndexQuery;
using index::RecordIndex;
using test::append_records;
using test::index_differences;
using test::index_machine;
using test::made_records;

class RecordIndexTest : public test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        db_dir = test::write_database(dir(), {index_machine("DUP-01", '3', "left"),
                                              index_machine("ERA-01", '5', "right")});
        ASSERT_TRUE(append_records(db_dir, "DUP-01", made_records('3', "WD-A", 0, 50)));
        ASSERT_TRUE(append_records(db_dir, "ERA-01", made_records('5', "WD-B", 0, 20)));
    }
    std::string index_path() const { return join_path(db_dir, index::INDEX_FILE_NAME); }

    // Opens and catches up as every program does; the records it indexed.
    std::uint64_t catch_up(RecordIndex& index)
    {
        std::uint64_t indexed = 0;
        EXPECT_TRUE(index::open_working_index(db_dir, index,
                                              [&](std::uint64_t done, std::uint64_t) { indexed = done; }));
        return indexed;
    }
    void expect_agrees(RecordIndex& index)
    {
        const std::vector<std::string> diff = index_differences(db_dir, index);
        EXPECT_TRUE(diff.empty()) << diff.size() << " differences, first: " << diff.front();
    }
    std::vector<IndexMatch> find(RecordIndex& index, const IndexQuery& q)
    {
        std::vector<IndexMatch> out;
        EXPECT_TRUE(index.search(q, [&](const IndexMatch& m) {
            out.push_back(m);
            return true;
        }));
        return out;
    }

    std::string db_dir;
};

TEST_F(RecordIndexTest, CatchUpIndexesOnlyWhatTheFilesGained)
{
    RecordIndex first;
    EXPECT_EQ(catch_up(first), 70u);
    expect_agrees(first);
    EXPECT_TRUE(first.take_messages().empty());
    first.close();

    // The files grew while no program ran: the next one indexes the new
    // records only, from each machine's last indexed record.
    ASSERT_TRUE(append_records(db_dir, "DUP-01", made_records('3', "WD-A", 50, 7)));
    ASSERT_TRUE(append_records(db_dir, "ERA-01", made_records('5', "WD-B", 20, 3)));
    RecordIndex second;
    EXPECT_EQ(catch_up(second), 10u);
    EXPECT_TRUE(second.take_messages().empty());
    expect_agrees(second);
    EXPECT_EQ(second.indexed_records("DUP-01"), 57u);
}

// Whatever happened to the files or the index, the next catch-up leaves an
// index that agrees with the files; a damaged or foreign index file is
// replaced, and the user hears why.
TEST_F(RecordIndexTest, AgreesWithTheFilesAfterAnyChange)
{
    struct Case {
        const char* what;
        bool told;  // the index was replaced, with a message
        std::function<void()> change;
    };
    const std::string dup_log = logdata_file_path(db_dir, "DUP-01");
    const Case cases[] = {
        {"index deleted", false, [this] { std::filesystem::remove(index_path()); }},
        {"log cut short", false, [&] {
             std::filesystem::resize_file(dup_log, LOGDATA_HEADER_SIZE + 30 * LOG_RECORD_SIZE);
         }},
        {"log replaced, same length", false, [&] {
             create_logdata_file(dup_log);
             append_records(db_dir, "DUP-01", made_records('3', "ST-Z", 100, 50));
         }},
        {"log deleted", false, [&] { std::filesystem::remove(dup_log); }},
        {"machine and its log gone", false, [&] {
             test::write_database(dir(), {index_machine("ERA-01", '5')});
             std::filesystem::remove(dup_log);
         }},
        {"index garbage", true,
         [this] { test::write_text(index_path(), std::string(9000, 'x')); }},
        {"index cut in the middle", true, [this] {
             std::filesystem::resize_file(index_path(), std::filesystem::file_size(index_path()) / 2);
         }},
        {"older schema", true, [this] {
             index::Database db;
             db.open(index_path());
             db.exec("PRAGMA user_version = 0");
         }},
        {"foreign schema", true, [this] {
             index::Database db;
             db.open(index_path());
             db.exec("CREATE TABLE planted(x)");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        {
            RecordIndex before;
            catch_up(before);
            // The WAL is folded into the file, so that damage to the file is
            // damage to the index.
            index::Database raw;
            raw.open(index_path());
            raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        c.change();
        {
            RecordIndex after;
            catch_up(after);
            expect_agrees(after);
            EXPECT_EQ(!after.take_messages().empty(), c.told);
        }  // closed before its folder goes (Windows keeps open files)
        TearDown();
    }
}

// An index that cannot be had where it belongs (a folder stands in its
// place) is not taken for a damaged one: nothing there is removed, and an
// index in memory serves the call, with a message.
TEST_F(RecordIndexTest, AnUnusableIndexPlaceFallsBackToMemory)
{
    std::filesystem::create_directories(index_path());
    RecordIndex index;
    EXPECT_EQ(catch_up(index), 70u);
    expect_agrees(index);
    EXPECT_FALSE(index.take_messages().empty());
    EXPECT_TRUE(std::filesystem::is_directory(index_path()));
}

// An index file that cannot be written (not writable, a full disk) is not
// left to answer from the past: an index in memory serves the call, and the
// message names the failure of the statement that failed, not of the
// rollback after it.
TEST_F(RecordIndexTest, AnIndexThatCannotBeWrittenFallsBackToMemory)
{
    const struct {
        const char* what;
        const char* pragma;
        const char* words;
    } cases[] = {
        {"read-only file", "PRAGMA query_only=1", "attempt to write a readonly database"},
        {"full disk", "PRAGMA max_page_count=", "database or disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        {
            RecordIndex before;
            catch_up(before);
        }
        ASSERT_TRUE(append_records(db_dir, "DUP-01", made_records('3', "WD-A", 50, 30)));
        RecordIndex index;
        index.after_open = [&](index::Database& db) {
            std::string pragma = c.pragma;
            if (pragma.back() == '=') {
                index::Statement pages = db.prepare("PRAGMA page_count");
                ASSERT_EQ(pages.step(), 100);  // SQLITE_ROW
                pragma += std::to_string(pages.integer(0));
            }
            db.exec(pragma.c_str());
        };
        catch_up(index);
        EXPECT_EQ(index.indexed_records("DUP-01"), 80u);
        expect_agrees(index);
        std::string said;
        for (const std::string& m : index.take_messages())
            said += m + "\n";
        EXPECT_NE(said.find(c.words), std::string::npos) << said;
        EXPECT_NE(said.find("An index in memory serves"), std::string::npos) << said;
        EXPECT_EQ(said.find("rollback"), std::string::npos) << said;
        EXPECT_EQ(said.find("not an error"), std::string::npos) << said;
        index.close();
        TearDown();
    }
}

// A machine the database refused (it was full) keeps its records in its
// log data file: they are searched like any other machine's, under the
// name the index knew, or of the kind its records' layout says.
TEST_F(RecordIndexTest, EveryLogDataFileIsSearched)
{
    ASSERT_TRUE(append_records(db_dir, "REFUSED/5", made_records('5', "WD-R", 0, 12)));
    ASSERT_TRUE(append_records(db_dir, "REFUSED-3", made_records('3', "WD-S", 0, 9)));
    RecordIndex index;
    ASSERT_TRUE(index::open_working_index(db_dir, index));
    const struct {
        const char* id;
        std::uint8_t kind;
        std::size_t records;
    } machines[] = {{"REFUSED/5", '5', 12}, {"REFUSED-3", '3', 9}};
    for (const auto& m : machines) {
        SCOPED_TRACE(m.id);
        const std::vector<IndexMatch> found = find(index, {.machine_id = m.id});
        ASSERT_EQ(found.size(), m.records);
        const std::vector<LogRecord> made = made_records(m.kind, "", 0, 1);
        const index::IndexRow expected = index::decode_index_row(made[0].data(), m.kind, 0, 1);
        EXPECT_EQ(found.back().row.kind, m.kind);
        EXPECT_EQ(found.back().row.job, expected.job);
        EXPECT_EQ(found.back().row.time, expected.time);
    }
    // The monitor indexed it under its name as it stored its records: the
    // next catch-up keeps the name.
    ASSERT_TRUE(index.catch_up({{"REFUSED/5", "lost one", '5', logdata_file_path(db_dir, "REFUSED/5")}},
                               false));
    index.close();
    RecordIndex again;
    ASSERT_TRUE(index::open_working_index(db_dir, again));
    const std::vector<IndexMatch> named = find(again, {.serial = "WD-R11", .exact = true});
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].machine_name, "lost one");
    EXPECT_EQ(again.record_count(), 70u + 12u + 9u);
}

#ifndef _WIN32
// A program killed while it indexes leaves an index the next one finishes:
// every transaction holds whole records and the count that goes with them.
TEST_F(RecordIndexTest, AgreesWithTheFilesAfterAKillDuringIndexing)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordIndex index;
        index.set_chunk_records(7);
        index::open_working_index(db_dir, index, [](std::uint64_t done, std::uint64_t) {
            if (done >= 28)
                raise(SIGKILL);
        });
        _exit(0);  // not reached: the kill comes first
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    RecordIndex index;
    EXPECT_EQ(catch_up(index), 70u - 28u);
    expect_agrees(index);
    EXPECT_TRUE(index.take_messages().empty());
}
#endif

TEST_F(RecordIndexTest, SameSerialOnTwoMachinesIsFoundOnBoth)
{
    test::RecordFields fields;
    fields.serial = "WD-WCC4N7LZ0SAME";
    fields.number = 50;
    ASSERT_TRUE(append_records(db_dir, "DUP-01", {test::made_record('3', fields)}));
    fields.number = 20;
    fields.start.day = 20;
    ASSERT_TRUE(append_records(db_dir, "ERA-01", {test::made_record('5', fields)}));
    RecordIndex index;
    catch_up(index);
    for (const IndexQuery& q : {IndexQuery{.serial = "wd-wcc4n7lz0same", .exact = true},
                                IndexQuery{.serial = "N7LZ0SA"}, IndexQuery{.text = "0SAME"}}) {
        const std::vector<IndexMatch> found = find(index, q);
        ASSERT_EQ(found.size(), 2u);
        // Newest first: the eraser's record is six days younger.
        EXPECT_EQ(found[0].machine_id, "ERA-01");
        EXPECT_EQ(found[0].row.record_no, 20u);
        EXPECT_EQ(found[0].machine_name, "right");
        EXPECT_EQ(found[1].machine_id, "DUP-01");
        EXPECT_EQ(found[1].row.job, "COPY");
    }
}

TEST_F(RecordIndexTest, FiltersCombine)
{
    RecordIndex index;
    catch_up(index);
    auto count = [&](const IndexQuery& q) { return find(index, q).size(); };
    // made_records: results cycle PASS, and FAIL every fifth, ABORT every eleventh.
    EXPECT_EQ(count({.machine_id = "DUP-01"}), 50u);
    EXPECT_EQ(count({.machine_id = "DUP-01", .result = "FAIL"}), 10u);
    EXPECT_EQ(count({.machine_id = "DUP-01", .result = "ABORT"}), 4u);
    EXPECT_EQ(count({.machine_id = "ERA-01", .result = "FAIL"}), 5u);  // an eraser has no abort
    EXPECT_EQ(count({.job = "copy+compare"}), 16u);
    EXPECT_EQ(count({.from_day = 20240301, .to_day = 20240301}), 70u);
    EXPECT_EQ(count({.from_day = 20240302}), 0u);
    EXPECT_EQ(count({.serial = "WD-A4", .machine_id = "DUP-01"}), 11u);  // 4, 40..49
    EXPECT_EQ(count({.model = "dm003", .limit = 5}), 5u);
    EXPECT_EQ(count({.machine_id = "NOPE"}), 0u);
}

// A record without a readable date is in no date range, open at either
// end; letters other than ASCII keep their case however long the part
// searched for (the trigram index alone would fold them).
TEST_F(RecordIndexTest, UndatedRecordsAndNonAsciiLettersMatchAlike)
{
    test::RecordFields undated{.number = 50, .serial = "\xc3\x84\xc3\x96-1"};
    undated.start.month = 13;
    const test::RecordFields dated{.number = 51, .serial = "\xc3\xa4\xc3\xb6-2"};
    ASSERT_TRUE(append_records(db_dir, "DUP-01", {test::made_record('3', undated), test::made_record('3', dated)}));
    RecordIndex index;
    catch_up(index);
    const struct {
        IndexQuery query;
        std::size_t matches;
    } cases[] = {
        {{.to_day = 20240331}, 71},
        {{.from_day = 20240101}, 71},
        {{.serial = "\xc3\xa4\xc3\xb6"}, 1},
        {{.serial = "\xc3\xa4\xc3\xb6-"}, 1},
        {{.serial = "\xc3\x84\xc3\x96-"}, 1},
        {{.text = "\xc3\xa4\xc3\xb6-2"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.serial + c.query.text + " " + std::to_string(c.query.to_day));
        EXPECT_EQ(find(index, c.query).size(), c.matches);
    }
}

// Quotes, percent signs, FTS operators and SQL in a search text are plain
// text: each finds exactly the drive whose serial or model holds it.
TEST_F(RecordIndexTest, SearchTextsAreOnlyText)
{
    const std::vector<std::string> serials = {
        "AB\"CD'EF",  "50%_OFF",   "X OR Y*",   "NEAR(a b)", "serial:ZZ",
        "-NOT ^x",    "a\\b%",     "'--;",      "\"\"",      "WD ANDY",
    };
    std::vector<LogRecord> records;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        test::RecordFields fields;
        fields.number = static_cast<std::uint32_t>(50 + i);
        fields.serial = serials[i];
        records.push_back(test::made_record('3', fields));
    }
    ASSERT_TRUE(append_records(db_dir, "DUP-01", records));
    RecordIndex index;
    catch_up(index);

    for (const std::string& s : serials) {
        SCOPED_TRACE(s);
        for (const IndexQuery& q : {IndexQuery{.serial = s}, IndexQuery{.serial = s, .exact = true},
                                    IndexQuery{.text = s}}) {
            const std::vector<IndexMatch> found = find(index, q);
            ASSERT_EQ(found.size(), 1u);
        }
    }
    const struct {
        std::string text;
        std::size_t matches;
    } parts[] = {
        {"%", 2}, {"_", 1}, {"\"", 2}, {"'", 2}, {"*", 1}, {" OR ", 1}, {"AND", 1},
        {"'; DROP TABLE record; --", 0}, {"\" OR \"\"=\"", 0}, {"serial:", 1}, {"NEAR(", 1},
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(find(index, {.serial = p.text}).size(), p.matches);
    }
    EXPECT_EQ(index.record_count(), 80u);
}

}  // namespace
}  // namespace kt42r
