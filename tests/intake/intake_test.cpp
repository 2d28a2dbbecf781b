/*
 * Checks the intake side: a CSV reader and writer whose errors name a line, drive lists whose
 * columns are found by header name, saving and loading of the intake store's files, hand edits and
 * filters over the store, check times turned into UTC seconds, and drawing a lot's sample. Each
 * test builds its input, calls one free function and compares the result or the exact error text.
 * Only IntakeFiles tests touch disk, in a temporary folder from TempDirTest; the rest work in
 * memory.
 */
#include "intake/csv_table.h"
#include "intake/intake_store.h"
#include "intake/lot_sample.h"

#include "tests/fixtures/files.h"
#include "tests/fixtures/temp_dir_test.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// A leading byte order mark and empty lines are dropped, a quoted field keeps its commas, doubled
// quotes and CRLF, and a last line without a line end is still a row.
TEST(IntakeCsv, Parse)
{
    const struct {
        const char* text;
        std::vector<CsvRow> rows;
        const char* error;  // "" when it parses
    } cases[] = {
        {"a,b\r\nc,\n", {{"a", "b"}, {"c", ""}}, ""},
        {"\xEF\xBB\xBF\r\n\"x, y\",\"say \"\"hi\"\"\"\r\n\r\n", {{"x, y", "say \"hi\""}}, ""},
        {"\"two\r\nlines\",z\nlast", {{"two\r\nlines", "z"}, {"last"}}, ""},
        {"a\n\"open,b\nc\n", {}, "line 2: a quote is opened and never closed"},
        {"\"a\"b\n", {}, "line 1: text after a closing quote"},
        {"ok\na\"b\n", {}, "line 2: a quote inside a field that does not begin with one"},
        {"a\rb\n", {}, "line 1: a carriage return without a line feed"},
    };
    for (const auto& c : cases) {
        std::vector<CsvRow> rows;
        std::string error;
        EXPECT_EQ(parse_csv(c.text, rows, error), *c.error == '\0') << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Rows are compared only for texts that should parse; after a failure their content is not
        // part of the contract.
        if (!*c.error) {
            EXPECT_EQ(rows, c.rows) << c.text;
        }
    }
    std::vector<CsvRow> rows;
    std::string error;
    const std::string nul = std::string("a\n\"multi\nline\"\nb") + '\0' + "c\n";
    EXPECT_FALSE(parse_csv(nul, rows, error));
    EXPECT_EQ(error, "line 4: a NUL byte");
    // 201 bytes is one past the 200-byte field limit.
    EXPECT_FALSE(parse_csv("a," + std::string(201, 'x') + "\n", rows, error));
    EXPECT_EQ(error, "line 1: a field over 200 bytes");
    EXPECT_FALSE(parse_csv("a\nb\nc\n", rows, error, {.max_rows = 2}));
    EXPECT_EQ(error, "line 3: more than 2 rows");

    // What csv_line writes reads back the same.
    const CsvRow tricky = {"plain", "with, comma", "\"quoted\"", " blank ", "two\r\nlines", ""};
    // csv_line must quote commas, quotes and line breaks and keep blanks and an empty last field,
    // or this round trip fails.
    ASSERT_TRUE(parse_csv(csv_line(tricky) + csv_line({"x"}), rows, error)) << error;
    EXPECT_EQ(rows, (std::vector<CsvRow>{tricky, {"x"}}));
}

// Header names are trimmed and matched without case; "Media Type", "ORDER" and "Asset-Tag" land on
// media, lot and asset_tag. Values are trimmed too (" JR2 "), and an empty media cell becomes
// Unknown.
TEST(IntakeDrives, ColumnsByNameAndRefusals)
{
    std::vector<IntakeDrive> drives;
    std::string error;
    ASSERT_TRUE(parse_intake_drives("Media Type,ORDER, Serial ,Asset-Tag,customer,destination\r\n"
                                    "ssd,LOT-7,JR1,A-1,\"Müller, AG\",Resale\r\n"
                                    ",LOT-7, JR2 ,,,\r\n",
                                    drives, error))
        << error;
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].serial, "JR1");
    EXPECT_EQ(drives[0].media, MediaType::Ssd);
    EXPECT_EQ(drives[0].lot, "LOT-7");
    EXPECT_EQ(drives[0].asset_tag, "A-1");
    EXPECT_EQ(drives[0].customer, "Müller, AG");
    EXPECT_EQ(drives[0].destination, "Resale");
    EXPECT_EQ(drives[1].serial, "JR2");
    EXPECT_EQ(drives[1].media, MediaType::Unknown);

    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"", "line 1: no header row"},
        {"lot,customer\nL,C\n", "line 1: the first row names the columns and one of them is serial"},
        {"serial,colour\nS,red\n", "line 1: unknown column \"colour\" (serial, customer, lot, asset_tag, media, destination)"},
        {"serial,lot,order\n", "line 1: column lot is named twice"},
        {"serial,lot\nS1,L\nS2\n", "line 3: 1 fields, the header names 2"},
        {"serial,lot\nS1,L\n\n s1 ,M\n", "line 4: serial \"s1\" is given again (first on line 2)"},
        {"serial,media\nS1,tape\n", "line 2: media: HDD, SSD, SSHD or unknown, not \"tape\""},
        {"serial,lot\n\"S1\",\"a\tb\"\n", "line 2: lot: UTF-8 text without control characters"},
        {"serial,lot\n,L\n", "line 2: no serial"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(parse_intake_drives(r.text, drives, error)) << r.text;
        EXPECT_EQ(error, r.error) << r.text;
        EXPECT_TRUE(drives.empty()) << r.text;
    }
}

