/*
 * Tests the per-machine log data file: a 512-byte header equal to a golden copy, then 256-byte
 * records whose first four bytes hold the record number. read_last_record_no creates a missing
 * file and sets the machine's last stored number from the final whole record, or to 0xFFFFFFFF
 * when there is none. read_logdata_file gives the record area all at once, and LogDataReader gives
 * it window by window; both ignore a trailing partial record. append_log_record cuts off a crash's
 * partial record, starts a headerless file afresh and refuses foreign headers. It undoes writes
 * the disk refuses and advances the last number only on success. limit_file_writes injects disk
 * errors into those writes.
 */
#include "logstore/log_data_file.h"

#include "logstore/log_database.h"
#include "logstore_test_util.h"
#include "model/machine_info.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef __linux__
#include <csignal>
#include <sys/resource.h>
#endif

namespace kt42r {
namespace {

using test::Bytes;
using test::golden;
using test::read_bytes;
using test::write_bytes;

// A wire-form record whose first four bytes carry its number big-endian.
Bytes record_bytes(std::uint32_t number, std::uint8_t fill)
{
    Bytes r(LOG_RECORD_SIZE, fill);
    write_u32_be(r.data(), number);
    return r;
}

// Builds file content from the header, each record in order, then tail bytes of 0xEE that stand
// for a record cut short; for example, one record with tail 44 makes 512 + 256 + 44 = 812 bytes.
Bytes file_with(const Bytes& header, std::initializer_list<Bytes> records, std::size_t tail = 0)
{
    Bytes f = header;
    for (const Bytes& r : records)
        f.insert(f.end(), r.begin(), r.end());
    f.insert(f.end(), tail, 0xEE);
    return f;
}

class LogDataFileTest : public test::TempDirTest {
protected:
    void TearDown() override
    {
        // Lifts any write limit even when an assertion ended the test early, so an injected disk
        // error cannot leak into later tests.
        unlimit_file_writes();
        test::TempDirTest::TearDown();
    }
};

TEST_F(LogDataFileTest, NewMachineGetsTheHeaderAndNoLastRecord)
{
    const std::string path = logdata_file_path(dir_.string(), "QX01");
    // The file name is the machine id followed by ".KT42R.LOGDATA".
    EXPECT_EQ(std::filesystem::path(path).filename(), "QX01.KT42R.LOGDATA");

    MachineInfo info;
    // Starts from a nonzero number so the test shows that a newly created file resets it to
    // 0xFFFFFFFF, meaning no record is stored yet.
    info.set_LOG_lastStoredNo(5);
    EXPECT_EQ(read_last_record_no(path, info), 0);
    EXPECT_EQ(info.LOG_lastStoredNo(), 0xFFFFFFFFu);
    EXPECT_EQ(read_bytes(path), golden("logdata_header.bin"));

    // Creating the file directly writes the same golden header that read_last_record_no wrote for
    // the missing file.
    EXPECT_TRUE(create_logdata_file(path + "2"));
    EXPECT_EQ(read_bytes(path + "2"), golden("logdata_header.bin"));
}

TEST_F(LogDataFileTest, ReadersRefuseFilesThatAreNotOurs)
{
    Bytes wrong_title = golden("logdata_header.bin");
    wrong_title[0] = 'X';
    Bytes wrong_version = golden("logdata_header.bin");
    // Replaces the ten-byte version field at offset 120 with another version string, while the
    // title still matches.
    std::memcpy(wrong_version.data() + 120, "2.01.10.02", 10);
    Bytes short_header = golden("logdata_header.bin");
    // One byte short of the 512-byte header.
    short_header.resize(511);

    // A file cut inside its header, or not ours, holds no record, whatever
    // the database remembered: the machine's log is fetched again from its
    // first record (keeping 7 would leave records 0..7 out of the file the
    // next append starts afresh).
    struct Case {
        const char* name;
        Bytes content;
        int code;
        std::uint32_t last;
    };
    const Case cases[] = {
        {"short", short_header, DATABASE_CORRUPT, 0xFFFFFFFFu},
        {"empty", {}, DATABASE_CORRUPT, 0xFFFFFFFFu},
        {"title", wrong_title, DATABASE_WRONG_TITLE, 0xFFFFFFFFu},
        {"version", wrong_version, DATABASE_WRONG_VERSION, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        write_bytes(p, c.content);
        MachineInfo info;
        info.set_LOG_lastStoredNo(7);
        EXPECT_EQ(read_last_record_no(p, info), c.code) << c.name;
        EXPECT_EQ(info.LOG_lastStoredNo(), c.last) << c.name;
        LogDataRecords out;
        EXPECT_EQ(read_logdata_file(p, out), c.code) << c.name;
        EXPECT_TRUE(out.bytes.empty());
        EXPECT_EQ(out.count, 0u);
        // A refused file must stay byte for byte as it was; neither reader may repair or truncate
        // it.
        EXPECT_EQ(read_bytes(p), c.content) << c.name << ": a reader changed the file";
    }

    LogDataRecords out;
    // Unlike read_last_record_no, a whole read of a missing file reports DATABASE_NOT_EXIST and
    // creates nothing.
    EXPECT_EQ(read_logdata_file(path("missing"), out), DATABASE_NOT_EXIST);
    EXPECT_FALSE(std::filesystem::exists(path("missing")));

    MachineInfo info;
    info.set_LOG_lastStoredNo(0);  // as identification leaves it
    // The folder is missing, so creation fails with DATABASE_CREATE_FAIL, yet the last number is
    // still set to 0xFFFFFFFF rather than kept at 0.
    EXPECT_EQ(read_last_record_no(path("no_such_dir/x.KT42R.LOGDATA"), info), DATABASE_CREATE_FAIL);
    EXPECT_EQ(info.LOG_lastStoredNo(), 0xFFFFFFFFu);
}

TEST_F(LogDataFileTest, RecordCountIgnoresATrailingPartialRecord)
{
    const Bytes header = golden("logdata_header.bin");
    const Bytes r0 = record_bytes(41, 0x11);
    const Bytes r1 = record_bytes(42, 0x22);
    struct Case {
        const char* name;
        Bytes content;
        std::size_t count;
        std::uint32_t last;
    };
    const Case cases[] = {
        {"header_only", header, 0, 0xFFFFFFFFu},
        {"partial_only", file_with(header, {}, 100), 0, 0xFFFFFFFFu},
        {"one_and_partial", file_with(header, {r0}, 300 - 256), 1, 41},
        {"two", file_with(header, {r0, r1}), 2, 42},
        {"two_and_partial", file_with(header, {r0, r1}, 255), 2, 42},
    };
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        write_bytes(p, c.content);
        LogDataRecords out;
        ASSERT_EQ(read_logdata_file(p, out), 0) << c.name;
        EXPECT_EQ(out.count, c.count) << c.name;
        // out.bytes holds everything after the header, including a partial tail, while out.count
        // covers only whole records.
        EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.end()),
                  Bytes(c.content.begin() + 512, c.content.end()))
            << c.name << ": record area not returned as stored";
        MachineInfo info;
        EXPECT_EQ(read_last_record_no(p, info), 0) << c.name;
        EXPECT_EQ(info.LOG_lastStoredNo(), c.last) << c.name;
    }
    // Checks the size arithmetic behind the one_and_partial case: 512 + 256 + 44 = 812.
    ASSERT_EQ(file_with(header, {r0}, 300 - 256).size(), 512u + 300u);
}

