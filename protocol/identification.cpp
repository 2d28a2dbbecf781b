// The identification steps and the texts they write. Every reply is read at
// the named offsets of link_replies.h through a ByteCursor, after the
// channel has checked that the reply is long enough for them.
#include "protocol/identification.h"

#include "model/machine_kind.h"
#include "protocol/crc.h"
#include "protocol/link_replies.h"
#include "util/bytes.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kt42r {

namespace {

// Upper limit on entries per W 3 request; send_board_request asks for the smaller of this and the
// boards still unread.
constexpr std::uint32_t BOARDS_PER_REQUEST = 25;

// Returns bit n of byte as 0 or 1: bit(0x24, 2) is 1 and bit(0x24, 3) is 0.
std::uint8_t bit(std::uint8_t byte, int n)
{
    return static_cast<std::uint8_t>((byte >> n) & 1);
}

// A text field: up to its first zero, at most the whole range.
std::string_view text_field(std::span<const std::uint8_t> bytes)
{
    // A zero in the first byte gives an empty view. The view points into bytes, so it is valid
    // only while those bytes stay unchanged.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return {reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::size_t>(end - bytes.begin())};
}

template <std::size_t N>
void copy_text(std::array<char, N>& out, std::span<const std::uint8_t> bytes)
{
    // Copies raw bytes, zeros included, and never more than N - 1 of them, so in a fresh
    // BoardEntry the last element keeps its zero. The 16 name bytes go into the 17-element array.
    std::copy_n(bytes.begin(), std::min(bytes.size(), N - 1), out.begin());
}

// Decodes one board-list entry: the texts are copied and the numbers are read big-endian at the
// fields' offsets within the entry.
BoardEntry read_board_entry(std::span<const std::uint8_t> entry)
{
    using L = BoardListReply;
    ByteCursor e(entry);
    BoardEntry b;
    copy_text(b.name, e.at(L::NAME).span(L::NAME_WIDTH));
    copy_text(b.second, e.at(L::SECOND).span(L::SECOND_WIDTH));
    b.fpga_version = e.at(L::FPGA_VERSION).u32_be();
    b.memory_mb = e.at(L::MEMORY_MB).u16_be();
    b.total_device_qty = e.at(L::TOTAL_DEVICE_QTY).u16_be();
    b.second_device_qty = e.at(L::SECOND_DEVICE_QTY).u16_be();
    b.build = e.at(L::BUILD).u32_be();
    return b;
}

}  // namespace

// info_ is bound to the channel's record, so every field filled here lands in the record shared
// through the channel.
Identification::Identification(LinkChannel& channel, LogRangeSink log_range)
    : channel_(channel), info_(channel.info()), log_range_(std::move(log_range))
{
}

// Resets only the progress fields. The record, the stored boards and the log range stay as they
// are and are overwritten as the steps run again; board_count_ 0 makes boards() hold no valid
// entry.
void Identification::restart()
{
    step_ = IdentStep::MarkSecond;
    finished_ = false;
    board_count_ = 0;
    log_supported_ = false;
}

// Stores the step that the next decide takes and the exchange that take_reply must handle, both
// before sending, so the reply is handled under the right case.
void Identification::start(IdentStep next, Exchange exchange, std::uint8_t command,
                           std::initializer_list<std::uint8_t> payload)
{
    step_ = next;
    exchange_ = exchange;
    channel_.start(command, payload);
}

