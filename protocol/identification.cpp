// Identification: the steps 0 to 40 of a newly attached link, which fill
// the MachineInfo record and write what they learn to the text sink.
//
// Information block ('a', reply offset 4, 252 bytes; 32- and 16-bit fields
// are taken little-endian as they stand, whatever the probe word says):
//   0x00 16  productNumber           0x40  8  machine DNS, four 16-bit words
//   0x10  3  version major, sub, minor 0x4A 1  portQty_per_Row
//   0x18  4  FPGA_Version            0x64 20  modelName
//   0x1C  4  build_code              0x78  2  systemTotalBufferSize, big-endian
//   0x20  4  boardQty                0x7A  1  deviceType
//   0x24  4  maxDeviceQty            0x7B  1  capability byte 1
//   0x28  2  ports per board (used when 0x2A is 0)   0x7D 1 machineType
//   0x2A  2  ports per board         0x7E  1  capability byte 3
//   0x2C  4  build_code_secondBoard  0xF8  4  0x12345678 in the controller's order
// The block's CRC_C32 follows at reply offset 256 and is compared as a
// little-endian value.
//
// Board list entry (W 3, 40 bytes): 0 name (16), 16 second text (8),
// 24 FPGA version BE32, 28 memory MB BE16, 30 totalDeviceQty BE16,
// 32 second device count BE16, 34 unused, 36 build number BE32.
#include "protocol/crc.h"
#include "protocol/machine_kind.h"
#include "protocol/machine_link.h"
#include "util/bytes.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kt42r {

namespace {

constexpr std::size_t SUMMARY_LENGTH = 46;         // through byte 45
constexpr std::size_t BLOCK_SIZE = 252;
constexpr std::size_t BLOCK_REPLY_LENGTH = 4 + BLOCK_SIZE + 4;
constexpr std::size_t NICKNAME_BYTES = 56;
constexpr std::uint32_t BOARDS_PER_REQUEST = 25;

std::uint8_t bit(std::uint8_t byte, int n)
{
    return static_cast<std::uint8_t>((byte >> n) & 1);
}

// A text field of a reply: up to its first zero, at most width bytes.
std::string_view field(const std::uint8_t* p, std::size_t width)
{
    const char* c = reinterpret_cast<const char*>(p);
    const void* nul = std::memchr(c, 0, width);
    return {c, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - c) : width};
}

}  // namespace

void MachineLink::identification_step()
{
    switch (step_) {
    case 0:
        seconds_mark_ = clock_.local_time().second;
        step_ = 1;
        return;
    case 1: {
        // The first command leaves 1 to 2 seconds after attachment.
        int seconds = clock_.local_time().second;
        if (seconds < seconds_mark_)
            seconds += 60;
        if (seconds - seconds_mark_ >= 2)
            step_ = 10;
        return;
    }
    case 10:
        step_ = 11;
        start(Io::Identity, 'A');
        return;
    case 11:
        fill_from_summary();
        send_field_dump();
        step_ = (reply()[45] & 1) ? 20 : 30;
        return;
    case 20:
        step_ = 21;
        start(Io::InfoBlock, 'a');
        return;
    case 21:
        fill_from_block();
        step_ = 30;
        return;
    case 30:
        step_ = 31;
        return;
    case 31:
        step_ = 32;
        start(Io::MachineId, 'W', {1});
        return;
    case 32: {
        // Cut to the 63 characters the record holds.
        info_.set_machine_id(field(reply() + 4, reply_length() - 4));
        emit(strprintf("Machine ID: [%s]", info_.machine_id().c_str()));
        step_ = 33;
        start(Io::Counts, 'W', {2});
        return;
    }
    case 33:
        emit(strprintf("boardQty          = %d", static_cast<int>(info_.boardQty())));
        emit(strprintf("portQty_per_board = %d", static_cast<int>(info_.portQty_per_board())));
        emit(strprintf("portQty_per_Row   = %d", info_.portQty_per_Row()));
        if (info_.machineType() == 1) {
            info_.set_portQty_per_Row(8);
            info_.set_portQty_per_board(8);
        }
        send_board_list();
        step_ = 34;
        return;
    case 34:
        emit("Board List:");
        for (std::uint32_t i = 0; i < board_count_; ++i) {
            const BoardEntry& b = boards_[i];
            emit(strprintf("%02d %s,%s, [FPGA:%X], %dMB, totalDeviceQty=%d,%d Build[%d]",
                           static_cast<int>(i + 1), b.name.data(), b.second.data(),
                           b.fpga_version, b.memory_mb, b.total_device_qty, b.second_device_qty,
                           static_cast<int>(b.build)));
        }
        emit("=============================");
        step_ = 35;
        return;
    case 35:
        step_ = 36;
        start(Io::Nickname, 'W', {4});
        return;
    case 36:
        emit(strprintf("nickName = [%s]", info_.nickName().c_str()));
        step_ = 37;
        return;
    case 37:
        step_ = 38;
        start(Io::LogSupport, 'W', {20});
        return;
    case 38:
        finish_log_support();
        step_ = 39;
        return;
    case 39:
        raise(LINK_EVENT_IDENTIFIED, 4, &info_);
        step_ = 40;
        return;
    default:  // 40
        mode_ = Mode::Run;
        step_ = 0;
        return;
    }
}