// The record numbers of the windows a reader of window_records gives,
// window by window.
std::vector<std::vector<std::uint32_t>> window_numbers(LogDataReader& reader)
{
    std::vector<std::vector<std::uint32_t>> windows;
    LogDataRecords window;
    // next fills the window and returns false once no whole record is left.
    while (reader.next(window)) {
        auto& numbers = windows.emplace_back();
        for (std::size_t i = 0; i < window.count; ++i)
            numbers.push_back(read_u32_be(window.record(i)));
    }
    return windows;
}

TEST_F(LogDataFileTest, ReaderGivesTheRecordsOfAWholeReadWindowByWindow)
{
    const Bytes header = golden("logdata_header.bin");
    using Windows = std::vector<std::vector<std::uint32_t>>;
    struct Case {
        const char* name;
        std::size_t records;
        std::size_t tail;  // bytes of a record cut short at the end
        Windows windows;
    };
    // With three-record windows, seven records arrive as 3, 3 and 1, and a partial tail adds no
    // window.
    const Case cases[] = {
        {"empty", 0, 0, {}},
        {"partial_only", 0, 255, {}},
        {"one_window", 3, 0, {{0, 1, 2}}},
        {"edge_and_partial", 3, 1, {{0, 1, 2}}},
        {"across_edges", 7, 0, {{0, 1, 2}, {3, 4, 5}, {6}}},
        {"across_edges_partial", 7, 200, {{0, 1, 2}, {3, 4, 5}, {6}}},
    };
    for (const Case& c : cases) {
        Bytes content = header;
        for (std::uint32_t i = 0; i < c.records; ++i) {
            const Bytes r = record_bytes(i, static_cast<std::uint8_t>(i));
            content.insert(content.end(), r.begin(), r.end());
        }
        content.insert(content.end(), c.tail, 0xEE);
        const std::string p = path(c.name);
        write_bytes(p, content);
        LogDataReader reader(3);
        ASSERT_EQ(reader.open(p), 0) << c.name;
        EXPECT_EQ(window_numbers(reader), c.windows) << c.name;
        EXPECT_EQ(reader.status(), 0) << c.name;
        LogDataRecords window;
        // After the last window, next keeps returning false instead of starting over.
        EXPECT_FALSE(reader.next(window)) << c.name << ": read past its end";

        // The walk sees the records a whole read gives, each byte as stored.
        LogDataRecords whole;
        ASSERT_EQ(read_logdata_file(p, whole), 0);
        Bytes walked;
        EXPECT_EQ(walk_logdata_file(p, [&walked](const LogDataRecords& w) {
                      // record(w.count) points one past the window's last record, so this range
                      // copies every record in the window.
                      walked.insert(walked.end(), w.record(0), w.record(w.count));
                      return true;
                  }), 0);
        // Only the first 256 * count bytes of the whole read are compared, because the whole read
        // also keeps the partial tail that the walk leaves out.
        EXPECT_EQ(walked, Bytes(whole.bytes.begin(), whole.bytes.begin() + 256 * whole.count)) << c.name;
    }
}