// Takes one step per call. An Ask step only sends and moves to its Take step, which runs on a
// later call once the I/O layer has finished the exchange. Take steps such as TakeSummary and
// TakeMachineId choose the next step themselves.
void Identification::decide()
{
    using S = IdentStep;
    switch (step_) {
    case S::MarkSecond:
        // Records only the seconds field; await_first_send compares the later readings against it.
        seconds_mark_ = channel_.clock().local_time().second;
        step_ = S::AwaitFirstSend;
        return;
    case S::AwaitFirstSend:
        await_first_send();
        return;
    case S::AskSummary:
        start(S::TakeSummary, Exchange::Summary, CMD_IDENTITY);
        return;
    case S::TakeSummary:
        take_summary();
        return;
    case S::AskInfoBlock:
        start(S::TakeInfoBlock, Exchange::InfoBlock, CMD_INFO_BLOCK);
        return;
    case S::TakeInfoBlock:
        // Pause follows whether or not the block's CRC matched.
        take_info_block();
        step_ = S::Pause;
        return;
    // Reached from TakeInfoBlock, or straight from TakeSummary when no block is offered; it spends
    // one call before W 1 goes out.
    case S::Pause:
        step_ = S::AskMachineId;
        return;
    case S::AskMachineId:
        start(S::TakeMachineId, Exchange::MachineId, CMD_W, {W_MACHINE_ID});
        return;
    case S::TakeMachineId:
        // take_machine_id starts the counts exchange itself and moves to TakeCounts.
        take_machine_id();
        return;
    case S::TakeCounts:
        // The counts were stored by take_reply. show_counts prints them and starts the board list.
        show_counts();
        return;
    case S::ShowBoards:
        // The board-list exchange has ended by now, so boards_ holds board_count_ entries.
        show_boards();
        step_ = S::AskNickname;
        return;
    case S::AskNickname:
        start(S::ShowNickname, Exchange::Nickname, CMD_W, {W_NICKNAME});
        return;
    case S::ShowNickname:
        // The nickname is already in the record; store_nickname wrote it when the reply was taken.
        channel_.emit(strprintf("nickName = [%s]", info_.nickName().c_str()));
        step_ = S::AskLogSupport;
        return;
    case S::AskLogSupport:
        start(S::TakeLogSupport, Exchange::LogSupport, CMD_W, {W_LOG_SUPPORT});
        return;
    case S::TakeLogSupport:
        // finish_log_support decides from log_supported_ and the range stored by take_log_range.
        finish_log_support();
        step_ = S::RaiseIdentified;
        return;
    case S::RaiseIdentified:
        channel_.raise(LinkIdentified{info_});
        step_ = S::EnterRunMode;
        return;
    case S::EnterRunMode:
        // EnterRunMode is final: decide leaves step_ here and sets finished_ again on every later
        // call.
        finished_ = true;
        return;
    }
}

void Identification::await_first_send()
{
    // Only seconds are compared, so the wait wraps each minute: a mark of 59 and a reading of 1
    // give 61 - 59 = 2, which is enough to go on.
    int seconds = channel_.clock().local_time().second;
    if (seconds < seconds_mark_)
        seconds += 60;
    if (seconds - seconds_mark_ >= 2)
        step_ = IdentStep::AskSummary;
}

void Identification::take_reply()
{
    // Runs for each valid reply of the open exchange. need has already resent the command when the
    // reply is short, so returning without finish keeps the exchange open for the next reply.
    switch (exchange_) {
    case Exchange::Summary:
        // The summary, block and ID replies are only length-checked here; decide's Take steps read
        // them after finish.
        if (channel_.need(IdentitySummaryReply::LENGTH))
            channel_.finish();
        return;
    case Exchange::InfoBlock:
        if (channel_.need(InfoBlockReply::LENGTH))
            channel_.finish();
        return;
    case Exchange::MachineId:
        if (channel_.need(MachineIdReply::LENGTH))
            channel_.finish();
        return;
    case Exchange::Counts:
        if (channel_.need(CountsReply::LENGTH)) {
            // The counts are stored here, while the reply is current; show_counts runs on a later
            // decide.
            store_counts();
            channel_.finish();
        }
        return;
    case Exchange::BoardList:
        // false means the reply was short and the command has gone out again. Otherwise further
        // requests follow until board_count_ entries are stored.
        if (store_boards()) {
            if (board_index_ < board_count_)
                send_board_request();
            else
                channel_.finish();
        }
        return;
    case Exchange::Nickname:
        if (channel_.need(NicknameReply::LENGTH)) {
            store_nickname();
            channel_.finish();
        }
        return;
    case Exchange::LogSupport:
        // take_log_support_answer itself either starts W 22 or finishes the exchange.
        take_log_support_answer();
        return;
    case Exchange::LogRange:
        take_log_range();
        return;
    case Exchange::LogEnd:
        // The content of the last log reply is not read; its arrival ends the exchange.
        channel_.finish();
        return;
    }
}