using IntakeFiles = test::TempDirTest;

// The store's files as written read back the same; a damaged one is
// refused by name and line, leaving the store in hand as it was.
TEST_F(IntakeFiles, SaveLoadAndDamage)
{
    // The second drive has every field empty, including a default media, to show how empties are
    // written.
    IntakeStore store;
    store.drives = {{"JR1", "ACME, Inc.", "LOT-7", "A-1", MediaType::Hdd, "Resale"}, {"JR2", "", "", "", {}, ""}};
    store.verifications = {{"LOT-7", "JR1", "Sam Roe", "read back, 1%", "PASS", "2024-03-08T10:00:00+01:00"}};
    store.salt = std::string(32, 'a');
    std::string error;
    ASSERT_TRUE(save_intake(dir(), store, error)) << error;
    // The file is CRLF-terminated, columns in a fixed order, only the comma-holding customer
    // quoted, and Hdd written as "HDD".
    EXPECT_EQ(test::read_text(path(INTAKE_FILE)),
              "serial,customer,lot,asset_tag,media,destination\r\nJR1,\"ACME, Inc.\",LOT-7,A-1,HDD,Resale\r\n"
              "JR2,,,,,\r\n");
    IntakeStore loaded;
    ASSERT_TRUE(load_intake(dir(), loaded, error)) << error;
    ASSERT_EQ(loaded.drives.size(), 2u);
    EXPECT_EQ(loaded.drives[0].customer, "ACME, Inc.");
    EXPECT_EQ(loaded.drives[0].media, MediaType::Hdd);
    // Lookups by lot and serial ignore case and surrounding blanks ("jr1 " finds JR1).
    ASSERT_NE(loaded.verification("lot-7", "jr1 "), nullptr);
    EXPECT_EQ(loaded.verification("lot-7", "jr1")->method, "read back, 1%");
    EXPECT_EQ(loaded.salt, store.salt);
    EXPECT_EQ(loaded.find(" jr2")->serial, "JR2");

    const struct {
        const char* file;
        const char* text;
        const char* error;  // after the file's path
    } damaged[] = {
        {INTAKE_FILE, "serial,lot\r\nJR1,\"L\r\n", ": line 2: a quote is opened and never closed"},
        {VERIFICATIONS_FILE, "lot,serial,verifier,method,result,when\r\nL,S,V,M,MAYBE,2024-03-08T10:00:00Z\r\n",
         ": line 2: result: PASS or FAIL"},
        {VERIFICATIONS_FILE, "lot,serial,verifier,method,result,when\r\nL,S,V,M,PASS,2024-13-08T10:00:00Z\r\n",
         ": line 2: when: YYYY-MM-DDTHH:MM:SS and Z or an offset (+HH:MM)"},
        {VERIFICATIONS_FILE, "lot,serial,who\r\n", ": line 1: the first row is not lot,serial,verifier,method,result,when"},
        {SAMPLE_SALT_FILE, "xyz\r\n", ": not 32 hex digits and a line end"},
    };
    // The good store is saved again before each case, so exactly one file is damaged at a time;
    // the error is that file's path followed by the line and reason.
    for (const auto& d : damaged) {
        ASSERT_TRUE(save_intake(dir(), store, error)) << error;
        test::write_text(path(d.file), d.text);
        // Loading into a copy that already holds data checks that a failed load leaves it as it
        // was, salt file included.
        IntakeStore held = loaded;
        EXPECT_FALSE(load_intake(dir(), held, error)) << d.text;
        EXPECT_EQ(error, join_path(dir(), d.file) + d.error);
        EXPECT_EQ(held.drives.size(), 2u);
    }
}

