// The fleet board: the stations' heartbeats written over in place, the
// stale rule, the rows the board reads back (against a PostgreSQL server
// of the test's own), and the page made of them.
#include "central/station_state.h"
#include "portal/board_page.h"
#include "portal/board_store.h"
#include "tests/central/pg_test_server.h"

#include <gtest/gtest.h>

namespace kt42r::portal {
namespace {

using central::PgConnection;
using central::PgRows;
using central::StationStateWriter;

// Builds one machine's heartbeat entry with the fixed model "KT-42", firmware "v2.36.8", an empty
// fourth field, the given ports and a job that defaults to "COPY", so each test spells out only
// the id, ports and job that matter to it.
MachineLive machine(const std::string& id, std::vector<PortLive> ports, std::string job = "COPY")
{
    return {id, "KT-42", "v2.36.8", "", std::move(job), std::move(ports)};
}

// Test fixture on the central schema fixture, which supplies the db_ connection; each helper
// reports the writer's message or db_.error() when a call fails.
class BoardDb : public test::CentralSchemaTest {
protected:
    // Writes one heartbeat. A failed write is a fatal failure that ends this helper only, and the
    // calling test goes on.
    void write(StationStateWriter& w, const StationLive& now)
    {
        std::string message;
        ASSERT_TRUE(w.write(db_, now, message)) << message;
    }

    // Runs sql with no parameters and joins each row's values with '|', so a whole result compares
    // as a list of strings: the row QX01, bench 1, COPY, t, 3 becomes "QX01|bench 1|COPY|t|3".
    std::vector<std::string> rows(const std::string& sql)
    {
        PgRows out;
        EXPECT_TRUE(db_.query(sql, {}, out)) << db_.error();
        std::vector<std::string> lines;
        for (const auto& row : out.rows) {
            std::string line;
            for (const auto& v : row)
                line += (line.empty() ? "" : "|") + v;
            lines.push_back(line);
        }
        return lines;
    }