void Identification::take_summary()
{
    // The dump follows the fill, so it shows the summary's values.
    fill_from_summary();
    send_field_dump();
    ByteCursor r(channel_.reply());
    const std::uint8_t flags = r.at(IdentitySummaryReply::BLOCK_FLAGS).u8();
    // The block-available bit decides the path: when set, the block is asked for; when clear, the
    // steps go straight to the pause.
    step_ = bit(flags, IdentitySummaryReply::BLOCK_AVAILABLE_BIT) ? IdentStep::AskInfoBlock
                                                                  : IdentStep::Pause;
}

void Identification::fill_from_summary()
{
    using S = IdentitySummaryReply;
    using C = CapabilityBits;
    ByteCursor r(channel_.reply());
    MachineInfo& m = info_;
    // The record is cleared first, so fields the summary does not carry keep whatever clear()
    // gives them.
    m.clear();
    m.set_systemTotalBufferSize(r.at(S::SYSTEM_TOTAL_BUFFER_SIZE).u16_be());
    m.set_maxDeviceQty(r.at(S::MAX_DEVICE_QTY).u16_be());
    const std::uint8_t type = r.at(S::DEVICE_TYPE).u8();
    m.set_deviceType(type);
    m.set_machineType(r.at(S::MACHINE_TYPE).u8());
    // Here the controller's byte order follows from the device type alone.
    m.set_controller_little_endian(type == S::LITTLE_ENDIAN_DEVICE_TYPE ? 1 : 0);
    const std::uint8_t cap1 = r.at(S::CAPABILITY_1).u8();
    const std::uint8_t cap2 = r.at(S::CAPABILITY_2).u8();
    m.set_flag_support_asynchronous_erase(bit(cap1, C::ASYNCHRONOUS_ERASE));
    m.set_flag_support_one_Dravik_Device(bit(cap1, C::ONE_DRAVIK_DEVICE));
    m.set_capability_bit5(bit(cap1, C::UNNAMED_5));
    m.set_flag_support_batch_Command(bit(cap2, C::BATCH_COMMAND));
    m.set_flag_support_RUN_ACTION_Command(bit(cap2, C::RUN_ACTION_COMMAND));
    m.set_flag_support_DRAVIK_FORMAT(bit(cap2, C::DRAVIK_FORMAT));
    m.set_flag_support_HARDWARE_CHECK_HDD_EXIST(bit(cap2, C::HARDWARE_CHECK_HDD_EXIST));
    // The bytes are written straight into the record's storage at the record's own offsets.
    r.at(S::MODEL_NAME).bytes(m.data() + MachineInfo::MODEL_NAME, S::MODEL_NAME_WIDTH);
    r.at(S::VERSION).bytes(m.data() + MachineInfo::VERSION, S::VERSION_WIDTH);
    int major = 0, sub = 0, minor = 0;
    // "v2.10.4" gives 2, 10 and 4. Fields that don't parse stay 0, so a text that doesn't start
    // with 'v' yields 0.0.0.
    std::sscanf(m.version().c_str(), "v%d.%d.%d", &major, &sub, &minor);
    m.set_controller_version_MAJOR(static_cast<std::uint32_t>(major));
    m.set_controller_version_SUB(static_cast<std::uint32_t>(sub));
    m.set_controller_version_MINOR(static_cast<std::uint32_t>(minor));
}

