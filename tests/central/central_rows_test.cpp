// What the central store is sent, decided without a server: texts, record
// rows, cursors, settings and the state texts.
#include "central/central_sender.h"
#include "central/central_settings.h"
#include "central/cursor_file.h"
#include "central/record_row.h"
#include "tests/central/central_records.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/temp_dir_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kt42r::test {
namespace {

using namespace central;

std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t'))
        out.push_back(field);
    return out;
}

TEST(CentralText, KeepsOrdinaryTextAndEscapesTheRestReversibly)
{
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"QX01", "QX01"},
        {"Bench 2 (left)", "Bench 2 (left)"},
        {"a\\b", "a\\\\b"},
        {"tab\there", "tab\\x09here"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},           // UTF-8 kept
        {"caf\xe9", "caf\\xe9"},                   // Latin-1 byte escaped
        {"\xc0\xaf", "\\xc0\\xaf"},                // overlong form escaped
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},       // surrogate escaped
        {"x\xe2\x82", "x\\xe2\\x82"},              // cut-short sequence
        {"..\\x41", "..\\\\x41"},                  // an escape-like text stays apart
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        EXPECT_EQ(central_text(c.bytes), c.text) << c.text;
        seen.insert(central_text(c.bytes));
    }
    EXPECT_EQ(seen.size(), std::size(cases));
    EXPECT_NE(central_text("\\x41"), central_text("A"));
}

TEST(RecordRow, DecodesADuplicatorRecordIntoItsColumns)
{
    const MachineInfo info = central_machine("QX\t01");
    const auto record = duplicator_record(41);
    std::string row;
    append_record_row(row, info, "s\\1", record.data(), 3);
    ASSERT_EQ(row.back(), '\n');
    row.pop_back();
    const auto f = split_tabs(row);
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[0], "QX\\\\x0901");  // central_text, then COPY's own escape
    EXPECT_EQ(f[1], "41");
    EXPECT_EQ(f[2], "3");   // log generation
    EXPECT_EQ(f[3].substr(0, 3), "\\\\x");
    EXPECT_EQ(f[3].size(), 3u + 512u);
    EXPECT_EQ(f[4], "s\\\\\\\\1");
    EXPECT_EQ(f[5], "2024-03-14 12:30:41");
    EXPECT_EQ(f[6], "2");   // port
    EXPECT_EQ(f[7], "1");   // job code
    EXPECT_EQ(f[8], "COPY");
    EXPECT_EQ(f[9], "0");
    EXPECT_EQ(f[10], "WDC WD5000AAKX");
    EXPECT_EQ(f[11], "WD-41");
    EXPECT_EQ(f[12], "976773168");
    EXPECT_EQ(f[13], "512");
}

TEST(RecordRow, LeavesWhatCannotBeDecodedEmpty)
{
    auto record = duplicator_record(3);
    record[DuplicatorLogRecord::START_TIME + 1] = 13;  // month 13
    std::string row;
    append_record_row(row, central_machine("A"), "s", record.data(), 1);
    EXPECT_EQ(split_tabs(row)[5], "\\N");

    row.clear();
    append_record_row(row, central_machine("T6", '6'), "s", record.data(), 1);
    row.pop_back();
    const auto f = split_tabs(row);
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[1], "3");
    for (std::size_t i = 5; i < f.size(); ++i)
        EXPECT_EQ(f[i], "\\N") << i;
}

class CursorFile : public TempDirTest {};