    // Reads the whole board back. A failed read is recorded, and whatever was read is still
    // returned.
    std::vector<BoardStation> board()
    {
        std::vector<BoardStation> out;
        EXPECT_TRUE(read_board(db_, out)) << db_.error();
        return out;
    }
};

using Lines = std::vector<std::string>;

// Each heartbeat writes over the rows it had: a port that did not change is
// not written again, a machine unplugged stays as not connected, ports past
// a machine's last go, and a machine that moves to another station is that
// station's.
TEST_F(BoardDb, HeartbeatsWriteTheStateOverInPlace)
{
    // Both writers beat every 2000 ms; the interval is what the stale rule measures against.
    StationStateWriter bench1("bench 1", 2000), bench2("bench 2", 2000);
    // The second id holds a quote and a backslash to test how the text round-trips; the expected
    // line shows the backslash doubled, as the query returns it.
    write(bench1, {{machine("QX01", {{"Write", "10.00%(1 GB)", "120.5"}, {"Idle", "", ""}, {"Idle", "", ""}}),
                    machine("QE\"02\\", {{"Erase", "5.00%(2 GB)", "80.0"}}, "ERASE")}});
    EXPECT_EQ(rows("SELECT machine_id, station, job, connected, ports FROM machine_state ORDER BY 1"),
              (Lines{"QE\"02\\\\|bench 1|ERASE|t|1", "QX01|bench 1|COPY|t|3"}));
    // xmin is PostgreSQL's record of the transaction that last wrote the row; if it is the same
    // after the next heartbeat, the unchanged idle port 2 was not written again.
    const Lines idle_port = rows("SELECT xmin FROM port_state WHERE machine_id = 'QX01' AND port = 2");

    // QX01 now reports two ports and the ERASE machine is missing. Port 3 goes, while the missing
    // machine keeps its row and its port.
    write(bench1, {{machine("QX01", {{"Write", "20.00%(2 GB)", "121.0"}, {"Idle", "", ""}})}});
    EXPECT_EQ(rows("SELECT machine_id, port, state, progress, speed FROM port_state ORDER BY 1, 2"),
              (Lines{"QE\"02\\\\|1|Erase|5.00%(2 GB)|80.0", "QX01|1|Write|20.00%(2 GB)|121.0", "QX01|2|Idle||"}));
    EXPECT_EQ(rows("SELECT xmin FROM port_state WHERE machine_id = 'QX01' AND port = 2"), idle_port);
    // The missing machine is kept as not connected ("f") with its last port count, 1.
    EXPECT_EQ(rows("SELECT machine_id, connected, ports FROM machine_state ORDER BY 1"),
              (Lines{"QE\"02\\\\|f|1", "QX01|t|2"}));

    write(bench2, {{machine("QX01", {{"Read", "1.00%(1 GB)", "99.0"}})}});
    // An empty heartbeat from bench 1 leaves alone QX01, which bench 2 now reports: it neither
    // takes it back nor marks it not connected.
    write(bench1, {});  // bench 1 no longer has it: bench 2's row stays
    EXPECT_EQ(rows("SELECT machine_id, station, connected FROM machine_state ORDER BY 1"),
              (Lines{"QE\"02\\\\|bench 1|f", "QX01|bench 2|t"}));
    // Two port rows are left: port 1 of the ERASE machine, and QX01's one port as bench 2 reported
    // it, its old port 2 gone.
    EXPECT_EQ(rows("SELECT count(*) FROM port_state"), Lines{"2"});
}

// A station is stale once it missed STALE_AFTER_BEATS of its own beats.
TEST_F(BoardDb, AStationNotHeardForThreeBeatsIsStale)
{
    // silent_ms is how far heard_at is set back. With a 2000 ms beat, 4000 ms is two missed beats
    // and 8000 ms is four; with a 5000 ms beat, 6000 ms is 1.2 beats and 60000 ms is twelve. The
    // cases fall either side of three beats.
    const struct {
        const char* station;
        int interval_ms;
        int silent_ms;
        bool stale;
    } cases[] = {
        {"a just heard", 2000, 0, false},
        {"b two beats", 2000, 4000, false},
        {"c four beats", 2000, 8000, true},
        {"d slow beat, six seconds", 5000, 6000, false},
        {"e slow beat, a minute", 5000, 60000, true},
    };
    // Each station's only machine is "M" plus the station's first letter ("Ma" to "Me"), so no
    // machine moves between stations.
    for (const auto& c : cases) {
        StationStateWriter w(c.station, static_cast<std::uint32_t>(c.interval_ms));
        write(w, {{machine(std::string("M") + c.station[0], {{"Idle", "", ""}})}});
        PgRows out;
        // Sets heard_at back by the case's silence instead of waiting for it, passing both values
        // as query parameters.
        ASSERT_TRUE(db_.query("UPDATE station_state SET heard_at = now() - $1::integer * interval '1 millisecond' "
                              "WHERE station = $2",
                              {std::to_string(c.silent_ms), c.station}, out))
            << db_.error();
    }
    // The stations are named so that they sort a to e, which makes the board's order the same as
    // the cases' order.
    const std::vector<BoardStation> stations = board();
    ASSERT_EQ(stations.size(), std::size(cases));
    for (std::size_t i = 0; i < stations.size(); ++i) {
        SCOPED_TRACE(cases[i].station);
        EXPECT_EQ(stations[i].name, cases[i].station);
        EXPECT_EQ(stations[i].stale, cases[i].stale);
        ASSERT_EQ(stations[i].machines.size(), 1u);
        EXPECT_EQ(stations[i].machines[0].ports.size(), 1u);
    }
}

TEST_F(BoardDb, TheBoardReadsStationsMachinesAndPortsInOrder)
{
    // Stations are written out of name order, and QX09 before QX03. The board still reads bench 1,
    // bench 2, bench 3, and QX03 first, which shows it orders by name and id and not by when rows
    // were written.
    StationStateWriter bench2("bench 2", 2000), bench1("bench 1", 2000), empty("bench 3", 2000);
    write(bench2, {{machine("QX09", {{"Write", "50.00%(5 GB)", "130.0"}, {"Write", "49.00%(5 GB)", "128.0"}}),
                    machine("QX03", {})}});
    write(bench1, {{machine("QE01", {{"Erase", "PASS", ""}}, "ERASE")}});
    // An empty heartbeat still makes a station row; it shows on the board with no machines.
    write(empty, {});
    const std::vector<BoardStation> s = board();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].name, "bench 1");
    EXPECT_EQ(s[2].name, "bench 3");
    EXPECT_TRUE(s[2].machines.empty());
    ASSERT_EQ(s[1].machines.size(), 2u);
    EXPECT_EQ(s[1].machines[0].machine_id, "QX03");
    EXPECT_TRUE(s[1].machines[0].ports.empty());
    const BoardMachine& m = s[1].machines[1];
    EXPECT_TRUE(m.connected);
    EXPECT_EQ(m.job, "COPY");
    ASSERT_EQ(m.ports.size(), 2u);
    EXPECT_EQ(m.ports[1].port, 2);
    EXPECT_EQ(m.ports[1].progress, "49.00%(5 GB)");
    EXPECT_EQ(m.ports[1].speed, "128.0");
    EXPECT_FALSE(s[0].stale);
    // heard_at is the server's current time, so only its length is checked, against that of a
    // timestamp with a zone offset.
    EXPECT_EQ(s[0].heard_at.size(), std::string("2026-01-01 00:00:00+00").size()) << s[0].heard_at;
}