void Identification::send_field_dump()
{
    const MachineInfo& m = info_;
    auto emit = [this](const std::string& t) { channel_.emit(t); };
    emit(strprintf("deviceType  = [%d]", m.deviceType()));
    emit(strprintf("machineType = [%d]", m.machineType()));
    emit(strprintf("modelName   = [%s]", m.modelName().c_str()));
    emit(strprintf("version     = [%s]", m.version().c_str()));
    emit(strprintf("controller_version_MAJOR = [%d]", static_cast<int>(m.controller_version_MAJOR())));
    emit(strprintf("controller_version_SUB   = [%d]", static_cast<int>(m.controller_version_SUB())));
    emit(strprintf("controller_version_MINOR = [%d]", static_cast<int>(m.controller_version_MINOR())));
    emit(strprintf("maxDeviceQty             = %d", static_cast<int>(m.maxDeviceQty())));
    emit(strprintf("systemTotalBufferSize    = %d", static_cast<int>(m.systemTotalBufferSize())));
    emit(strprintf("flag_support_asynchronous_erase       = %02Xh", m.flag_support_asynchronous_erase()));
    emit(strprintf("flag_support_one_Dravik_Device        = %02Xh", m.flag_support_one_Dravik_Device()));
    emit(strprintf("flag_support_asynchronous_DravikCopy  = %02Xh", m.flag_support_asynchronous_DravikCopy()));
    emit(strprintf("flag_support_batch_Command            = %02Xh", m.flag_support_batch_Command()));
    emit(strprintf("flag_support_RUN_ACTION_Command       = %02Xh", m.flag_support_RUN_ACTION_Command()));
    emit(strprintf("flag_support_DRAVIK_FORMAT            = %02Xh", m.flag_support_DRAVIK_FORMAT()));
    emit(strprintf("flag_support_HARDWARE_CHECK_HDD_EXIST = %02Xh", m.flag_support_HARDWARE_CHECK_HDD_EXIST()));
    emit(strprintf("flag_support_probe_machine        = %d", m.flag_support_probe_machine()));
    emit(strprintf("flag_support_probe_machine_sensor = %d", m.flag_support_probe_machine_sensor()));
}

// A block whose CRC does not match is reported and skipped: the summary's
// record stays.
void Identification::take_info_block()
{
    using B = InfoBlockReply;
    ByteCursor r(channel_.reply());
    // The CRC covers exactly BLOCK_SIZE bytes from BLOCK. The stored CRC sits apart at BLOCK_CRC
    // and is read little-endian.
    const std::span<const std::uint8_t> block = r.at(B::BLOCK).span(B::BLOCK_SIZE);
    const std::uint32_t crc = CRC_C32(block.data(), block.size());
    channel_.emit(strprintf("crc32=%Xh", crc));
    const std::uint32_t received = r.at(B::BLOCK_CRC).u32_le();
    if (crc != received) {
        channel_.emit(strprintf("ERROR ! crc32 shall be %Xh\r\n", received));
        return;
    }
    // Only a block that passed the check replaces the record, and only then is the information
    // text sent.
    fill_from_block(block);
    send_information_text();
}