TEST_F(LogDataFileTest, ReaderRefusesWhatAWholeReadRefusesAndStopsWhenTold)
{
    Bytes wrong_title = golden("logdata_header.bin");
    wrong_title[0] = 'X';
    Bytes short_header = golden("logdata_header.bin");
    short_header.resize(511);
    write_bytes(path("title"), wrong_title);
    write_bytes(path("short"), short_header);
    // One reader is reused for every open, and each failed open returns the code a whole read
    // gives for the same file.
    LogDataReader reader;
    EXPECT_EQ(reader.open(path("missing")), DATABASE_NOT_EXIST);
    EXPECT_EQ(reader.open(path("title")), DATABASE_WRONG_TITLE);
    EXPECT_EQ(reader.open(path("short")), DATABASE_CORRUPT);
    LogDataRecords window;
    // After a failed open, the reader gives no window.
    EXPECT_FALSE(reader.next(window));
    EXPECT_EQ(walk_logdata_file(path("title"), [](const LogDataRecords&) { return true; }),
              DATABASE_WRONG_TITLE);

    // A visit that says stop ends the walk after its window.
    const std::string p = path("four");
    write_bytes(p, file_with(golden("logdata_header.bin"),
                             {record_bytes(0, 0), record_bytes(1, 1), record_bytes(2, 2), record_bytes(3, 3)}));
    LogDataReader small(2);
    ASSERT_EQ(small.open(p), 0);
    int visits = 0;
    // The visitor returns false on its first call, because 1 < 1 is false, so the walk stops after
    // the first two-record window and still reports 0.
    EXPECT_EQ(walk_logdata_file(small, [&visits](const LogDataRecords&) { return ++visits < 1; }), 0);
    EXPECT_EQ(visits, 1);
}

