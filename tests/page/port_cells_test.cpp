// The port grid rows: records in, cell texts and colours out.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

#include "page/machine_panel.h"
#include "page_test_util.h"
#include "util/text.h"

namespace kt42r {
namespace {

using test::Bytes;
using test::WirePort;

// Number of ports on the test machine: grid rows 1 to 12 are ports, row 0 is the header.
constexpr int PORTS = 12;

// Each test starts with a fresh panel for a 12-port machine, wired to a fake view, a fake engine
// and a recording prompt. Tests drive it with status and port blocks and then read the panel's
// cells.
class PortCellsTest : public test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // build() can be called again later with other machine info. It replaces the panel, so
        // cells and tables start empty again.
        build(test::make_machine('3', PORTS));
    }

    // The panel is built before its log path and directory are known, so build() must run before
    // any feed or send.
    void build(const MachineInfo& info)
    {
        panel = std::make_unique<MachinePanel>(view, prompt);
        panel->build(info, engine, path("QX01.KT42R.LOGDATA"), dir());
    }

    // The machine reports job and phase, then a block of ports from first.
    void feed(int job, const std::vector<WirePort>& ports, bool full = true, int first = 0,
              std::uint8_t phase = 0)
    {
        // The machine status has to be set before the block, because the panel reads the job and
        // the phase byte from it while it takes the records.
        panel->set_machine_status(test::machine_status(static_cast<std::uint8_t>(job), phase));
        // Full records (event 42) and short records (event 43) have different sizes, and the bytes
        // are laid out with that size.
        const std::uint32_t status_size = full ? PORT_STATUS_SIZE : SHORT_PORT_STATUS_SIZE;
        Bytes bytes = test::block_bytes(ports, full, status_size);
        send(job, first, static_cast<std::uint32_t>(ports.size()), bytes, full ? 42 : 43,
             status_size);
    }

    // A block as the link sends it, with the sizes it asked for (0: none).
    void send(int job, std::uint32_t first, std::uint32_t count, const Bytes& bytes, int event,
              std::uint32_t status_size = PORT_STATUS_SIZE)
    {
        const bool full = event == 42;
        // Only full blocks carry a device part after each status record. A status size of 0 means
        // the block gives no sizes at all, so no device size is given either.
        const std::uint32_t device_size = full && status_size != 0 ? PORT_DEVICE_SIZE : 0;
        panel->update_ports(job, test::port_block(full, first, count, bytes, status_size, device_size),
                            event);
    }

    // Returns columns 1 to 7 of row r (Status through Serial No.) and skips the port-number column
    // 0, so out[0] is the Status text.
    std::array<std::string, 7> row(int r) const
    {
        std::array<std::string, 7> out;
        for (int c = 1; c <= 7; ++c)
            out[static_cast<std::size_t>(c - 1)] = panel->cell(r, c).text;
        return out;
    }

    // What the view shows must be what the model holds, everywhere.
    void expect_view_matches_model() const
    {
        // Checks the header row and every port row, across all eight columns, so a cell the model
        // changed without telling the view shows up here.
        for (int r = 0; r <= PORTS; ++r)
            for (int c = 0; c < 8; ++c) {
                EXPECT_EQ(view.text(r, c), panel->cell(r, c).text) << r << "," << c;
                EXPECT_EQ(view.colour(r, c), panel->cell(r, c).colour) << r << "," << c;
            }
    }

    test::FakeView view;
    test::FakeEngine engine;
    test::RecordingPrompt prompt;
    std::unique_ptr<MachinePanel> panel;
};

// Port 1 of a copy: the source, whose total sectors divide every port.
WirePort source_port()
{
    WirePort p;
    p.state = 4;
    p.total_sectors = 976773168;
    p.copy_position = 488386584;
    p.capacity = 976773168;
    return p;
}

// p is taken by value, so the port passed in stays unchanged and the cases can build variants from
// a shared base.
WirePort with(WirePort p, const std::function<void(WirePort&)>& change)
{
    change(p);
    return p;
}