TEST(IntakeEdits, SetFieldsAndSearch)
{
    IntakeStore store;
    merge_intake(store, {{"JR1", "ACME", "LOT-7", "A-1", MediaType::Hdd, ""}, {"JR2", "ACME", "LOT-8", "A-2", {}, ""}});
    const IntakeMerge m = merge_intake(store, {{"jr2", "Other", "LOT-8", "B-2", {}, ""}, {"JR3", "", "", "", {}, ""}});
    EXPECT_EQ(m.added, 1u);
    EXPECT_EQ(m.replaced, 1u);
    EXPECT_EQ(store.drives.size(), 3u);
    EXPECT_EQ(store.find("JR2")->customer, "Other");

    IntakeDrive& d = store.drives[2];
    std::string error;
    // The field name "Asset Tag" is accepted with a space, the value is trimmed, and "sshd" maps
    // to MediaType::Hybrid.
    EXPECT_TRUE(set_intake_field(d, "Asset Tag", " T-9 ", error));
    EXPECT_TRUE(set_intake_field(d, "media", "sshd", error));
    EXPECT_EQ(d.asset_tag, "T-9");
    EXPECT_EQ(d.media, MediaType::Hybrid);
    // The serial is not an editable field, and a lot value over 200 bytes is refused with the
    // field's name.
    EXPECT_FALSE(set_intake_field(d, "serial", "X", error));
    EXPECT_FALSE(set_intake_field(d, "lot", std::string(201, 'x'), error));
    EXPECT_EQ(error, "lot: at most 200 bytes");

    // Filter values match a whole field without case: "acme" finds only JR1 (jr2 now says Other),
    // and "A" finds nothing, not A-1 or A-2.
    const auto serials = [&store](IntakeFilter f) { return matching_serials(store, f); };
    EXPECT_EQ(serials({.customer = "acme"}), (std::vector<std::string>{"JR1"}));
    EXPECT_EQ(serials({.lot = "lot-8"}), (std::vector<std::string>{"jr2"}));
    EXPECT_EQ(serials({.customer = "Other", .asset_tag = "b-2"}), (std::vector<std::string>{"jr2"}));
    EXPECT_EQ(serials({.asset_tag = "A"}), std::vector<std::string>{});
}

// A drive edited by hand starts from the one the store holds, and a serial
// the store would refuse is named as the serial's fault, once.
TEST(IntakeEdits, EditedDrive)
{
    IntakeStore store;
    merge_intake(store, {{"JR1", "ACME", "LOT-7", "A-1", MediaType::Hdd, "Resale"}});
    IntakeDrive d;
    std::string error;
    // The drive is found by the trimmed serial without case and keeps the store's spelling "JR1";
    // "asset" edits asset_tag, and fields left unedited keep the stored values.
    ASSERT_TRUE(edited_intake_drive(store, " jr1 ", {{"lot", "LOT-8"}, {"asset", "A-9"}}, d, error));
    EXPECT_EQ(d.serial, "JR1");
    EXPECT_EQ(d.lot, "LOT-8");
    EXPECT_EQ(d.asset_tag, "A-9");
    EXPECT_EQ(d.media, MediaType::Hdd);
    EXPECT_EQ(d.destination, "Resale");
    // An unknown serial starts an empty drive carrying that serial.
    ASSERT_TRUE(edited_intake_drive(store, "NEW", {}, d, error));
    EXPECT_EQ(d.serial, "NEW");
    EXPECT_EQ(d.customer, "");

    const struct {
        std::string serial;
        std::vector<IntakeEdit> edits;
        const char* error;
    } refused[] = {
        {"", {}, "serial: empty"},
        {"  ", {}, "serial: empty"},
        {"S\x01", {}, "serial: UTF-8 text without control characters"},
        {"S\r\n1", {}, "serial: UTF-8 text without control characters"},
        {"JR1", {{"media", "tape"}}, "media: HDD, SSD, SSHD or unknown, not \"tape\""},
        {"JR1", {{"colour", "red"}}, "unknown field \"colour\" (customer, lot, asset_tag, media, destination)"},
    };
    // The serial is checked before any edit, so a bad serial is the only error reported.
    for (const auto& r : refused) {
        EXPECT_FALSE(edited_intake_drive(store, r.serial, r.edits, d, error)) << r.serial;
        EXPECT_EQ(error, r.error) << r.serial;
    }
}