TEST_F(LogDataFileTest, ReaderTakesRecordsAppendedWhileItReads)
{
    const std::string p = path("growing");
    write_bytes(p, file_with(golden("logdata_header.bin"), {record_bytes(0, 0), record_bytes(1, 1)}));
    LogDataReader reader(2);
    ASSERT_EQ(reader.open(p), 0);
    LogDataRecords window;
    ASSERT_TRUE(reader.next(window));
    ASSERT_EQ(window.count, 2u);

    // The monitor appends while a report reads: a record, then one whose
    // second half is still to come, which is not yet a record.
    const Bytes r2 = record_bytes(2, 2), r3 = record_bytes(3, 3);
    ASSERT_TRUE(append_log_record(p, r2.data(), r2.size()));
    // Only 100 of r3's 256 bytes go in, written as plain file bytes and not as a record.
    ASSERT_TRUE(append_to_file(p, r3.data(), 100));
    // The reader sees the growth past its earlier end, but its window holds only r2, since r3 is
    // not yet whole.
    ASSERT_TRUE(reader.next(window));
    ASSERT_EQ(window.count, 1u);
    EXPECT_EQ(Bytes(window.record(0), window.record(1)), r2);
    EXPECT_FALSE(reader.next(window));
    EXPECT_EQ(reader.status(), 0);
}

TEST_F(LogDataFileTest, HostOrderMachineKeepsTheRecordNumberAsStored)
{
    const std::string p = path("host.KT42R.LOGDATA");
    Bytes r = record_bytes(0, 0);
    const std::uint32_t number = 0x00000102;
    // Stores the number in host byte order instead of the big-endian order record_bytes uses.
    std::memcpy(r.data(), &number, 4);
    write_bytes(p, file_with(golden("logdata_header.bin"), {r}));

    MachineInfo info;
    // With the byte order mark set to 1, the first four bytes are taken in host order, which gives
    // back 0x102.
    info.set_log_byte_order_mark(1);
    ASSERT_EQ(read_last_record_no(p, info), 0);
    EXPECT_EQ(info.LOG_lastStoredNo(), number);

    info.set_log_byte_order_mark(0);
    // With the mark at 0, the same bytes are read big-endian; on a little-endian host that gives
    // 0x02010000.
    ASSERT_EQ(read_last_record_no(p, info), 0);
    EXPECT_EQ(info.LOG_lastStoredNo(), read_u32_be(r.data()));
}

TEST_F(LogDataFileTest, AppendAddsWholeRecordsAndAdvancesTheLastNumber)
{
    const std::string p = path("m.KT42R.LOGDATA");
    MachineInfo info;
    // Creates the file with its header and sets the last number to 0xFFFFFFFF before the first
    // append.
    ASSERT_EQ(read_last_record_no(p, info), 0);
    const Bytes r0 = record_bytes(0, 0x10);
    const Bytes r1 = record_bytes(1, 0x20);
    ASSERT_TRUE(append_log_record(p, r0.data(), r0.size(), info));
    // The last number comes from the appended record's own number, here 0, and not from a count.
    EXPECT_EQ(info.LOG_lastStoredNo(), 0u);
    ASSERT_TRUE(append_log_record(p, r1.data(), r1.size(), info));
    EXPECT_EQ(info.LOG_lastStoredNo(), 1u);
    EXPECT_EQ(read_bytes(p), file_with(golden("logdata_header.bin"), {r0, r1}));

    // A record of the wrong length is refused and not taken as stored.
    EXPECT_FALSE(append_log_record(p, r1.data(), 255, info));
    EXPECT_EQ(info.LOG_lastStoredNo(), 1u);
    // The file still holds the header and two records: 512 + 2 * 256 bytes.
    EXPECT_EQ(read_bytes(p).size(), 512u + 512u);
}