// What the page says of a station, a machine and its ports; every outside
// text escaped.
TEST(BoardPage, ShowsStationsMachinesAndPortsAndMarksTheStale)
{
    // A station name with angle brackets and a machine id with an ampersand check that every text
    // from outside is escaped in headings, captions and attributes.
    BoardStation on{"bench <1>", "2026-12-13 20:00:01+00", false, {}};
    on.machines.push_back({"QX&01", "KT-42", "v2.36.8", "left", "COPY", true, {{1, "Write", "12.50%(1 GB)", "120.5"}}});
    on.machines.push_back({"QX02", "KT-42", "v2.36.8", "", "", false, {}});
    const BoardStation off{"bench 2", "2026-12-13 19:58:00+00", true, {}};
    const std::string page = board_page({"Fleet board", "ann", "auditor", "t0k"}, {on, off});
    // Fragments that must each appear: the station on line, the escaped caption, the header and
    // row of a port, a machine not connected, the stale station with its last time, the refresh
    // fallback without script, and the 2000 ms poll.
    const char* expected[] = {
        "<h2 id=\"station-0\">bench &lt;1&gt;</h2><p>Last heard 2026-12-13 20:00:01+00: <strong class=\"ok\">on line",
        "<table data-machine=\"QX&amp;01\"><caption>QX&amp;01 (left): KT-42, firmware v2.36.8, "
        "<span class=\"ok\">connected</span></caption>",
        "<th scope=\"col\">Port</th><th scope=\"col\">State</th><th scope=\"col\">Job</th>",
        "<tr><th scope=\"row\">1</th><td>Write</td><td>COPY</td><td>12.50%(1 GB)</td><td>120.5</td></tr>",
        "<span class=\"stale\">not connected</span>",
        "<strong class=\"stale\">not heard since 2026-12-13 19:58:00+00</strong>",
        "<noscript><meta http-equiv=\"refresh\" content=\"10\"></noscript><script src=\"/board.js\" defer>",
        "<div id=\"board-live\" data-poll-ms=\"2000\">",
        "<a href=\"/board\">Fleet board</a>",
    };
    for (const char* e : expected)
        EXPECT_NE(page.find(e), std::string::npos) << e;
    // The station on line must never be labelled "not heard since".
    EXPECT_EQ(page.find("not heard since 2026-12-13 20:00:01"), std::string::npos);
    EXPECT_EQ(board_live({}), "<p>No station has sent its state yet.</p>");

    // The live part is the same markup as the page's.
    EXPECT_NE(page.find(board_live({on, off})), std::string::npos);
    // A customer's pages do not offer the board.
    EXPECT_EQ(html_page({"Drive search", "cy", "customer", "t0k"}, "").find("/board"), std::string::npos);
}

}  // namespace
}  // namespace kt42r::portal