// The I/O layer's part of the identification; false for run-mode states.
bool MachineLink::identification_reply()
{
    switch (io_) {
    case Io::Identity:
        if (need(SUMMARY_LENGTH))
            done();
        return true;
    case Io::InfoBlock:
        if (need(BLOCK_REPLY_LENGTH))
            done();
        return true;
    case Io::MachineId:
        if (need(5))
            done();
        return true;
    case Io::Counts:
        if (need(9)) {
            info_.set_boardQty(read_u16_le(reply() + 4));
            info_.set_portQty_per_board(read_u16_le(reply() + 6));
            info_.set_portQty_per_Row(reply()[8]);
            done();
        }
        return true;
    case Io::BoardList:
        if (store_boards()) {
            if (board_index_ < board_count_)
                send_board_request();
            else
                done();
        }
        return true;
    case Io::Nickname:
        if (need(4 + NICKNAME_BYTES)) {
            std::uint8_t* nick = info_.data() + MachineInfo::NICK_NAME;
            std::memset(nick, 0, MachineInfo::NICK_NAME_WIDTH);
            std::memcpy(nick, reply() + 4, NICKNAME_BYTES);
            done();
        }
        return true;
    case Io::LogSupport:
        if (reply()[3] == 0) {
            log_supported_ = machine_traits(info_.deviceType()).keeps_log;
            start(Io::LogRange, 'W', {22});
        } else {
            log_supported_ = false;
            done();
        }
        return true;
    case Io::LogRange:
        if (need(12)) {
            ident_log_first_ = read_u32_be(reply() + 4);
            ident_log_qty_ = read_u32_be(reply() + 8);
            start(Io::LogSupportEnd, 'W', {21});
        }
        return true;
    case Io::LogSupportEnd:
        done();
        return true;
    default:
        return false;
    }
}

void MachineLink::fill_from_summary()
{
    const std::uint8_t* r = reply();
    info_.clear();
    info_.set_systemTotalBufferSize(read_u16_be(r + 34));
    info_.set_maxDeviceQty(read_u16_be(r + 36));
    info_.set_deviceType(r[38]);
    info_.set_machineType(r[41]);
    info_.set_controller_little_endian(r[38] == 0x10 ? 1 : 0);
    info_.set_flag_support_asynchronous_erase(bit(r[39], 0));
    info_.set_flag_support_one_Dravik_Device(bit(r[39], 1));
    info_.set_capability_bit5(bit(r[39], 5));
    info_.set_flag_support_batch_Command(bit(r[40], 0));
    info_.set_flag_support_RUN_ACTION_Command(bit(r[40], 1));
    info_.set_flag_support_DRAVIK_FORMAT(bit(r[40], 2));
    info_.set_flag_support_HARDWARE_CHECK_HDD_EXIST(bit(r[40], 3));
    std::memcpy(info_.data() + MachineInfo::MODEL_NAME, r + 4, 20);
    std::memcpy(info_.data() + MachineInfo::VERSION, r + 24, 10);
    int major = 0, sub = 0, minor = 0;
    std::sscanf(info_.version().c_str(), "v%d.%d.%d", &major, &sub, &minor);
    info_.set_controller_version_MAJOR(static_cast<std::uint32_t>(major));
    info_.set_controller_version_SUB(static_cast<std::uint32_t>(sub));
    info_.set_controller_version_MINOR(static_cast<std::uint32_t>(minor));
}