TEST_F(LogDataFileTest, AppendCutsAPartialRecordLeftByACrash)
{
    const Bytes header = golden("logdata_header.bin");
    const Bytes r0 = record_bytes(10, 0x10);
    const Bytes r1 = record_bytes(11, 0x20);
    struct Case {
        const char* name;
        Bytes before;
    };
    const Case cases[] = {
        {"after_record", file_with(header, {r0}, 100)},
        {"after_header", file_with(header, {}, 255)},
    };
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        write_bytes(p, c.before);
        MachineInfo info;
        ASSERT_TRUE(append_log_record(p, r1.data(), r1.size(), info)) << c.name;
        EXPECT_EQ(info.LOG_lastStoredNo(), 11u);
        // The expected file drops the (size - 512) % 256 trailing bytes: 100 in after_record,
        // where 512 + 256 + 100 leaves 100, and all 255 in after_header.
        Bytes expected(c.before.begin(), c.before.end() - static_cast<std::ptrdiff_t>((c.before.size() - 512) % 256));
        expected.insert(expected.end(), r1.begin(), r1.end());
        EXPECT_EQ(read_bytes(p), expected) << c.name;
        // A fresh read of the trimmed file gives the same last number, 11.
        ASSERT_EQ(read_last_record_no(p, info), 0);
        EXPECT_EQ(info.LOG_lastStoredNo(), 11u) << c.name;
    }
}

TEST_F(LogDataFileTest, AppendToAFileWithoutHeaderStartsItAfresh)
{
    const Bytes r = record_bytes(3, 0x33);
    // Size 0 writes no file at all, while size 100 leaves a header cut short; both are rebuilt as
    // a full header plus the record.
    for (std::size_t size : {std::size_t{0}, std::size_t{100}}) {
        const std::string p = path("cut_" + std::to_string(size));
        if (size > 0) {
            Bytes cut = golden("logdata_header.bin");
            cut.resize(size);
            write_bytes(p, cut);
        }
        ASSERT_TRUE(append_log_record(p, r.data(), r.size())) << size;
        EXPECT_EQ(read_bytes(p), file_with(golden("logdata_header.bin"), {r})) << size;
    }
}

// A file whose header is not ours (another program's, or damaged) is
// never appended to: the records would sit where no reader takes them.
TEST_F(LogDataFileTest, AppendRefusesAFileThatIsNotOurs)
{
    Bytes wrong_title = golden("logdata_header.bin");
    // Damages a title byte, which makes the header foreign.
    wrong_title[5] = '#';
    Bytes wrong_version = golden("logdata_header.bin");
    // Changes one version character; an unexpected version is refused in the same way as a wrong
    // title.
    wrong_version[121] = '9';
    for (const Bytes& header : {wrong_title, wrong_version}) {
        const std::string p = path("foreign.KT42R.LOGDATA");
        const Bytes content = file_with(header, {record_bytes(0, 0x11)}, 40);
        write_bytes(p, content);
        MachineInfo info;
        info.set_LOG_lastStoredNo(0);
        const Bytes r = record_bytes(1, 0x22);
        FileProblem why = FileProblem::None;
        // The refusal is reported as FileProblem::Other, and even the 40-byte partial tail is left
        // in place rather than cut off.
        EXPECT_FALSE(append_log_record(p, r.data(), r.size(), info, &why));
        EXPECT_EQ(why, FileProblem::Other);
        EXPECT_EQ(info.LOG_lastStoredNo(), 0u);
        EXPECT_EQ(read_bytes(p), content);
    }
}

TEST_F(LogDataFileTest, FailedAppendLeavesTheLastNumberAlone)
{
    // The file's folder does not exist: nothing can be written.
    const std::string p = path("gone/m.KT42R.LOGDATA");
    MachineInfo info;
    // A nonzero starting number shows that a failed append leaves it as it was.
    info.set_LOG_lastStoredNo(9);
    const Bytes r = record_bytes(10, 0);
    FileProblem why = FileProblem::None;
    EXPECT_FALSE(append_log_record(p, r.data(), r.size(), info, &why));
    EXPECT_EQ(why, FileProblem::Other);
    EXPECT_EQ(info.LOG_lastStoredNo(), 9u);
}