// A check's time as UTC seconds, so that checks written with different
// offsets are ordered by when they were made.
TEST(IntakeVerifications, CheckTimes)
{
    // Each valid case is this moment: the offset is subtracted, e.g. 06:35:07-02:30 plus 2:30 is
    // 09:05:07Z, and 00:05:07+09:00 on the 9th is 15:05:07Z on the 8th, six hours later.
    const std::int64_t base = 1709888707;  // 2024-03-08T09:05:07Z
    const struct {
        const char* text;
        bool valid;
        std::int64_t seconds;
    } cases[] = {
        {"2024-03-08T09:05:07Z", true, base},
        {"2024-03-08T10:05:07+01:00", true, base},
        {"2024-03-08T06:35:07-02:30", true, base},
        {"2024-03-08T18:05:07+09:00", true, base},
        {"2024-03-09T00:05:07+09:00", true, base + 6 * 3600},
        {"2024-03-08T09:05:07", false, 0},
        {"2024-03-08 09:05:07Z", false, 0},
        {"2024-03-08T09:05:07+15:00", false, 0},
        {"2024-03-08T09:05:07+01:00x", false, 0},
    };
    // Refused texts lack a zone, use a space for T, give an offset beyond the accepted range, or
    // have trailing text.
    for (const auto& c : cases) {
        std::int64_t seconds = 0;
        EXPECT_EQ(check_time_seconds(c.text, seconds), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
    std::int64_t now = 0;
    // check_time_now must write what check_time_seconds accepts.
    EXPECT_TRUE(check_time_seconds(check_time_now(), now)) << check_time_now();
}

TEST(LotSample, SizeAndDraw)
{
    // The sizes fit one drive per started twenty passes: 20 gives 1, 21 gives 2, 101 gives 6, and
    // 0 gives none.
    const std::pair<std::size_t, std::size_t> sizes[] = {{0, 0}, {1, 1}, {19, 1}, {20, 1}, {21, 2}, {100, 5}, {101, 6}};
    for (const auto& [pass, size] : sizes)
        EXPECT_EQ(sample_size(pass), size) << pass;

    std::vector<std::string> serials;
    for (int i = 0; i < 41; ++i)
        serials.push_back("SN" + std::to_string(i));
    // 41 serials need three sample drives, since 41 is past 40.
    const std::vector<std::string> sample = draw_sample("0123456789abcdef", serials);
    ASSERT_EQ(sample.size(), 3u);
    // The order the drives are given in does not count; the seed does.
    std::reverse(serials.begin(), serials.end());
    EXPECT_EQ(draw_sample("0123456789abcdef", serials), sample);
    EXPECT_NE(draw_sample("fedcba9876543210", serials), sample);
    // The lot name is trimmed and case-folded before seeding, while the salt changes the seed.
    EXPECT_EQ(lot_seed(std::string(32, 'a'), " Lot-7 "), lot_seed(std::string(32, 'a'), "LOT-7"));
    EXPECT_NE(lot_seed(std::string(32, 'a'), "LOT-7"), lot_seed(std::string(32, 'b'), "LOT-7"));
    // Each new salt is 32 characters and differs from the last.
    EXPECT_EQ(new_sample_salt().size(), 32u);
    EXPECT_NE(new_sample_salt(), new_sample_salt());
}

// A lot's drives by what the logs say of them: the sample is drawn from
// those that passed only.
TEST(LotSample, LotStatus)
{
    IntakeStore store;
    store.salt = std::string(32, '5');
    for (int i = 0; i < 30; ++i)
        store.drives.push_back({"SN" + std::to_string(i), "", i < 25 ? "LOT-7" : "LOT-8", "", {}, ""});
    DriveOutcomes outcomes;
    // Drives with i%5 == 4 get no outcome (not erased) and those with i%5 == 3 fail; keys go
    // through intake_key, so lower-case "sn" must match the stored "SN" serials.
    for (int i = 0; i < 30; ++i)
        if (i % 5 != 4)
            outcomes[intake_key("sn" + std::to_string(i))] = {i % 5 != 3, "", "QE08", 1, "SN" + std::to_string(i)};
    // In LOT-7 (SN0 to SN24) that gives 15 passes, 5 fails and 5 not erased; 15 passes call for a
    // sample of one. The lot is asked for in lower case and reported as stored.
    const LotStatus s = lot_status(store, "lot-7", outcomes);
    EXPECT_EQ(s.lot, "LOT-7");
    EXPECT_EQ(s.drives, 25u);
    EXPECT_EQ(s.pass, 15u);
    EXPECT_EQ(s.fail, 5u);
    EXPECT_EQ(s.not_erased, 5u);
    ASSERT_EQ(s.sample.size(), 1u);
    const int n = std::stoi(s.sample[0].substr(2));
    // The drawn drive must be a passing LOT-7 drive: number under 25 with remainder 0 to 2.
    EXPECT_TRUE(n < 25 && n % 5 < 3) << s.sample[0];
}

}  // namespace
}  // namespace kt42r
