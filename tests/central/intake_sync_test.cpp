// The station's intake on central: the rows follow the files, a row sent
// again unchanged is not touched, and the sender sends the files beside
// the records without touching them.
#include "central/central_sender.h"
#include "central/intake_sync.h"
#include "tests/central/central_records.h"
#include "tests/central/pg_test_server.h"
#include "tests/fixtures/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kt42r::test {
namespace {

using namespace central;

class CentralIntake : public CentralSchemaTest {
protected:
    // One column of the query's rows, joined with '|'.
    std::string rows(const std::string& sql)
    {
        PgRows out;
        EXPECT_TRUE(db_.query(sql, {}, out)) << db_.error();
        std::string text;
        for (const auto& row : out.rows)
            text += (text.empty() ? "" : "|") + row.at(0);
        return text;
    }

    IntakeCounts store(const std::string& station, const StationIntake& intake)
    {
        IntakeCounts counts;
        std::string message;
        EXPECT_TRUE(store_intake(db_, station, intake, counts, message)) << message;
        return counts;
    }
};

IntakeDrive drive(const std::string& serial, const std::string& customer, const std::string& lot)
{
    return {serial, customer, lot, "A-" + serial, MediaType::Hdd, "Resale"};
}

// Three drives of one lot, two passed: a sample of one, and its check.
StationIntake lot_intake()
{
    StationIntake in;
    in.store.drives = {drive("S1", "Acme", "LOT-1"), drive("S2", "Acme", "LOT-1"), drive("S3", "Acme", "LOT-1")};
    in.store.salt = "00112233445566778899aabbccddeeff";
    in.outcomes["s1"].passed = true;
    in.outcomes["s2"].passed = true;
    const std::string sampled = draw_sample(lot_seed(in.store.salt, "LOT-1"), {"S1", "S2"}).at(0);
    in.store.verifications = {{"LOT-1", sampled, "Sam Roe", "read back 1%", "PASS", "2024-03-08T10:00:00Z"}};
    return in;
}

TEST_F(CentralIntake, RowsFollowTheFilesAndAnUnchangedRowIsLeftAlone)
{
    StationIntake in = lot_intake();
    IntakeCounts c = store("bench", in);
    EXPECT_EQ(c.written, 3u + 1u + 1u);  // drives, sample, check
    EXPECT_EQ(rows("SELECT serial || ' ' || position || ' ' || seed FROM intake_samples"),
              in.store.verifications[0].serial + " 1 " + lot_seed(in.store.salt, "LOT-1"));
    EXPECT_EQ(rows("SELECT verifier || ' ' || result || ' ' || checked FROM intake_verifications"),
              "Sam Roe PASS 2024-03-08T10:00:00Z");
    const std::string stamps = "SELECT serial || ' ' || xmin::text FROM intake_drives ORDER BY serial";
    const std::string before = rows(stamps);

    c = store("bench", in);
    EXPECT_EQ(c.written, 0u);
    EXPECT_EQ(c.removed, 0u);
    EXPECT_EQ(rows(stamps), before);

    // An edited drive replaces its row, a drive no longer held goes; so
    // does a check whose line went.
    in.store.drives[1].customer = "Beta GmbH";
    in.store.drives.pop_back();
    in.store.verifications.clear();
    c = store("bench", in);
    EXPECT_EQ(c.written, 1u);
    EXPECT_EQ(c.removed, 2u);
    EXPECT_EQ(rows("SELECT serial || ' ' || customer || ' ' || customer_key FROM intake_drives ORDER BY serial"),
              "S1 Acme acme|S2 Beta GmbH beta gmbh");
    EXPECT_EQ(rows("SELECT count(*) FROM intake_verifications"), "0");

    // Another station's rows are its own, even under the same serial.
    StationIntake other;
    other.store.drives = {drive("s1", "Other", "LOT-9")};
    store("dock", other);
    EXPECT_EQ(rows("SELECT station || ' ' || customer FROM intake_drives ORDER BY station, serial"),
              "bench Acme|bench Beta GmbH|dock Other");
    store("dock", StationIntake{});
    EXPECT_EQ(rows("SELECT count(*) FROM intake_drives WHERE station = 'dock'"), "0");
}

// Texts with what an array literal or a statement would take as syntax go
// and come back byte for byte.
TEST_F(CentralIntake, TextsArriveAsTheFilesHoldThem)
{
    const std::vector<std::string> texts = {
        "x'); DROP TABLE intake_drives; --", "a \"quoted\" {brace}, comma", "back\\slash \\\"", "Müller AG", "NULL"};
    StationIntake in;
    for (std::size_t i = 0; i < texts.size(); ++i)
        in.store.drives.push_back(drive("S" + std::to_string(i), texts[i], texts[i]));
    store("bench", in);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        PgRows out;
        ASSERT_TRUE(db_.query("SELECT customer, lot FROM intake_drives WHERE serial = $1", {"S" + std::to_string(i)},
                              out))
            << db_.error();
        ASSERT_EQ(out.rows.size(), 1u) << texts[i];
        EXPECT_EQ(out.rows[0][0], texts[i]);
        EXPECT_EQ(out.rows[0][1], texts[i]);
    }
}

bool eventually(const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The sender sends the working folder's intake after its records and again
// when a file changes; a damaged file is said once and keeps the rows as
// they were; the records go exactly once all along.
TEST_F(CentralIntake, SenderSendsTheFilesWhenTheyChange)
{
    const std::string work = make_temp_dir("intake-sender");
    const std::string db_dir = work + "/DATABASE";
    std::filesystem::create_directories(db_dir);
    const MachineInfo a = central_machine("QX08");
    write_log_file(logdata_file_path(db_dir, a.machine_id()), duplicator_records(0, 30));
    const std::string header = "serial,customer,lot,asset_tag,media,destination\r\n";
    write_text(work + "/" + INTAKE_FILE, header + "S1,Acme,LOT-1,A-1,HDD,Resale\r\nS2,Acme,LOT-1,A-2,,\r\n");

    SenderSettings settings{url_, "bench", db_dir, work + "/CENTRAL"};
    settings.rescan_ms = 50;
    settings.backoff_first_ms = 50;
    settings.intake_dir = work;
    const std::string drives = "SELECT serial || ' ' || customer || ' ' || media FROM intake_drives ORDER BY serial";
    {
        CentralSender sender(settings);
        sender.machine_known(a);
        sender.start();
        EXPECT_TRUE(eventually([&] { return rows(drives) == "S1 Acme HDD|S2 Acme unknown"; })) << rows(drives);

        write_text(work + "/" + INTAKE_FILE, header + "S2,Beta,LOT-1,A-2,SSD,\r\n");
        EXPECT_TRUE(eventually([&] { return rows(drives) == "S2 Beta SSD"; })) << rows(drives);

        write_text(work + "/" + INTAKE_FILE, header + "S3,\"open quote\r\n");
        std::string notes;
        EXPECT_TRUE(eventually([&] {
            for (const std::string& n : sender.take_notes())
                notes += n + "\n";
            return notes.find("the station's intake is not sent: ") == 0 &&
                   notes.find("kt42r-intake.csv: line 2: a quote is opened and never closed") != std::string::npos;
        })) << notes;
        EXPECT_EQ(rows(drives), "S2 Beta SSD");
    }
    EXPECT_EQ(rows("SELECT count(*) || ' ' || count(DISTINCT record_no) FROM records"), "30 30");
    std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace kt42r::test