// The disk refuses the record, at once or part way through it: the file
// keeps its whole records, the number stays, the caller learns what kind
// of trouble it is, and the same record goes in once the disk takes it.
TEST_F(LogDataFileTest, AppendRefusedByTheDiskIsUndoneAndSaysWhy)
{
    struct Case {
        const char* name;
        std::size_t room;
        int error;
        FileProblem why;
    };
    // Each case pairs the bytes a write may take before it fails with the error it fails with;
    // ENOSPC and EFBIG map to DiskFull, EROFS and EACCES to NoAccess, and EIO to Other.
    const Case cases[] = {
        {"full", 0, ENOSPC, FileProblem::DiskFull},
        {"full_mid_record", 100, ENOSPC, FileProblem::DiskFull},
        {"size_limit_mid_record", 255, EFBIG, FileProblem::DiskFull},
        {"read_only", 0, EROFS, FileProblem::NoAccess},
        {"denied", 0, EACCES, FileProblem::NoAccess},
        {"io_error_mid_record", 1, EIO, FileProblem::Other},
    };
    const Bytes header = golden("logdata_header.bin");
    const Bytes r0 = record_bytes(0, 0x10);
    const Bytes r1 = record_bytes(1, 0x20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(std::string(c.name) + ".KT42R.LOGDATA");
        // A partial record left by an earlier crash is cut off first; the
        // refused record must not bring it back either.
        write_bytes(p, file_with(header, {r0}, 40));
        MachineInfo info;
        info.set_LOG_lastStoredNo(0);

        limit_file_writes(c.room, c.error);
        FileProblem why = FileProblem::None;
        const bool stored = append_log_record(p, r1.data(), r1.size(), info, &why);
        // The limit is lifted right after the append, so the checks and the retry below run
        // against a disk that takes writes.
        unlimit_file_writes();
        EXPECT_FALSE(stored);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(info.LOG_lastStoredNo(), 0u);
        // The file ends after r0: the 40-byte tail is gone and none of r1's bytes remain.
        EXPECT_EQ(read_bytes(p), file_with(header, {r0}));

        // The same record goes in on retry, and why is reset to None on success.
        ASSERT_TRUE(append_log_record(p, r1.data(), r1.size(), info, &why));
        EXPECT_EQ(why, FileProblem::None);
        EXPECT_EQ(info.LOG_lastStoredNo(), 1u);
        EXPECT_EQ(read_bytes(p), file_with(header, {r0, r1}));
    }
}

#ifdef __linux__
// A write that stops part way (here: the process's file size limit, as a
// full disk would) leaves neither a partial record nor an advanced number.
TEST_F(LogDataFileTest, AppendCutShortByTheDiskIsUndone)
{
    const std::string p = path("full.KT42R.LOGDATA");
    ASSERT_TRUE(create_logdata_file(p));
    MachineInfo info;
    info.set_LOG_lastStoredNo(4);
    const Bytes r = record_bytes(5, 0x55);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignores SIGXFSZ, so going over the size limit makes the write fail with an error instead of
    // ending the test process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 600 bytes leaves room for only 88 bytes of the 256-byte record after the 512-byte header, so
    // the write stops part way.
    small.rlim_cur = 600;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FileProblem why = FileProblem::None;
    const bool appended = append_log_record(p, r.data(), r.size(), info, &why);
    // Restores the old limit and signal handler before any assertion, so a failure cannot leave
    // later tests limited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(appended);
    EXPECT_EQ(why, FileProblem::DiskFull);
    EXPECT_EQ(info.LOG_lastStoredNo(), 4u);
    // The partly written 88 bytes are removed, leaving only the header.
    EXPECT_EQ(read_bytes(p), golden("logdata_header.bin"));
}
#endif

}  // namespace
}  // namespace kt42r