TEST_F(CursorFile, RoundTripsAndReadsAnyDamageAsTheStart)
{
    const std::string path = cursor_file_path(dir(), "QX/01");
    EXPECT_EQ(path, cursor_file_path(dir(), "QX/01"));
    EXPECT_NE(path, cursor_file_path(dir(), "QX_01"));
    EXPECT_EQ(read_cursor(path).records, 0u);  // no file

    ASSERT_TRUE(write_cursor(path, {"0f6c-id", 1234, 0xdeadbeef, 7}));
    const Cursor back = read_cursor(path);
    EXPECT_EQ(back.database_id, "0f6c-id");
    EXPECT_EQ(back.records, 1234u);
    EXPECT_EQ(back.last_crc, 0xdeadbeefu);
    EXPECT_EQ(back.generation, 7u);

    const std::string good = read_text(path);
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() - 3),                    // cut short
        good + "extra\r\n",                                  // a line too many
        "kt42r central cursor 3\r\n" + good.substr(good.find('\n') + 1),
        // The first format, without the generation: sent again from the start.
        "kt42r central cursor 1\r\n" + good.substr(good.find('\n') + 1, good.find("generation") - good.find('\n') - 1),
        std::string(good).replace(good.find("generation 7"), 12, "generation 0"),
        std::string(good).replace(good.find("1234"), 4, "-123"),
        std::string(good).replace(good.find("1234"), 4, "12x4"),
        std::string(good).replace(good.find("deadbeef"), 8, "deadbeefff"),
        std::string(good).replace(good.find("records"), 7, "Records"),
    };
    for (const auto& text : damaged) {
        write_text(path, text);
        EXPECT_EQ(read_cursor(path).records, 0u) << text;
    }
    std::string lf = good;
    for (std::size_t at; (at = lf.find('\r')) != std::string::npos;)
        lf.erase(at, 1);
    write_text(path, lf);
    EXPECT_EQ(read_cursor(path).records, 1234u);  // LF line ends read as well
}

class SettingsFile : public TempDirTest {};

TEST_F(SettingsFile, ReadsKeysAndReportsWhatDoesNotParse)
{
    struct Case {
        const char* text;
        bool ok;
        const char* url;
        const char* station;
    } cases[] = {
        {"", true, "", ""},
        {"# comment\r\nurl = postgresql://a@db/kt42r\r\nstation = Bench 2\r\n", true,
         "postgresql://a@db/kt42r", "Bench 2"},
        {"  url=service=central  \n", true, "service=central", ""},
        {"url\n", false, "", ""},
        {"url =\n", false, "", ""},
        {"colour = blue\nurl = x=y\n", false, "x=y", ""},
        {"station = a\x1b[2Jb\n", false, "", ""},
    };
    for (const auto& c : cases) {
        write_text(path("kt42r-central.conf"), c.text);
        CentralSettings s;
        std::vector<std::string> problems;
        EXPECT_EQ(read_central_settings(path("kt42r-central.conf"), s, problems), c.ok) << c.text;
        EXPECT_EQ(s.url, c.url) << c.text;
        EXPECT_EQ(s.station, c.station) << c.text;
        EXPECT_EQ(problems.empty(), c.ok) << c.text;
    }
    CentralSettings none;
    std::vector<std::string> problems;
    EXPECT_TRUE(read_central_settings(path("missing.conf"), none, problems));
    write_text(path("big.conf"), std::string(70000, '#'));
    EXPECT_FALSE(read_central_settings(path("big.conf"), none, problems));
}

#ifndef _WIN32
// Two PCs with the same working folder are two stations: the host name
// (the system writes it with a line end) comes first.
TEST(SettingsDefaults, StationNameIsTheHostNameAndTheWorkingFolder)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    ASSERT_NE(host[0], '\0');
    const char* saved = std::getenv("HOSTNAME");
    const std::string kept = saved ? saved : "";
    unsetenv("HOSTNAME");
    EXPECT_EQ(default_station_name("/srv/KT42R"), std::string(host) + ":/srv/KT42R");
    if (saved)
        setenv("HOSTNAME", kept.c_str(), 1);
}
#endif

TEST(SenderState, TextsOfEachState)
{
    SenderState s;
    s.phase = SenderPhase::UpToDate;
    EXPECT_EQ(state_text(s), "Central: up to date");
    s.phase = SenderPhase::Waiting;
    s.waiting = 1;
    EXPECT_EQ(state_text(s), "Central: 1 record waiting");
    s.waiting = 1200;
    EXPECT_EQ(state_text(s), "Central: 1200 records waiting");
    s.phase = SenderPhase::Unreachable;
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = 7;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    s.unreachable_since = std::mktime(&tm);
    s.problem = "connection refused";
    EXPECT_EQ(state_text(s), "Central: unreachable since 07:05");
    EXPECT_EQ(state_line(s), "Central: unreachable since 07:05 (connection refused), 1200 records waiting");
    s.kind = CentralProblem::LoginRefused;
    EXPECT_EQ(state_text(s), "Central: login refused since 07:05");
}

}  // namespace
}  // namespace kt42r::test
