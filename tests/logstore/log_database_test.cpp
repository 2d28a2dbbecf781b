/*
 * Tests LogDatabase, a file of LOG_DATABASE_FILE_SIZE bytes: a golden header followed by 20
 * machine slots, each holding a MachineInfo record. Opening checks the title, the version and the
 * exact size, and a failed open leaves the slots in memory untouched. add_machine_slot fills the
 * first free slot and writes the file at once. store_machine_slot only marks the database changed,
 * and close_database writes it only when something changed. A directory at the ".tmp" path makes
 * writing fail while the old file survives and the change stays pending. database_error_text turns
 * codes into names.
 */
#include "logstore/log_database.h"

#include "logstore_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kt42r {
namespace {

using test::Bytes;
using test::golden;
using test::read_bytes;
using test::write_bytes;

// Sets nonzero log fields (reserved 0xAAAA, last stored 0x1234) so the test can see
// add_machine_slot clear them.
MachineInfo machine(const std::string& id, std::uint32_t last_stored = 0x1234)
{
    MachineInfo info;
    info.set_deviceType('3');
    info.set_machine_id(id);
    info.set_nickName("nick " + id);
    info.set_LOG_reserved(0xAAAA);
    info.set_LOG_lastStoredNo(last_stored);
    info.set_Machine_LOG_nextNewNo(99);
    return info;
}

Bytes empty_database_file()
{
    // An empty database is the golden header padded with zeros to the full file size, meaning
    // every slot is free.
    Bytes f = golden("database_header.bin");
    f.resize(LOG_DATABASE_FILE_SIZE, 0);
    return f;
}

class LogDatabaseTest : public test::TempDirTest {
protected:
    std::string db_path() const { return path(LOG_DATABASE_FILE_NAME); }
};

TEST_F(LogDatabaseTest, StartWithoutFileCreatesAnEmptyDatabase)
{
    LogDatabase db;
    EXPECT_EQ(db.open_database(db_path()), DATABASE_NOT_EXIST);
    EXPECT_EQ(db.create_database(db_path()), DATABASE_PASS);
    EXPECT_EQ(read_bytes(db_path()), empty_database_file());
    for (int i = 0; i < db.slot_count(); ++i)
        EXPECT_FALSE(db.slot_used(i)) << i;
    EXPECT_FALSE(db.changed());

    LogDatabase again;
    EXPECT_EQ(again.open_database(db_path()), DATABASE_PASS);
    EXPECT_EQ(again.slot_count(), 20);
    EXPECT_FALSE(again.slot_used(0));
}

TEST_F(LogDatabaseTest, OpenRefusesFilesThatAreNotWhole)
{
    Bytes wrong_title = empty_database_file();
    // Changes a byte inside the title; the version starts at offset 100 and takes ten bytes.
    wrong_title[99] = 'x';
    Bytes wrong_version = empty_database_file();
    std::memcpy(wrong_version.data() + 100, "2.01.10.03", 10);
    Bytes short_file = empty_database_file();
    short_file.resize(LOG_DATABASE_FILE_SIZE - 1);
    Bytes header_only = golden("database_header.bin");
    // Cuts the file inside the version field, and the next line cuts it inside the title; a short
    // file counts as corrupt before its contents are compared.
    Bytes cut_in_version(header_only.begin(), header_only.begin() + 110);
    Bytes cut_in_title(header_only.begin(), header_only.begin() + 50);

    struct Case {
        const char* name;
        Bytes content;
        int code;
    };
    const Case cases[] = {
        {"title", wrong_title, DATABASE_WRONG_TITLE},
        {"version", wrong_version, DATABASE_WRONG_VERSION},
        {"short_by_one", short_file, DATABASE_CORRUPT},
        {"header_only", header_only, DATABASE_CORRUPT},
        {"cut_in_version", cut_in_version, DATABASE_CORRUPT},
        {"cut_in_title", cut_in_title, DATABASE_CORRUPT},
        {"empty", {}, DATABASE_CORRUPT},
    };
    for (const Case& c : cases) {
        write_bytes(db_path(), c.content);
        LogDatabase db;
        MachineInfo kept = machine("KEEP");
        // Fills slot 0 before opening, so the test can show that a refused file does not replace
        // the slots in memory.
        db.store_machine_slot(0, kept);
        EXPECT_EQ(db.open_database(db_path()), c.code) << c.name;
        EXPECT_EQ(db.slot_record(0).machine_id(), "KEEP") << c.name << ": failed open changed the slots";
        EXPECT_EQ(read_bytes(db_path()), c.content) << c.name;
    }
}

TEST_F(LogDatabaseTest, MachinesAreAddedFoundAndKeptAcrossRuns)
{
    LogDatabase db;
    ASSERT_EQ(db.create_database(db_path()), 0);

    MachineInfo a = machine("QX01");
    MachineInfo b = machine("QX02");
    int index = -1;
    ASSERT_TRUE(db.add_machine_slot(a, index));
    EXPECT_EQ(index, 0);
    // The caller's record loses its log position before it is stored.
    EXPECT_EQ(a.LOG_lastStoredNo(), 0u);
    EXPECT_EQ(a.LOG_reserved(), 0u);
    ASSERT_TRUE(db.add_machine_slot(b, index));
    EXPECT_EQ(index, 1);
    // changed stays false because add_machine_slot already wrote the file.
    EXPECT_FALSE(db.changed()) << "add writes the file";

    int position = -1;
    EXPECT_TRUE(db.find_machine_slot(machine("QX02"), position));
    EXPECT_EQ(position, 1);
    // Ids must match exactly, so "QX0" finds nothing, even though "QX01" and "QX02" both start
    // with it.
    EXPECT_FALSE(db.find_machine_slot(machine("QX0"), position));
    EXPECT_FALSE(db.find_machine_slot(machine(""), position)) << "a free slot is no machine";

    // An update is kept in memory until close.
    MachineInfo b2 = machine("QX02", 500);
    db.store_machine_slot(1, b2);
    EXPECT_TRUE(db.changed());
    // Indexes 20 and -1 lie outside slots 0..19 and are ignored, so only the first two slots are
    // found used after reopening.
    db.store_machine_slot(20, b2);
    db.store_machine_slot(-1, b2);
    EXPECT_EQ(db.close_database(), 0);

    LogDatabase next;
    ASSERT_EQ(next.open_database(db_path()), 0);
    ASSERT_TRUE(next.slot_used(0));
    ASSERT_TRUE(next.slot_used(1));
    EXPECT_FALSE(next.slot_used(2));
    MachineInfo stored_a = a;
    // Stored slots carry in_use set to 1, which the caller's copies lack.
    stored_a.set_in_use(1);
    MachineInfo stored_b = b2;
    stored_b.set_in_use(1);
    EXPECT_EQ(next.slot_record(0).bytes, stored_a.bytes);
    EXPECT_EQ(next.slot_record(1).bytes, stored_b.bytes);

    Bytes file = read_bytes(db_path());
    ASSERT_EQ(file.size(), LOG_DATABASE_FILE_SIZE);
    // Slot 1 starts after the 120-byte header and one 1168-byte slot.
    EXPECT_TRUE(std::equal(stored_b.bytes.begin(), stored_b.bytes.end(), file.begin() + 120 + 1168));
}

TEST_F(LogDatabaseTest, TwentyFirstMachineIsRefusedWithoutTouchingAnything)
{
    LogDatabase db;
    ASSERT_EQ(db.create_database(db_path()), 0);
    for (int i = 0; i < 20; ++i) {
        MachineInfo m = machine("M" + std::to_string(i));
        int index = -1;
        ASSERT_TRUE(db.add_machine_slot(m, index));
        ASSERT_EQ(index, i);
    }
    const Bytes file_before = read_bytes(db_path());
    std::vector<MachineInfo> slots_before;
    for (int i = 0; i < 20; ++i)
        slots_before.push_back(db.slot_record(i));

    MachineInfo extra = machine("M20", 77);
    const MachineInfo extra_before = extra;
    int index = -1;
    EXPECT_FALSE(db.add_machine_slot(extra, index));
    // A refused add leaves index at -1, leaves the caller's record uncleared, and changes neither
    // the slots nor the file.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(extra.bytes, extra_before.bytes);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(db.slot_record(i).bytes, slots_before[static_cast<std::size_t>(i)].bytes) << i;
    EXPECT_FALSE(db.changed());
    EXPECT_EQ(read_bytes(db_path()), file_before);
}

TEST_F(LogDatabaseTest, CloseWritesOnlyWhenSomethingChanged)
{
    {
        LogDatabase db;
        ASSERT_EQ(db.create_database(db_path()), 0);
        MachineInfo m = machine("QX01");
        int index;
        ASSERT_TRUE(db.add_machine_slot(m, index));
    }
    LogDatabase db;
    ASSERT_EQ(db.open_database(db_path()), 0);
    // Storing the same record again is no change.
    db.store_machine_slot(0, db.slot_record(0));
    // Removing the file shows whether close writes: storing an identical record does not mark a
    // change, so nothing recreates it.
    std::filesystem::remove(db_path());
    EXPECT_EQ(db.close_database(), 0);
    EXPECT_FALSE(std::filesystem::exists(db_path())) << "unchanged database was rewritten";

    MachineInfo moved = db.slot_record(0);
    moved.set_LOG_lastStoredNo(41);
    db.store_machine_slot(0, moved);
    // Once a record really differs, close writes the whole file again, even though it was deleted.
    EXPECT_EQ(db.close_database(), 0);
    LogDatabase reread;
    ASSERT_EQ(reread.open_database(db_path()), 0);
    EXPECT_EQ(reread.slot_record(0).LOG_lastStoredNo(), 41u);
}

TEST_F(LogDatabaseTest, FailedWriteKeepsTheOldFileAndStaysPending)
{
    LogDatabase db;
    ASSERT_EQ(db.create_database(db_path()), 0);
    MachineInfo m = machine("QX01");
    int index;
    ASSERT_TRUE(db.add_machine_slot(m, index));
    const Bytes before = read_bytes(db_path());

    // Block the temporary file so the write cannot complete.
    std::filesystem::create_directory(db_path() + ".tmp");
    db.store_machine_slot(0, machine("QX01", 3));
    EXPECT_EQ(db.write_database(), DATABASE_WRITE_FAIL);
    EXPECT_TRUE(db.changed());
    EXPECT_EQ(read_bytes(db_path()), before);
    // add_machine_slot still succeeds when its write fails; the change waits.
    MachineInfo n = machine("QX02");
    // The slot is filled in memory even though the file could not be written.
    EXPECT_TRUE(db.add_machine_slot(n, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(read_bytes(db_path()), before);

    std::filesystem::remove(db_path() + ".tmp");
    // With the blocking directory gone, close writes the pending slots and clears changed.
    EXPECT_EQ(db.close_database(), 0);
    EXPECT_FALSE(db.changed());
    LogDatabase reread;
    ASSERT_EQ(reread.open_database(db_path()), 0);
    EXPECT_TRUE(reread.slot_used(1));

    LogDatabase nowhere;
    // The target folder is missing, so creating the database fails.
    EXPECT_EQ(nowhere.create_database(path("no_dir/" + std::string(LOG_DATABASE_FILE_NAME))),
              DATABASE_CREATE_FAIL);
}

TEST(LogDatabaseText, ErrorTexts)
{
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "PASS"},
        {1, "DATABASE_NOT_EXIST"},
        {2, "MEMORY_NOT_ENOUGH_FOR_DATABASE"},
        {3, "DATABASE_CORRUPT"},
        {4, "DATABASE_WRONG_TITLE"},
        {5, "DATABASE_WRONG_VERSION"},
        {6, "DATABASE_CREATE_FAIL"},
        {7, "DATABASE_WRITE_FAIL"},
        {8, "unknown error code (8)"},
        {9, "unknown error code (9)"},
        {-1, "unknown error code (-1)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(database_error_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace kt42r
