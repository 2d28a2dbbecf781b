// Identification against the virtual machine: the texts, the MachineInfo
// record and the commands, for the machine variants that take other paths.
#include "link_rig.h"

#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kt42r {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Flattens the commands the machine received into one byte each: a 'W' that has a payload stands
// for its first payload byte, every other command for its command byte. This is why expected lists
// mix letters and numbers, as in {'A', 1, 2, 3, 4, 20, 22, 21}.
std::vector<std::uint8_t> commands(const SimMachine& vm)
{
    std::vector<std::uint8_t> out;
    for (const auto& r : vm.received())
        out.push_back(r.command == 'W' && !r.payload.empty() ? r.payload[0] : r.command);
    return out;
}

TEST(Identification, SummaryOnlyMachine)
{
    LinkRig rig;
    // The clock is moved 500 ms into a second before the machine is plugged, so the first-command
    // window below is measured from a mid-second attachment.
    rig.clock.advance(500);  // attach half-way through a second
    SimSettings s = duplicator(8, 12);
    rig.plug(s);
    // Taken after plug(), so the delay counts from the moment the link is attached.
    std::uint32_t attached = rig.clock.tick_ms();
    ASSERT_TRUE(rig.run_until([&] { return !rig.vm->received().empty(); }, 5000));
    // run_until tests before each 10 ms step, so this delay is always a multiple of 10 ms.
    std::uint32_t first_command = rig.clock.tick_ms() - attached;
    EXPECT_GE(first_command, 1000u);
    EXPECT_LE(first_command, 2010u);

    ASSERT_TRUE(rig.identify());
    // The whole text list in order. EXPECT_EQ fails on any extra, missing or reordered line
    // written up to the moment identify() sees Run mode.
    const std::vector<std::string> want = {
        "Device connect ! ",
        "deviceType  = [51]",
        "machineType = [0]",
        "modelName   = [KT42R-SIM-DUP]",
        "version     = [v2.36.8]",
        "controller_version_MAJOR = [2]",
        "controller_version_SUB   = [36]",
        "controller_version_MINOR = [8]",
        "maxDeviceQty             = 8",
        "systemTotalBufferSize    = 1024",
        "flag_support_asynchronous_erase       = 00h",
        "flag_support_one_Dravik_Device        = 00h",
        "flag_support_asynchronous_DravikCopy  = 00h",
        "flag_support_batch_Command            = 00h",
        "flag_support_RUN_ACTION_Command       = 01h",
        "flag_support_DRAVIK_FORMAT            = 00h",
        "flag_support_HARDWARE_CHECK_HDD_EXIST = 00h",
        "flag_support_probe_machine        = 0",
        "flag_support_probe_machine_sensor = 0",
        "Machine ID: [QX01]",
        "boardQty          = 1",
        "portQty_per_board = 8",
        "portQty_per_Row   = 8",
        "Board List:",
        "01 BOARD-01,R2, [FPGA:1A01], 512MB, totalDeviceQty=8,8 Build[3001]",
        "=============================",
        "nickName = [Bench 3]",
        "LOG_startNo=0",
        "LOG_qty    =12",
    };
    EXPECT_EQ(rig.texts, want);
    // No information block was asked for.
    EXPECT_EQ(commands(*rig.vm), (Bytes{'A', 1, 2, 3, 4, 20, 22, 21}));

    ASSERT_EQ(rig.count(LINK_EVENT_IDENTIFIED), 1);
    // The identified event must be the first event of all, not just one of them.
    EXPECT_EQ(rig.events[0].value, 4u);
    EXPECT_EQ(rig.events[0].info, &rig.info);
    const MachineInfo& m = rig.info;
    // '3' is character code 51, the same value the "deviceType  = [51]" text prints.
    EXPECT_EQ(m.deviceType(), '3');
    EXPECT_EQ(m.machine_id(), "QX01");
    EXPECT_EQ(m.nickName(), "Bench 3");
    EXPECT_EQ(m.version(), "v2.36.8");
    EXPECT_EQ(m.maxDeviceQty(), 8u);
    EXPECT_EQ(m.flag_support_RUN_ACTION_Command(), 1);
    EXPECT_EQ(m.support_LogRecord(), 1);
    EXPECT_EQ(m.Machine_LOG_startNo(), 0u);
    // With duplicator(8, 12) the log holds records 0 to 11, so the next new number is 12.
    EXPECT_EQ(m.Machine_LOG_nextNewNo(), 12u);
    EXPECT_EQ(m.controller_little_endian(), 0);
    EXPECT_EQ(rig.link.board_count(), 1u);
}