void Identification::fill_from_block(std::span<const std::uint8_t> block)
{
    using B = InfoBlockReply;
    using C = CapabilityBits;
    ByteCursor b(block);
    // The probe is read little-endian, printed, and compared against BYTE_ORDER_WORD at the end of
    // this method.
    const std::uint32_t probe = b.at(B::BYTE_ORDER_PROBE).u32_le();
    channel_.emit(strprintf("byte_order=%Xh", probe));

    MachineInfo& m = info_;
    // After a good block, clear() means the record comes from the block alone rather than being
    // merged with the summary.
    m.clear();
    b.at(B::PRODUCT_NUMBER).bytes(m.data() + MachineInfo::PRODUCT_NUMBER, B::PRODUCT_NUMBER_WIDTH);
    const std::uint8_t major = b.at(B::VERSION_MAJOR).u8();
    const std::uint8_t sub = b.at(B::VERSION_SUB).u8();
    const std::uint8_t minor = b.at(B::VERSION_MINOR).u8();
    m.set_controller_version_MAJOR(major);
    m.set_controller_version_SUB(sub);
    m.set_controller_version_MINOR(minor);
    // The text is built from the three bytes, with sub padded to two digits: 1, 5 and 3 give
    // "1.05.3".
    m.set_version(strprintf("%d.%02d.%d", major, sub, minor));
    m.set_FPGA_Version(b.at(B::FPGA_VERSION).u32_le());
    m.set_build_code(b.at(B::BUILD_CODE).u32_le());
    m.set_boardQty(b.at(B::BOARD_QTY).u32_le());
    m.set_maxDeviceQty(b.at(B::MAX_DEVICE_QTY).u32_le());
    const std::uint16_t per_board = b.at(B::PORTS_PER_BOARD).u16_le();
    // A zero at PORTS_PER_BOARD falls back to the older offset; any non-zero value is taken as it
    // is.
    m.set_portQty_per_board(per_board != 0 ? per_board : b.at(B::PORTS_PER_BOARD_OLD).u16_le());
    m.set_build_code_secondBoard(b.at(B::BUILD_CODE_SECOND_BOARD).u32_le());
    // Positions the cursor. The four reads that follow advance it, taking four consecutive
    // little-endian words.
    b.at(B::MACHINE_DNS);
    for (int i = 0; i < 4; ++i)
        m.set_machine_DNS(i, b.u16_le());
    m.set_portQty_per_Row(b.at(B::PORT_QTY_PER_ROW).u8());
    b.at(B::MODEL_NAME).bytes(m.data() + MachineInfo::MODEL_NAME, B::MODEL_NAME_WIDTH);
    // Unlike the block's other numbers, the buffer size is read big-endian.
    m.set_systemTotalBufferSize(b.at(B::SYSTEM_TOTAL_BUFFER_SIZE).u16_be());
    m.set_deviceType(b.at(B::DEVICE_TYPE).u8());
    const std::uint8_t cap1 = b.at(B::CAPABILITY_1).u8();
    m.set_flag_support_asynchronous_erase(bit(cap1, C::ASYNCHRONOUS_ERASE));
    m.set_flag_support_one_Dravik_Device(bit(cap1, C::ONE_DRAVIK_DEVICE));
    m.set_capability_bit5(bit(cap1, C::UNNAMED_5));
    m.set_machineType(b.at(B::MACHINE_TYPE).u8());
    const std::uint8_t cap3 = b.at(B::CAPABILITY_3).u8();
    m.set_capability3_bit0(bit(cap3, C::BYTE3_BIT0));
    m.set_flag_support_probe_machine(bit(cap3, C::PROBE_MACHINE));
    m.set_flag_support_probe_machine_sensor(bit(cap3, C::PROBE_MACHINE_SENSOR));
    m.set_capability3_bit3(bit(cap3, C::BYTE3_BIT3));
    m.set_capability3_bit4(bit(cap3, C::BYTE3_BIT4));
    m.set_log_byte_order_mark(bit(cap3, C::LOG_BYTE_ORDER_MARK));
    // The probe's first byte alone sets the controller's byte order. The whole word, read
    // little-endian, decides whether that order matches this computer's.
    const std::uint8_t first_probe_byte = b.at(B::BYTE_ORDER_PROBE).u8();
    m.set_controller_little_endian(first_probe_byte == B::LITTLE_ENDIAN_FIRST_BYTE ? 1 : 0);
    m.set_same_byte_order(probe == B::BYTE_ORDER_WORD ? 1 : 0);
}

