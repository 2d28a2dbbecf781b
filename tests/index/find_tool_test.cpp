// kt42r-find as a user runs it: exit codes, the three formats, and the
// index it brings up to date (or makes anew) on every call.
#include "index/record_index.h"
#include "logstore/log_data_file.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/index_files.h"
#include "tests/fixtures/temp_dir_test.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace kt42r {
namespace {

using test::index_machine;
using test::made_records;

struct ToolRun {
    int code = -1;
    std::string out;
};

class FindToolTest : public test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        db_dir = test::write_database(dir(), {index_machine("DUP-01", '3', "left"),
                                              index_machine("ERA-01", '5', "right")});
        ASSERT_TRUE(test::append_records(db_dir, "DUP-01", made_records('3', "WD-A", 0, 30)));
        ASSERT_TRUE(test::append_records(db_dir, "ERA-01", made_records('5', "WD-B", 0, 10)));
    }
    // Standard output and exit code of kt42r-find with these arguments
    // (each already quoted for the shell where needed).
    ToolRun find(const std::string& args)
    {
        const std::string command = "\"" KT42R_FIND "\" --workdir \"" + dir() + "\" " + args + " 2>" +
                                    "\"" + path("stderr.txt") + "\"";
        ToolRun run;
        run.code = test::run_command(command, run.out);
        return run;
    }
    std::size_t lines(const std::string& text)
    {
        std::size_t n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }

    std::string db_dir;
};

TEST_F(FindToolTest, ExitCodesSayWhatHappened)
{
    const struct {
        const char* args;
        int code;
    } cases[] = {
        {"", 0},
        {"--serial wd-a1", 0},
        {"--serial WD-A1 --exact", 0},
        {"--serial nothing-like-it", 1},
        {"--machine ERA-01 --result ABORT", 1},
        {"--from 2024-03-02", 1},
        {"--bogus", 2},
        {"--serial", 2},
        {"--from 2024-02-30", 2},
        {"--from 2024-03-02 --to 2024-03-01", 2},
        {"--result MAYBE", 2},
        {"--format yaml", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(find(c.args).code, c.code);
    }
}

TEST_F(FindToolTest, FormatsListTheMatchesNewestFirst)
{
    const ToolRun table = find("--serial WD-A1");  // 1, 10..19
    EXPECT_EQ(table.code, 0);
    ASSERT_EQ(lines(table.out), 1u + 11u);
    EXPECT_EQ(table.out.rfind("MACHINE ", 0), 0u);
    // Record 20 (number 19) is the newest.
    EXPECT_NE(table.out.find("\nDUP-01           left               20   1 2024-03-01 00:19:00"), std::string::npos)
        << table.out;

    const ToolRun csv = find("--serial WD-B --format csv");
    ASSERT_EQ(lines(csv.out), 1u + 10u);
    EXPECT_NE(csv.out.find("\nERA-01,right,10,1,2024-03-01 00:09:00,"), std::string::npos) << csv.out;

    const ToolRun json = find("--serial WD-A29 --exact --format json");
    EXPECT_EQ(json.out.front(), '[');
    // Each match: the machine, and the record as the JSON export writes it.
    EXPECT_NE(json.out.find("{\"machine_id\":\"DUP-01\",\"machine_name\":\"left\",\"record\":{"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"record_number\":30,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"serial\":\"WD-A29\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"stored_base64\":\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - 5), "}}\n]\n") << json.out;
    EXPECT_EQ(find("--serial none --format json").out, "[]\n");
}

// Without anything to search the answer is no answer (3), not "none
// matched"; a log data file that cannot be read is named, and the exit code
// says the answer lacks it (4) while the other machines' matches are shown.
TEST_F(FindToolTest, WhatCannotBeSearchedIsSaid)
{
    const std::string dup_log = logdata_file_path(db_dir, "DUP-01");
    const struct {
        const char* what;
        std::function<void()> change;
        int code;
        std::string words;  // on standard error
        std::size_t lines;  // of the table, the heading included
    } cases[] = {
        {"no DATABASE", [&] { std::filesystem::remove_all(db_dir); }, 3, "no folder DATABASE", 0},
        {"DATABASE is a file", [&] {
             std::filesystem::remove_all(db_dir);
             test::write_text(db_dir, "not a folder");
         }, 3, "DATABASE is not a folder", 0},
        {"a log data file of another program", [&] { test::write_text(dup_log, std::string(600, 'X')); },
         4, "DUP-01.KT42R.LOGDATA cannot be read", 1 + 10},
        {"a folder in a log data file's place", [&] {
             std::filesystem::remove(dup_log);
             std::filesystem::create_directories(dup_log);
         }, 4, "DUP-01.KT42R.LOGDATA cannot be read", 1 + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.change();
        const ToolRun run = find("");
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(lines(run.out), c.lines) << run.out;
        const std::string said = test::read_text(path("stderr.txt"));
        EXPECT_NE(said.find(c.words), std::string::npos) << said;
        TearDown();
    }
}

// Each call brings the index up to the files: records stored since, and an
// index that was deleted or damaged in between, make no difference.
TEST_F(FindToolTest, EveryCallSeesEveryStoredRecord)
{
    EXPECT_EQ(find("--serial WD-A30").code, 1);
    ASSERT_TRUE(test::append_records(db_dir, "DUP-01", made_records('3', "WD-A", 30, 1)));
    EXPECT_EQ(find("--serial WD-A30").code, 0);
    test::write_text(join_path(db_dir, index::INDEX_FILE_NAME), "not an index");
    const ToolRun again = find("--serial WD-A30 --format csv");
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(lines(again.out), 2u);
    EXPECT_NE(test::read_text(path("stderr.txt")).find("made again"), std::string::npos);
}

}  // namespace
}  // namespace kt42r