// The information block in both byte orders and with a wrong CRC.
TEST(Identification, InformationBlock)
{
    // The exact text expected after the CRC line when the block comes in little-endian order.
    const std::string le_text =
        "          productNumber: [PN-QX01]\n"
        "          modelName:     [KT42R-SIM-DUP]\n"
        "          Version:       2.36.8\n"
        "          maxDeviceQty      = 8\n"
        "          portQty_per_Row   = 8\n"
        "          portQty_per_board = 8\n"
        "          System BufferSize = 1024 MB\n"
        "          deviceType        = 51\n"
        "          machineType       = 0\n"
        "          FPGA_Version           = 20240301h\n"
        "          build_code             = 1234\n"
        "          build_code_secondBoard = 5678\n"
        "          machine DNS = 1008 2008 3008 4008\n"
        "\n"
        "          Controller is Little-Endian Type\n"
        "          Both Controller and Computer are the same BYTE-Endian Type\n"
        "\n\n";
    struct Case {
        const char* name;
        bool big_endian;
        bool bad_crc;
        const char* byte_order;  // nullptr: the block is refused
        const char* version;
        std::uint8_t little, same;
    };
    const Case cases[] = {
        {"little-endian", false, false, "byte_order=12345678h", "2.36.8", 1, 1},
        {"big-endian", true, false, "byte_order=78563412h", "2.36.8", 0, 0},
        {"wrong CRC", false, true, nullptr, "v2.36.8", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        SimSettings s = duplicator(8);
        s.info_block = true;
        s.big_endian = c.big_endian;
        s.bad_block_crc = c.bad_crc;
        s.log_host_order = true;
        rig.plug(s);
        ASSERT_TRUE(rig.identify());
        // The information block command 'a' comes right after 'A' and before the W sub-commands.
        EXPECT_EQ(commands(*rig.vm), (Bytes{'A', 'a', 1, 2, 3, 4, 20, 22, 21}));
        // rfind(prefix, 0) == 0 is a prefix test. The lines checked after it are read by their
        // place after this first "crc32=" line.
        auto crc_line = std::find_if(rig.texts.begin(), rig.texts.end(),
                                     [](const std::string& t) { return t.rfind("crc32=", 0) == 0; });
        ASSERT_NE(crc_line, rig.texts.end());
        EXPECT_EQ(rig.info.version(), c.version);
        EXPECT_EQ(rig.info.controller_little_endian(), c.little);
        EXPECT_EQ(rig.info.same_byte_order(), c.same);
        if (!c.byte_order) {
            // On a bad CRC, the line after the CRC line is an error whose text ends in "h\r\n".
            EXPECT_EQ(crc_line[1].rfind("ERROR ! crc32 shall be ", 0), 0u);
            EXPECT_EQ(crc_line[1].substr(crc_line[1].size() - 3), "h\r\n");
            EXPECT_EQ(rig.info.log_byte_order_mark(), 0);  // the summary's record stays
            EXPECT_EQ(rig.info.flag_support_RUN_ACTION_Command(), 1);
            continue;
        }
        EXPECT_EQ(crc_line[1], c.byte_order);
        // Once a block is accepted, record_no() in the rig reads record numbers little-endian.
        EXPECT_EQ(rig.info.log_byte_order_mark(), 1);
        // Fields only the summary carries are gone with the block.
        EXPECT_EQ(rig.info.flag_support_RUN_ACTION_Command(), 0);
        EXPECT_EQ(rig.info.productNumber(), "PN-QX01");
        if (!c.big_endian) {
            EXPECT_EQ(crc_line[2], le_text);
        } else {
            // A big-endian 8 read the other way round is 0x08000000, that is 134217728.
            EXPECT_NE(crc_line[2].find("maxDeviceQty      = 134217728\n"), std::string::npos);
            EXPECT_NE(crc_line[2].find("          Controller is Big-Endian Type\n"
                                       "          Controller and Computer are diffferent "
                                       "BYTE-Endian Type\n\n\n"),
                      std::string::npos);
        }
    }
}

// The step numbers the link reports, each new one once, from attachment to
// the first log batch of run mode; the information block adds 20 and 21.
TEST(Identification, StepNumbers)
{
    // run_head holds 10 twice. A step is recorded whenever it differs from the last one seen, so a
    // step that comes back later is listed again.
    const std::vector<int> ident_head = {0, 1, 10, 11};
    const std::vector<int> ident_tail = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    const std::vector<int> run_head = {0, 10, 150, 10, 11, 20, 40};
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "information block" : "summary only");
        LinkRig rig;
        SimSettings s = duplicator(8, 12);
        s.info_block = block;
        rig.plug(s);
        std::vector<int> ident, run;
        ASSERT_TRUE(rig.run_until(
            [&] {
                // The mode at the time decides which list gets the step, which splits the steps
                // seen in identification from those seen in run mode.
                bool running = rig.link.mode() == MachineLink::Mode::Run;
                std::vector<int>& seen = running ? run : ident;
                if (seen.empty() || seen.back() != rig.link.step())
                    seen.push_back(rig.link.step());
                // Stops as soon as run mode has shown as many steps as run_head, so later steps
                // are never collected.
                return run.size() == run_head.size();
            },
            60000));
        std::vector<int> want = ident_head;
        if (block)
            want.insert(want.end(), {20, 21});
        want.insert(want.end(), ident_tail.begin(), ident_tail.end());
        EXPECT_EQ(ident, want);
        EXPECT_EQ(run, run_head);
        EXPECT_EQ(rig.link.run_step(), RunStep::LogBatch);
    }
}