void Identification::send_information_text()
{
    const MachineInfo& m = info_;
    // Each line is indented by ten spaces, and the whole text goes out in one emit at the end.
    const char* in = "          ";
    std::string t;
    auto line = [&](const std::string& s) { t += in + s + "\n"; };
    line(strprintf("productNumber: [%s]", m.productNumber().c_str()));
    line(strprintf("modelName:     [%s]", m.modelName().c_str()));
    line(strprintf("Version:       %d.%d.%d", static_cast<int>(m.controller_version_MAJOR()),
                   static_cast<int>(m.controller_version_SUB()),
                   static_cast<int>(m.controller_version_MINOR())));
    line(strprintf("maxDeviceQty      = %d", static_cast<int>(m.maxDeviceQty())));
    line(strprintf("portQty_per_Row   = %d", m.portQty_per_Row()));
    line(strprintf("portQty_per_board = %d", static_cast<int>(m.portQty_per_board())));
    line(strprintf("System BufferSize = %d MB", static_cast<int>(m.systemTotalBufferSize())));
    line(strprintf("deviceType        = %d", m.deviceType()));
    line(strprintf("machineType       = %d", m.machineType()));
    line(strprintf("FPGA_Version           = %Xh", m.FPGA_Version()));
    line(strprintf("build_code             = %d", static_cast<int>(m.build_code())));
    line(strprintf("build_code_secondBoard = %d", static_cast<int>(m.build_code_secondBoard())));
    line(strprintf("machine DNS = %04X %04X %04X %04X", m.machine_DNS(0), m.machine_DNS(1),
                   m.machine_DNS(2), m.machine_DNS(3)));
    t += "\n";
    line(m.controller_little_endian() ? "Controller is Little-Endian Type"
                                      : "Controller is Big-Endian Type");
    line(m.same_byte_order() ? "Both Controller and Computer are the same BYTE-Endian Type"
                             : "Controller and Computer are diffferent BYTE-Endian Type");
    t += "\n\n";
    channel_.emit(t);
}

// The ID runs to its first zero or to the end of the reply; the record cuts
// it to 63 characters.
void Identification::take_machine_id()
{
    ByteCursor r(channel_.reply());
    r.at(MachineIdReply::MACHINE_ID);
    // The view points into the reply, so set_machine_id has to take it before the next command is
    // sent two lines below.
    info_.set_machine_id(text_field(r.span(r.remaining())));
    channel_.emit(strprintf("Machine ID: [%s]", info_.machine_id().c_str()));
    // W 2 is started from here, with no separate Ask step; take_reply stores its counts and
    // TakeCounts shows them.
    start(IdentStep::TakeCounts, Exchange::Counts, CMD_W, {W_COUNTS});
}

void Identification::store_counts()
{
    ByteCursor r(channel_.reply());
    // All three counts are little-endian, and they overwrite the values the block set.
    info_.set_boardQty(r.at(CountsReply::BOARD_QTY).u16_le());
    info_.set_portQty_per_board(r.at(CountsReply::PORT_QTY_PER_BOARD).u16_le());
    info_.set_portQty_per_Row(r.at(CountsReply::PORT_QTY_PER_ROW).u8());
}

// The texts show the counts as received; machineType 1 then has 8 ports
// per row and per board whatever it said.
void Identification::show_counts()
{
    channel_.emit(strprintf("boardQty          = %d", static_cast<int>(info_.boardQty())));
    channel_.emit(strprintf("portQty_per_board = %d", static_cast<int>(info_.portQty_per_board())));
    channel_.emit(strprintf("portQty_per_Row   = %d", info_.portQty_per_Row()));
    // A machineType 1 that reports 12 ports per board is printed as 12 and stored as 8.
    if (info_.machineType() == 1) {
        info_.set_portQty_per_Row(8);
        info_.set_portQty_per_board(8);
    }
    // The board list starts right after the texts, once the counts exchange has already finished.
    send_board_list();
    step_ = IdentStep::ShowBoards;
}

void Identification::store_nickname()
{
    std::uint8_t* nick = info_.data() + MachineInfo::NICK_NAME;
    // The whole record field is zeroed first, so a nickname shorter than the field leaves no old
    // bytes behind.
    std::memset(nick, 0, MachineInfo::NICK_NAME_WIDTH);
    ByteCursor r(channel_.reply());
    r.at(NicknameReply::NICKNAME).bytes(nick, NicknameReply::NICKNAME_WIDTH);
}

void Identification::show_boards()
{
    channel_.emit("Board List:");
    // Boards are numbered from 1, and only the first board_count_ entries are shown.
    for (std::uint32_t i = 0; i < board_count_; ++i) {
        const BoardEntry& b = boards_[i];
        channel_.emit(strprintf("%02d %s,%s, [FPGA:%X], %dMB, totalDeviceQty=%d,%d Build[%d]",
                                static_cast<int>(i + 1), b.name.data(), b.second.data(),
                                b.fpga_version, b.memory_mb, b.total_device_qty,
                                b.second_device_qty, static_cast<int>(b.build)));
    }
    channel_.emit("=============================");
}

