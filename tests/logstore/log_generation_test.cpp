/*
 * Tests generation tracking in a log data file: a record whose number does not exceed the one
 * before it, equal numbers included, starts a new generation, counted from 1. store_action decides
 * for a delivered record whether to append it, recognise it as already stored, or append it as the
 * start of a new generation. A record counts as already stored only when the same bytes sit under
 * the same number in the latest generation. A GenerationCursor kept across calls remembers where
 * that generation starts, and a file changed since its last look is scanned again.
 */
#include "logstore/log_generation.h"

#include "logstore_test_util.h"
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kt42r {
namespace {

using test::Bytes;

// A record of this number whose other bytes are fill.
Bytes record_of(std::uint32_t number, std::uint8_t fill = 0x11)
{
    Bytes r(LOG_RECORD_SIZE, fill);
    write_u32_be(r.data(), number);
    return r;
}

TEST(LogGeneration, FollowsFileOrder)
{
    struct Case {
        std::vector<std::uint32_t> numbers, generations;
    } cases[] = {
        {{}, {}},
        {{7}, {1}},
        {{0, 1, 2}, {1, 1, 1}},
        {{0, 1, 1, 2, 0}, {1, 1, 2, 2, 3}},  // the same number again starts one too
        {{5, 9, 3, 4, 4}, {1, 1, 2, 2, 3}},
        {{0xFFFFFFFF, 0}, {1, 2}},
    };
    for (const Case& c : cases) {
        LogDataRecords records;
        for (std::uint32_t n : c.numbers) {
            const Bytes r = record_of(n);
            records.bytes.insert(records.bytes.end(), r.begin(), r.end());
        }
        records.count = c.numbers.size();
        EXPECT_EQ(record_generations(records), c.generations);
        // An empty file has latest generation 0, since generations are counted from 1.
        EXPECT_EQ(latest_generation(records), c.generations.empty() ? 0u : c.generations.back());
    }
}

class Storing : public test::TempDirTest {
protected:
    std::string file_of(const std::vector<Bytes>& records)
    {
        // Every case uses this one path, created again before its records are appended.
        const std::string path = dir() + "/M.KT42R.LOGDATA";
        EXPECT_TRUE(create_logdata_file(path));
        for (const Bytes& r : records)
            EXPECT_TRUE(append_log_record(path, r.data(), r.size()));
        return path;
    }
};

// The same bytes under a number of the latest generation are that record;
// anything else under a number already passed starts a generation.
TEST_F(Storing, SameBytesInTheLatestGenerationOnly)
{
    std::vector<Bytes> evens;  // 0, 2, ..., 398: a search over gaps
    for (std::uint32_t n = 0; n < 400; n += 2)
        evens.push_back(record_of(n, static_cast<std::uint8_t>(n)));
    struct Case {
        const char* name;
        std::vector<Bytes> file;
        Bytes delivered;
        StoreAction want;
    } cases[] = {
        {"empty file", {}, record_of(0), StoreAction::Append},
        {"next number", {record_of(0), record_of(1)}, record_of(2), StoreAction::Append},
        {"a number skipped", {record_of(0), record_of(1)}, record_of(9), StoreAction::Append},
        {"fetched again", {record_of(0), record_of(1), record_of(2)}, record_of(1), StoreAction::SameRecord},
        {"other bytes", {record_of(0), record_of(1), record_of(2)}, record_of(1, 0x22),
         StoreAction::NewGeneration},
        {"the last record again", {record_of(0), record_of(1)}, record_of(1), StoreAction::SameRecord},
        {"a number the latest generation lacks", {record_of(0), record_of(1), record_of(5)}, record_of(3),
         StoreAction::NewGeneration},
        // 6 is in generation 1 only: generation 2 is 2, 8.
        {"an earlier generation's record", {record_of(5), record_of(6), record_of(7), record_of(2), record_of(8)},
         record_of(6), StoreAction::NewGeneration},
        {"in generation 2", {record_of(5), record_of(6), record_of(2), record_of(8)}, record_of(2),
         StoreAction::SameRecord},
        {"searched among gaps", evens, record_of(250, 250), StoreAction::SameRecord},
        {"between two numbers", evens, record_of(251), StoreAction::NewGeneration},
        {"the first of many", evens, record_of(0, 0), StoreAction::SameRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file_of(c.file);
        GenerationCursor cursor;
        // A fresh cursor for each case makes store_action scan the file itself.
        EXPECT_EQ(store_action(path, c.delivered.data(), cursor), c.want);
    }
}

// The cursor follows the appends of the link manager: after a new
// generation, the numbers it holds are found in it, not in the one before.
TEST_F(Storing, CursorFollowsTheAppends)
{
    const std::string path = file_of({record_of(0), record_of(1), record_of(2), record_of(3)});
    GenerationCursor cursor;
    // Appends everything except SameRecord, as the link manager does, so the cursor has to keep up
    // with a growing file.
    auto store = [&](const Bytes& r) {
        const StoreAction a = store_action(path, r.data(), cursor);
        if (a != StoreAction::SameRecord) {
            EXPECT_TRUE(append_log_record(path, r.data(), r.size()));
        }
        return a;
    };
    EXPECT_EQ(store(record_of(4)), StoreAction::Append);
    EXPECT_EQ(store(record_of(0)), StoreAction::SameRecord);
    // Other bytes under 1 start generation 3 at file index 5, right after records 0..4.
    EXPECT_EQ(store(record_of(1, 0x33)), StoreAction::NewGeneration);
    EXPECT_EQ(cursor.start, 5u);
    EXPECT_EQ(store(record_of(2, 0x33)), StoreAction::Append);
    EXPECT_EQ(store(record_of(1, 0x33)), StoreAction::SameRecord);
    // Generation 2 holds 2 with fill 0x33, so the original bytes of 2 count as new.
    EXPECT_EQ(store(record_of(2)), StoreAction::NewGeneration) << "generation 1's bytes, not generation 2's";
    LogDataRecords all;
    ASSERT_EQ(read_logdata_file(path, all), 0);
    // Five records in generation 1, the two with fill 0x33 in generation 2, and the last record
    // alone in generation 3.
    EXPECT_EQ(record_generations(all), (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 2, 2, 3}));

    // A file changed behind the cursor's back is scanned again.
    EXPECT_TRUE(append_log_record(path, record_of(0, 0x44).data(), LOG_RECORD_SIZE));
    EXPECT_EQ(store(record_of(0, 0x44)), StoreAction::SameRecord);
}

}  // namespace
}  // namespace kt42r