void MachineLink::send_field_dump()
{
    const MachineInfo& m = info_;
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

void MachineLink::fill_from_block()
{
    const std::uint8_t* b = reply() + 4;
    std::uint32_t crc = CRC_C32(b, BLOCK_SIZE);
    emit(strprintf("crc32=%Xh", crc));
    std::uint32_t received = read_u32_le(reply() + 4 + BLOCK_SIZE);
    if (crc != received) {
        emit(strprintf("ERROR ! crc32 shall be %Xh\r\n", received));
        return;
    }
    std::uint32_t probe = read_u32_le(b + 0xF8);
    emit(strprintf("byte_order=%Xh", probe));

    MachineInfo& m = info_;
    m.clear();
    std::memcpy(m.data() + MachineInfo::PRODUCT_NUMBER, b + 0x00, 16);
    m.set_controller_version_MAJOR(b[0x10]);
    m.set_controller_version_SUB(b[0x11]);
    m.set_controller_version_MINOR(b[0x12]);
    m.set_version(strprintf("%d.%02d.%d", b[0x10], b[0x11], b[0x12]));
    m.set_FPGA_Version(read_u32_le(b + 0x18));
    m.set_build_code(read_u32_le(b + 0x1C));
    m.set_boardQty(read_u32_le(b + 0x20));
    m.set_maxDeviceQty(read_u32_le(b + 0x24));
    std::uint16_t per_board = read_u16_le(b + 0x2A);
    m.set_portQty_per_board(per_board != 0 ? per_board : read_u16_le(b + 0x28));
    m.set_build_code_secondBoard(read_u32_le(b + 0x2C));
    for (int i = 0; i < 4; ++i)
        m.set_machine_DNS(i, read_u16_le(b + 0x40 + 2 * i));
    m.set_portQty_per_Row(b[0x4A]);
    std::memcpy(m.data() + MachineInfo::MODEL_NAME, b + 0x64, 20);
    m.set_systemTotalBufferSize(read_u16_be(b + 0x78));
    m.set_deviceType(b[0x7A]);
    m.set_flag_support_asynchronous_erase(bit(b[0x7B], 0));
    m.set_flag_support_one_Dravik_Device(bit(b[0x7B], 1));
    m.set_capability_bit5(bit(b[0x7B], 5));
    m.set_machineType(b[0x7D]);
    std::uint8_t cap3 = b[0x7E];
    m.set_capability3_bit0(bit(cap3, 0));
    m.set_flag_support_probe_machine(bit(cap3, 1));
    m.set_flag_support_probe_machine_sensor(bit(cap3, 2));
    m.set_capability3_bit3(bit(cap3, 3));
    m.set_capability3_bit4(bit(cap3, 4));
    m.set_log_byte_order_mark(bit(cap3, 7));
    m.set_controller_little_endian(b[0xF8] == 0x78 ? 1 : 0);
    m.set_same_byte_order(probe == 0x12345678u ? 1 : 0);
    send_information_text();
}

void MachineLink::send_information_text()
{
    const MachineInfo& m = info_;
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
    emit(t);
}

// The board list in requests of at most 25 boards. boardQty comes from the
// machine; only the 256 entries of the board table are asked for.
void MachineLink::send_board_list()
{
    std::uint32_t qty = info_.boardQty();
    board_count_ = std::min<std::uint32_t>(qty, BOARD_TABLE_SIZE);
    if (qty > BOARD_TABLE_SIZE)
        emit(strprintf("boardQty = %u is more than the board table holds, %u boards are read", qty,
                       board_count_));
    board_index_ = 0;
    send_board_request();
}

void MachineLink::send_board_request()
{
    board_request_count_ = std::min(BOARDS_PER_REQUEST, board_count_ - board_index_);
    std::uint32_t first = board_index_ + 1;
    start(Io::BoardList, 'W',
          {3, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
           static_cast<std::uint8_t>(board_request_count_)});
}

bool MachineLink::store_boards()
{
    if (!need(4 + std::size_t{board_request_count_} * BoardEntry::WIRE_SIZE))
        return false;
    const std::uint8_t* p = reply() + 4;
    for (std::uint32_t i = 0; i < board_request_count_; ++i, p += BoardEntry::WIRE_SIZE) {
        BoardEntry& b = boards_[board_index_ + i];
        b = BoardEntry{};
        std::memcpy(b.name.data(), p, 16);
        std::memcpy(b.second.data(), p + 16, 8);
        b.fpga_version = read_u32_be(p + 24);
        b.memory_mb = read_u16_be(p + 28);
        b.total_device_qty = read_u16_be(p + 30);
        b.second_device_qty = read_u16_be(p + 32);
        b.build = read_u32_be(p + 36);
    }
    board_index_ += board_request_count_;
    return true;
}

void MachineLink::finish_log_support()
{
    if (!log_supported_) {
        info_.set_support_LogRecord(0);
        return;
    }
    info_.set_support_LogRecord(1);
    info_.set_Machine_LOG_startNo(ident_log_first_);
    info_.set_Machine_LOG_nextNewNo(ident_log_qty_);
    emit(strprintf("LOG_startNo=%d", static_cast<int>(ident_log_first_)));
    emit(strprintf("LOG_qty    =%d", static_cast<int>(ident_log_qty_)));
    set_log_range(ident_log_first_, ident_log_qty_);
}

}  // namespace kt42r