// The board list in requests of at most 25 boards. boardQty comes from the
// machine; only the 256 entries of the board table are asked for.
void Identification::send_board_list()
{
    std::uint32_t qty = info_.boardQty();
    // boardQty 300 stores 256 and emits the note. boardQty 0 stores 0, and the request that
    // follows asks for 0 entries, whose reply ends the exchange at once.
    board_count_ = std::min<std::uint32_t>(qty, BOARD_TABLE_SIZE);
    if (qty > BOARD_TABLE_SIZE)
        channel_.emit(strprintf("boardQty = %u is more than the board table holds, %u boards are read",
                                qty, board_count_));
    board_index_ = 0;
    send_board_request();
}

void Identification::send_board_request()
{
    // Requests run in order: for 60 boards, 25 from board 1, 25 from board 26, then 10 from board
    // 51.
    board_request_count_ = std::min(BOARDS_PER_REQUEST, board_count_ - board_index_);
    std::uint32_t first = board_index_ + 1;
    exchange_ = Exchange::BoardList;
    // first is 1-based and goes out low byte first, then high byte: board 26 is sent as 26, 0.
    channel_.start(CMD_W, {W_BOARD_LIST, static_cast<std::uint8_t>(first),
                           static_cast<std::uint8_t>(first >> 8),
                           static_cast<std::uint8_t>(board_request_count_)});
}

bool Identification::store_boards()
{
    using L = BoardListReply;
    // The length needed grows with the number of entries asked for. A short reply has already been
    // asked for again by need.
    if (!channel_.need(L::length(board_request_count_)))
        return false;
    ByteCursor r(channel_.reply());
    r.at(L::ENTRIES);
    for (std::uint32_t i = 0; i < board_request_count_; ++i)
        boards_[board_index_ + i] = read_board_entry(r.span(L::ENTRY_SIZE));
    // The index advances only after a complete reply, so a resent request asks for the same
    // boards.
    board_index_ += board_request_count_;
    return true;
}

// W 20 answered: W 22 follows when the machine keeps a log (the kind's
// traits say whether its log is ever read).
void Identification::take_log_support_answer()
{
    if (channel_.answer() == LogSupportReply::SUPPORTED) {
        // A supporting answer reads the range even when keeps_log is false; log_supported_ then
        // stays false and finish_log_support records no log support.
        log_supported_ = machine_traits(info_.deviceType()).keeps_log;
        exchange_ = Exchange::LogRange;
        channel_.start(CMD_W, {W_LOG_RANGE});
    } else {
        log_supported_ = false;
        channel_.finish();
    }
}

void Identification::take_log_range()
{
    // On a short reply need has asked again, and the exchange stays open.
    if (!channel_.need(LogRangeReply::LENGTH))
        return;
    ByteCursor r(channel_.reply());
    // Both numbers are big-endian and are kept until finish_log_support runs at TakeLogSupport.
    log_first_ = r.at(LogRangeReply::FIRST_LOG_NO).u32_be();
    log_qty_ = r.at(LogRangeReply::LOG_QTY).u32_be();
    exchange_ = Exchange::LogEnd;
    // The range is stored before the next command replaces the reply.
    channel_.start(CMD_W, {W_LOG_END});
}

void Identification::finish_log_support()
{
    if (!log_supported_) {
        // Only the flag is cleared; the record's start and next numbers are left as they were.
        info_.set_support_LogRecord(0);
        return;
    }
    info_.set_support_LogRecord(1);
    info_.set_Machine_LOG_startNo(log_first_);
    // The log count is stored as the next new number unchanged.
    info_.set_Machine_LOG_nextNewNo(log_qty_);
    channel_.emit(strprintf("LOG_startNo=%d", static_cast<int>(log_first_)));
    channel_.emit(strprintf("LOG_qty    =%d", static_cast<int>(log_qty_)));
    // The sink is optional, and an empty std::function is skipped.
    if (log_range_)
        log_range_(log_first_, log_qty_);
}

}  // namespace kt42r