// The board list in requests of at most 25, the 256-entry limit, and the
// counts of machineType 1.
TEST(Identification, BoardListAndCounts)
{
    struct Case {
        std::uint32_t boards;
        std::vector<Bytes> requests;
        std::uint32_t read;
    };
    std::vector<Bytes> many;
    // The first board of each request runs 1, 26, …, 251, which makes 11 requests. The last asks
    // for min(25, 257 - 251) = 6 boards, so 10 × 25 + 6 = 256. Each payload is sub-command 3, the
    // first board as two bytes low-first, then the count.
    for (std::uint32_t first = 1; first <= 256; first += 25)
        many.push_back({3, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                        static_cast<std::uint8_t>(std::min(25u, 257 - first))});
    const Case cases[] = {
        {30, {{3, 0x01, 0x00, 0x19}, {3, 0x1A, 0x00, 0x05}}, 30},
        {0, {{3, 0x01, 0x00, 0x00}}, 0},
        {300, many, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boards);
        LinkRig rig;
        SimSettings s = duplicator(8);
        s.boards = static_cast<std::int32_t>(c.boards);
        rig.plug(s);
        ASSERT_TRUE(rig.identify());
        std::vector<Bytes> w;
        for (const Bytes& p : rig.payloads('W'))
            if (p[0] == 3)
                w.push_back(p);
        EXPECT_EQ(w, c.requests);
        EXPECT_EQ(rig.link.board_count(), c.read);
        // The record keeps the machine's 300 even though only 256 boards were read.
        EXPECT_EQ(rig.info.boardQty(), c.boards);  // the record keeps what the machine said
        auto list = std::find(rig.texts.begin(), rig.texts.end(), "Board List:");
        auto end = std::find(list, rig.texts.end(), "=============================");
        // Counts the lines between "Board List:" and the separator line, neither of them included.
        EXPECT_EQ(end - list - 1, static_cast<long>(c.read));
        if (c.read > 0) {
            // The last line carries the number of boards read twice, for example "30 BOARD-30,".
            EXPECT_EQ(end[-1].rfind(strprintf("%02u BOARD-%02u,", c.read, c.read), 0), 0u);
        }
        EXPECT_EQ(rig.has_text("boardQty = 300 is more than the board table holds, 256 boards are read"),
                  c.boards == 300);
    }

    LinkRig rig;
    SimSettings s = duplicator(8);
    // For machineType 1 the texts show the machine's 12 and 16, while the record holds 8 for both,
    // the port count given to duplicator(8).
    s.machine_type = 1;
    s.board_ports = 12;
    s.row_ports = 16;
    rig.plug(s);
    ASSERT_TRUE(rig.identify());
    EXPECT_TRUE(rig.has_text("portQty_per_board = 12"));
    EXPECT_TRUE(rig.has_text("portQty_per_Row   = 16"));
    EXPECT_EQ(rig.info.portQty_per_board(), 8u);
    EXPECT_EQ(rig.info.portQty_per_Row(), 8);
}

TEST(Identification, LongMachineIdIsCut)
{
    LinkRig rig;
    SimSettings s = duplicator(8);
    // An 80-character ID is kept as its first 63 characters, with a zero at offset 63 of the
    // field.
    s.id = std::string(40, 'A') + std::string(40, 'B');
    rig.plug(s);
    ASSERT_TRUE(rig.identify());
    std::string cut = std::string(40, 'A') + std::string(23, 'B');
    EXPECT_EQ(rig.info.machine_id(), cut);
    EXPECT_TRUE(rig.has_text("Machine ID: [" + cut + "]"));
    EXPECT_EQ(rig.info.data()[MachineInfo::MACHINE_ID + 63], 0);
}

// Log support: type '6' never has it, whatever W 20 says; a refusal by
// W 20 skips W 22 and W 21.
TEST(Identification, LogSupport)
{
    struct Case {
        const char* name;
        SimKind kind;
        bool w20_yes;
        Bytes tail;
        std::uint8_t support;
    };
    const Case cases[] = {
        {"eraser", SimKind::Eraser, true, {20, 22, 21}, 1},
        {"type 6", SimKind::Type6, true, {20, 22, 21}, 0},
        {"refused", SimKind::Duplicator, false, {20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        SimSettings s = duplicator(4, 6);
        s.kind = c.kind;
        s.log_support = c.w20_yes;
        rig.plug(s);
        ASSERT_TRUE(rig.identify());
        Bytes cmds = commands(*rig.vm);
        // Skips the first five commands, 'A' and W 1 to 4, so that only the log-support tail is
        // compared.
        EXPECT_EQ(Bytes(cmds.begin() + 5, cmds.end()), c.tail);
        EXPECT_EQ(rig.info.support_LogRecord(), c.support);
        // The LOG_qty line is written only when log support is on.
        EXPECT_EQ(rig.has_text("LOG_qty    =6"), c.support == 1);
        rig.run_for(3000);
        // Without log support the link never sends the 0x80 log request, so no records are stored.
        EXPECT_EQ(rig.payloads(0x80).empty(), c.support == 0);
        EXPECT_EQ(rig.stored.size(), c.support ? 6u : 0u);
    }
}

}  // namespace
}  // namespace kt42r