// One row check: the ports fed in for a job, the grid row to read, and the texts and progress
// colour expected there.
struct CellCase {
    const char* name;
    int job;
    std::vector<WirePort> ports;  // from port 1
    int checked_row;
    std::array<const char*, 7> expect;  // Status .. Serial No.
    // Font is the plain colour. Only PASS and FAIL results expect Pass or Fail.
    CellColour progress_colour = CellColour::Font;
    bool full = true;
};

TEST_F(PortCellsTest, CellTextsFromRecords)
{
    // Port 2 as a copy target: its progress comes from its own copy_position (half of port 1's
    // total) and its speed from interval_sectors per interval_us. 2048 sectors of 512 bytes per
    // second is 1 MiB/s, shown as "   1.00".
    const WirePort target = with(source_port(), [](WirePort& p) {
        p.state = 5;
        p.total_sectors = 0;  // a target's own total is not used
        p.interval_us = 1000000;
        p.interval_sectors = 2048;
        p.model = "  ST500DM002-1BD142   ";
        p.firmware = "KC45 ";
        p.serial = "   Z3T1ABCD";
    });
    // Keeps the target but changes its speed inputs. With capacity set to 1000 sectors, the
    // capacity column becomes 512000 bytes, shown as "0MB", or 4096000 bytes with 4096-byte
    // sectors, shown as "4MB".
    auto speed = [&](std::uint32_t sectors, std::uint16_t sector_size) {
        return with(target, [=](WirePort& p) {
            p.interval_sectors = sectors;
            p.sector_size = sector_size;
            p.capacity = 1000;
        });
    };
    // An erase port 500 sectors into 2000, which shows 25%. 500 × 512 bytes rounds to "0MB" and
    // 2000 × 512 bytes to "1MB". result_code 13 is the code the erase tests use while erasing.
    auto erase = [](int loop, std::uint8_t pattern, std::uint8_t state = 7) {
        WirePort p;
        p.state = state;
        p.result_code = 13;
        p.loop_index = static_cast<std::uint8_t>(loop);
        p.data_pattern = pattern;
        p.capacity = 2000;
        p.erase_position = 500;
        return p;
    };
    // A finished port (state 16) with a full-size drive: 976773168 sectors of 512 bytes is about
    // 465.8 GiB, shown as "466GB".
    auto result = [](std::uint8_t code, std::uint8_t fail_flag, std::uint16_t sector_size) {
        WirePort p;
        p.state = 16;
        p.result_code = code;
        p.fail_flag = fail_flag;
        p.sector_size = sector_size;
        p.capacity = 976773168;
        p.model = "WDC WD5000";
        return p;
    };
    // Worked progress for port 1: 488386584 / 976773168 is 50.00%, and 488386584 × 512 bytes is
    // about 232.9 GiB, so "50.00%(233GB)". With 4096-byte sectors the same count is about 1863
    // GiB. Speeds are printed in a field eight characters wide: 0.50, 50.00 and 150.00 MiB/s.
    const CellCase cases[] = {
        {"copy progress of a target uses port 1's total", 1, {source_port(), target}, 2,
         {"WRITE", "50.00%(233GB)", "   1.00", "466GB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"source port itself", 1, {source_port()}, 1,
         {"READ", "50.00%(233GB)", "", "466GB", "", "", ""}},
        {"speed below 1", 2, {source_port(), speed(1024, 512)}, 2,
         {"WRITE", "50.00%(233GB)", "    0.50", "0MB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"speed below 100", 2, {source_port(), speed(102400, 512)}, 2,
         {"WRITE", "50.00%(233GB)", "  50.00", "0MB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"speed of 100 and more", 2, {source_port(), speed(307200, 512)}, 2,
         {"WRITE", "50.00%(233GB)", " 150.00", "0MB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"speed with 4096-byte sectors", 3, {source_port(), speed(256, 4096)}, 2,
         {"WRITE", "50.00%(1863GB)", "   1.00", "4MB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"no speed interval empties Speed", 1,
         {source_port(), with(target, [](WirePort& p) { p.interval_us = 0; })}, 2,
         {"WRITE", "50.00%(233GB)", "", "466GB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"no total on port 1: no progress", 1,
         {with(source_port(), [](WirePort& p) { p.total_sectors = 0; }), target}, 2,
         {"WRITE", "", "   1.00", "466GB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"absent port: state only", 1,
         {source_port(), with(target, [](WirePort& p) { p.present = 0; })}, 2,
         {"WRITE", "", "", "466GB", "ST500DM002-1BD142", "KC45", "Z3T1ABCD"}},
        {"loop text", 8, {erase(1, 0xFF)}, 1, {"Loop2,Data(FF)", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"compare pass of job 8", 8, {erase(3, 0x00)}, 1, {"Compare,Data(00)", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"compare pass of job 36", 36, {erase(2, 0x5A)}, 1, {"Compare,Data(5A)", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"compare pass of job 9", 9, {erase(7, 0x00)}, 1, {"Compare,Data(00)", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"loop 4 of job 9 is no compare", 9, {erase(3, 0x00)}, 1, {"Loop4,Data(00)", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"job 5 is no loop-text job", 5, {erase(1, 0xFF)}, 1, {"ERASE", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"verify phase of state 7", 5, {with(erase(0, 0), [](WirePort& p) { p.phase_flag = 1; })}, 1,
         {"COMPARE", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"secure erase, progress unknown", 6,
         {with(erase(0, 0, 8), [](WirePort& p) { p.interval_us = 1000000; p.interval_sectors = 2048; })}, 1,
         {"SECURE ERASE", "erasing", "", "1MB", "", "", ""}},
        {"secure erase, progress known", 10, {with(erase(0, 0, 8), [](WirePort& p) { p.phase_flag = 1; })}, 1,
         {"SECURE ERASE", "25.00%(0MB)", "", "1MB", "", "", ""}},
        {"erase PASS", 7, {result(15, 0, 512)}, 1, {"FINISH", "PASS", "", "466GB", "WDC WD5000", "", ""},
         CellColour::Pass},
        {"erase FAIL", 7, {result(16, 0, 512)}, 1, {"FINISH", "FAIL", "", "466GB", "WDC WD5000", "", ""},
         CellColour::Fail},
        {"GET ID PASS", 26, {result(0, 0, 512)}, 1, {"", "PASS", "", "466GB", "WDC WD5000", "", ""},
         CellColour::Pass},
        {"GET ID FAIL", 26, {result(0, 1, 512)}, 1, {"", "FAIL", "", "466GB", "WDC WD5000", "", ""},
         CellColour::Fail},
        {"GET ID without sector size: device columns only", 26, {result(0, 0, 0)}, 1,
         {"", "", "", "", "WDC WD5000", "", ""}},
        {"copy result in state 1", 1, {with(result(0, 1, 512), [](WirePort& p) { p.state = 1; })}, 1,
         {" ", "FAIL", "", "466GB", "WDC WD5000", "", ""}, CellColour::Fail},
        {"turning on with no drive data: empty row", 1,
         {with(WirePort{}, [](WirePort& p) { p.state = 2; p.sector_size = 0; })}, 1,
         {"", "", "", "", "", "", ""}},
    };
    // Cases share one panel, so every case clears the ports first; otherwise cells left by an
    // earlier case would show up in a later one.
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        panel->clear_ports();
        feed(c.job, c.ports, c.full);
        std::array<std::string, 7> expect;
        for (std::size_t i = 0; i < 7; ++i)
            expect[i] = c.expect[i];
        EXPECT_EQ(row(c.checked_row), expect);
        // Only the progress column (2) changes colour with a result. Status (1) stays in the plain
        // font.
        EXPECT_EQ(panel->cell(c.checked_row, 2).colour, c.progress_colour);
        EXPECT_EQ(panel->cell(c.checked_row, 1).colour, CellColour::Font);
        expect_view_matches_model();
    }
}

TEST_F(PortCellsTest, RowsKeepTheirTextsWhereNothingIsWritten)
{
    // A copy fills row 2 first, to show afterwards which writes leave it alone.
    feed(1, {source_port(), source_port()});
    const auto before = row(2);
    ASSERT_EQ(before[1], "50.00%(233GB)");

    // GET ID: an absent port's row stays as it was.
    feed(26, {source_port(), with(source_port(), [](WirePort& p) { p.present = 0; })});
    // In the GET ID job (26) an absent port writes nothing, so the copy texts in row 2 are still
    // there.
    EXPECT_EQ(row(2), before);

    // A PASS after a progress turns the cell green; a progress turns it back.
    feed(7, {WirePort{}, with(WirePort{}, [](WirePort& p) { p.result_code = 15; })});
    EXPECT_EQ(panel->cell(2, 2).text, "PASS");
    EXPECT_EQ(panel->cell(2, 2).colour, CellColour::Pass);
    feed(1, {source_port(), source_port()});
    EXPECT_EQ(panel->cell(2, 2).text, "50.00%(233GB)");
    EXPECT_EQ(panel->cell(2, 2).colour, CellColour::Font);
    expect_view_matches_model();
}

TEST_F(PortCellsTest, ShortRecordsRefreshStateAndBlankTurningOnRows)
{
    // A full block first fills all three rows, including the capacity from the device part.
    feed(1, {source_port(), source_port(), source_port()});
    ASSERT_EQ(panel->cell(3, 5).text, "");
    ASSERT_EQ(panel->cell(3, 4).text, "466GB");

    // Short records carry no device part: the device columns stay, the
    // device table is not touched, and progress still uses its capacity.
    WirePort moved = with(source_port(), [](WirePort& p) { p.copy_position = 244193292; });
    WirePort turning_on = with(source_port(), [](WirePort& p) { p.state = 2; });
    // Short records: row 2 moves to 244193292 of 976773168 sectors, which is 25%, and 244193292 ×
    // 512 bytes is about 116 GiB. The 512-byte size comes from the earlier full block, because the
    // short records have none of their own.
    feed(1, {source_port(), moved, turning_on}, false);
    EXPECT_EQ(row(2), (std::array<std::string, 7>{"READ", "25.00%(116GB)", "", "466GB", "", "", ""}));
    // A port turning on (state 2) blanks the whole row, port number aside, even where a full block
    // had written the device columns.
    EXPECT_EQ(row(3), (std::array<std::string, 7>{"", "", "", "", "", "", ""}));
    EXPECT_EQ(panel->cell(3, 0).text, " 03");
    // The device table for port 2 (index 1) still holds the capacity of the earlier full block.
    EXPECT_EQ(panel->port_device(1).capacity, 976773168u);
    expect_view_matches_model();
}

TEST_F(PortCellsTest, RecordsAreSteppedBySizeTheLinkAskedFor)
{
    // The link asks for 96-byte or 64-byte status records depending on the firmware version text.
    // The page has to step through records by that same size, or every record after the first
    // would be read from the wrong offset.
    struct SizeCase {
        const char* version;
        int event;
        std::uint32_t status_size;  // of the records sent
        bool sizes_given;           // the block says how they were asked for
    };
    const SizeCase cases[] = {
        {"v2.36.8", 42, 96, true},
        {"v2.36.7", 42, 64, true},
        {"v2.36.8", 43, 64, true},
        // Without sizes in the block, the page sizes them as the link asks.
        {"v2.36.8", 42, 96, false},
        {"v2.50.5", 42, 96, false},
        {"v2.4.0", 42, 96, false},  // compared as text, as the link does
        {"v2.36.7", 42, 64, false},
        {"v1.99.9", 42, 64, false},
        {"", 42, 64, false},
        {"v2.36.8", 43, 64, false},
        {"v2.36.7", 43, 64, false},
    };
    // Three ports at 25%, 50% and 75%, so a wrong stride shows up as the wrong percentages in rows
    // 2 and 3, or a missing "THIRD".
    for (const SizeCase& c : cases) {
        // A block without sizes comes as a PortRecordBlock with sizes 0 or
        // as plain bytes (PortBlock).
        for (bool plain_bytes : {false, true}) {
            // A block that states its sizes has no plain-bytes form, so only the cases without
            // sizes run twice.
            if (plain_bytes && c.sizes_given)
                continue;
            SCOPED_TRACE(std::string(c.version) + " event " + std::to_string(c.event) +
                         (c.sizes_given ? " sizes given" : plain_bytes ? " plain bytes" : ""));
            build(test::make_machine('3', PORTS, true, true, c.version));
            std::vector<WirePort> ports(3, source_port());
            ports[1].copy_position = 244193292;
            ports[2].copy_position = 732579876;
            ports[2].model = "THIRD";
            panel->set_machine_status(test::machine_status(1));
            const bool full = c.event == 42;
            Bytes bytes = test::block_bytes(ports, full, c.status_size);
            if (plain_bytes)
                panel->update_ports(1, PortBlock{full ? 0u : 1u, 0, 3, bytes}, c.event);
            else
                send(1, 0, 3, bytes, c.event, c.sizes_given ? c.status_size : 0);
            // Short records bring no sector size of their own in a fresh page.
            EXPECT_EQ(panel->cell(2, 2).text, full ? "25.00%(116GB)" : "25.00%()");
            EXPECT_EQ(panel->cell(3, 2).text, full ? "75.00%(349GB)" : "75.00%()");
            EXPECT_EQ(panel->cell(3, 5).text, full ? "THIRD" : "");
        }
    }
}

// Each case is a block that must change nothing: no cell writes and no stored port total.
TEST_F(PortCellsTest, BlocksThatDoNotFitAreDropped)
{
    struct DropCase {
        const char* name;
        int job;
        std::uint32_t first;
        std::uint32_t count;
        std::size_t cut;  // bytes missing at the end
    };
    // In the wrapping case first 1 plus count 0xFFFFFFFF overflows 32 bits to 0, so a plain
    // sum-versus-ports check would pass it.
    const DropCase cases[] = {
        {"tracked job 0", 0, 0, 4, 0},
        {"no records", 1, 0, 4, 9999},
        {"ports 11 to 14 of a 12-port machine", 1, 10, 4, 0},
        {"first index past the end", 1, 12, 1, 0},
        {"count wrapping round", 1, 1, 0xFFFFFFFFu, 0},
        {"one byte short", 1, 0, 4, 1},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WirePort> ports(4, source_port());
        Bytes bytes = test::block_bytes(ports, true);
        // A cut larger than the bytes leaves an empty buffer; "no records" uses 9999 for that.
        bytes.resize(c.cut > bytes.size() ? 0 : bytes.size() - c.cut);
        panel->set_machine_status(test::machine_status(1));
        const int writes = view.cell_writes;
        send(c.job, c.first, c.count, bytes, 42);
        EXPECT_EQ(view.cell_writes, writes);
        // When first is past the last port, port 0 is checked instead, as the index must stay
        // within the panel.
        EXPECT_EQ(panel->port_status(c.first < PORTS ? c.first : 0).total_sectors, 0u);
    }
    // The same block where it fits is taken.
    Bytes bytes = test::block_bytes({source_port(), source_port()}, true);
    // Ports 11 and 12 (first 10, count 2) end exactly at the last port, so this block is taken and
    // row 12 shows the source's READ.
    send(1, 10, 2, bytes, 42);
    EXPECT_EQ(panel->cell(12, 1).text, "READ");
}

// Blocks with any counts, sizes and bytes: those that fit are taken, the
// rest leave no trace, and nothing is read outside the bytes given (the
// sanitizer build checks that part).
TEST_F(PortCellsTest, DamagedBlocksAreTakenOnlyWhereTheyFit)
{
    // A fixed seed for a linear congruential generator, so every run walks the same 2000 blocks.
    // The shift drops the weakest low bits before the modulo.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    // Record sizes mix zero, tiny, real (64 and 96) and odd values, for both status and device
    // parts.
    const std::uint32_t sizes[] = {0, 1, 56, 64, 76, 96, 120, 300};
    int taken = 0;
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(next(1500));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(next(256));
        PortRecordBlock block;
        block.kind = next(3);
        block.first_port = next(16);
        block.count = next(8);
        block.records = bytes.data();
        block.length = static_cast<std::uint32_t>(bytes.size());
        block.status_size = sizes[next(8)];
        block.device_size = sizes[next(8)];
        const int job = static_cast<int>(next(40));
        const int event = next(2) ? 42 : 43;
        panel->set_machine_status(test::machine_status(static_cast<std::uint8_t>(next(40)),
                                                       static_cast<std::uint8_t>(next(20))));

        const int writes = view.cell_writes;
        const std::size_t boxes = prompt.boxes.size();
        panel->update_ports(job, block, event);
        // A block counts as taken if it wrote a cell or opened a message box. A taken block must
        // have a non-zero job and must lie inside the 12 ports.
        const bool changed = view.cell_writes != writes || prompt.boxes.size() != boxes;
        if (changed) {
            ++taken;
            EXPECT_NE(job, 0);
            EXPECT_LE(block.first_port + block.count, static_cast<std::uint32_t>(PORTS));
        }
    }
    EXPECT_GT(taken, 100);  // the walk did take blocks, not only drop them
    expect_view_matches_model();
}

TEST_F(PortCellsTest, CopyAbortShowsItsMessageAndStopsTheBlock)
{
    struct AbortCase {
        int job;
        std::uint8_t reason;
        const char* text;
    };
    // Each job comes with a phase byte that the panel maps to an abort message. The reason is fed
    // as the status phase.
    const AbortCase cases[] = {
        {1, 11, "Target device has wrong sector size !"},
        {2, 16, "Bad master device !"},
        {3, 15, "Master device does not exist !"},
        {20, 10, "Target device insufficient capacity !"},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.text);
        panel->clear_ports();
        prompt.boxes.clear();
        engine.abort_acks = 0;
        int acks_while_open = -1;
        // Records the engine's acknowledgement count at the moment the box is open, to show that
        // the acknowledgement waits until the box is confirmed.
        prompt.while_open = [&] { acks_while_open = engine.abort_acks; };

        feed(c.job, std::vector<WirePort>(4, source_port()), true, 0, c.reason);
        ASSERT_EQ(prompt.boxes.size(), 1u);
        EXPECT_EQ(prompt.boxes[0], (test::Box{c.text, "Abort"}));
        EXPECT_EQ(acks_while_open, 0);  // acknowledged only once confirmed
        EXPECT_EQ(engine.abort_acks, 1);
        // The block stops at the abort, so no row gets a status and no record is stored.
        for (int r = 1; r <= 4; ++r)
            EXPECT_EQ(panel->cell(r, 1).text, "") << r;
        EXPECT_EQ(panel->port_status(1).total_sectors, 0u);  // port 2 never stored

        // Every later full block raises it again while the machine reports it.
        feed(c.job, std::vector<WirePort>(4, source_port()), true, 0, c.reason);
        EXPECT_EQ(prompt.boxes.size(), 2u);
        EXPECT_EQ(engine.abort_acks, 2);
    }
    prompt.while_open = nullptr;

    // Another phase byte, an erase job or short records raise nothing.
    prompt.boxes.clear();
    // Phase 12 in a copy job, phase 11 in erase job 7, and phase 11 in short records open no box.
    // The blocks are still taken, so row 4 shows READ.
    feed(1, std::vector<WirePort>(4, source_port()), true, 0, 12);
    feed(7, std::vector<WirePort>(4, source_port()), true, 0, 11);
    feed(1, std::vector<WirePort>(4, source_port()), false, 0, 11);
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(panel->cell(4, 1).text, "READ");
}

TEST_F(PortCellsTest, PanelDestroyedWhileAbortMessageIsOpen)
{
    // The panel is destroyed from inside the message box. Afterwards no acknowledgement may be
    // sent, and nothing may touch the destroyed panel.
    prompt.while_open = [&] { panel.reset(); };
    feed(1, std::vector<WirePort>(2, source_port()), true, 0, 11);
    EXPECT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(engine.abort_acks, 0);
    EXPECT_EQ(panel, nullptr);
}

TEST_F(PortCellsTest, EraseRowsAreRewrittenOnlyOnAChange)
{
    // An erase port in the erase job, with result 13 and 500 of 2000 sectors, so the first block
    // writes the whole row at 25%.
    WirePort p;
    p.state = 7;
    p.result_code = 13;
    p.capacity = 2000;
    p.erase_position = 500;
    p.model = "FIRST";
    feed(7, {p});
    ASSERT_EQ(panel->cell(1, 2).text, "25.00%(0MB)");
    ASSERT_EQ(panel->cell(1, 5).text, "FIRST");

    // A change of result code is remembered alone, so the state still
    // counts as changed on the next block.
    p.erase_position = 1000;
    // 1000 of 2000 is 50%. The model is rewritten because the state still counts as changed.
    p.model = "SECOND";
    feed(7, {p});
    EXPECT_EQ(panel->cell(1, 2).text, "50.00%(0MB)");
    EXPECT_EQ(panel->cell(1, 5).text, "SECOND");

    // Still erasing (13), nothing new: the row follows, the device columns
    // do not.
    p.erase_position = 1500;
    p.model = "THIRD";
    feed(7, {p});
    EXPECT_EQ(panel->cell(1, 2).text, "75.00%(1MB)");
    EXPECT_EQ(panel->cell(1, 5).text, "SECOND");

    // A new result code rewrites the whole row.
    p.result_code = 14;
    feed(7, {p});
    EXPECT_EQ(panel->cell(1, 5).text, "THIRD");

    // Same result and state, not erasing: nothing at all is rewritten.
    p.erase_position = 1800;
    p.model = "FOURTH";
    int writes = view.cell_writes;
    feed(7, {p});
    EXPECT_EQ(view.cell_writes, writes);
    EXPECT_EQ(panel->cell(1, 2).text, "75.00%(1MB)");

    // A new state (same result) rewrites it.
    p.state = 8;
    p.phase_flag = 1;
    feed(7, {p});
    EXPECT_EQ(panel->cell(1, 1).text, "SECURE ERASE");
    EXPECT_EQ(panel->cell(1, 2).text, "90.00%(1MB)");
    EXPECT_EQ(panel->cell(1, 5).text, "FOURTH");

    // clear_ports forgets what was seen: an all-zero port then equals it.
    panel->clear_ports();
    writes = view.cell_writes;
    WirePort idle;
    idle.state = 0;
    idle.present = 0;
    feed(7, {idle});
    EXPECT_EQ(view.cell_writes, writes);
    expect_view_matches_model();
}

TEST_F(PortCellsTest, ClearPortsEmptiesRowsAndTables)
{
    feed(1, {source_port(), source_port()});
    ASSERT_NE(panel->cell(2, 2).text, "");
    panel->clear_ports();
    for (int r = 1; r <= PORTS; ++r) {
        // Clearing keeps the port numbers, written as a space and two digits, and the header row,
        // and blanks every other port cell.
        EXPECT_EQ(panel->cell(r, 0).text, strprintf(" %02d", r));
        for (int c = 1; c < 8; ++c)
            EXPECT_EQ(panel->cell(r, c).text, "") << r << "," << c;
    }
    EXPECT_EQ(panel->cell(0, 3).text, "Speed(MB/S)");
    // The status and device tables are emptied as well, not only the visible cells.
    EXPECT_EQ(panel->port_status(0).total_sectors, 0u);
    EXPECT_EQ(panel->port_device(1).capacity, 0u);
    expect_view_matches_model();
}

}  // namespace
}  // namespace kt42r
