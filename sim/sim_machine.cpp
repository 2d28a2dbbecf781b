/*
 * Builds the virtual machine's replies to the monitor's commands. answer_command first brings
 * SimWork up to the current tick, then dispatches on the command byte: 'W' subcommands go to
 * answer_w, and the larger records go to helpers that fill fixed-layout byte buffers. The two-step
 * writes (W 5 nickname, W 12 clock) leave a Pending mark that answer_data_frame consumes on the
 * next data frame. Identity and wire behaviour are derived once from SimSettings in the
 * constructor, and every reply is framed from an answer byte, data and an optional check.
 */
#include "sim/sim_machine.h"

#include "protocol/crc.h"
#include "util/bytes.h"
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kt42r {

namespace {

constexpr std::size_t BLOCK_SIZE = 252;
constexpr std::uint16_t PORTS_PER_BOARD = 8;
constexpr std::uint8_t ANSWER_UNKNOWN = '?';
constexpr std::uint8_t ANSWER_READY = 0x41;

// Model name and capability bits depend only on the kind: only an eraser sets capability1, only a
// duplicator sets capability2. The buffer size is fixed at 1024.
SimIdentity identity_for(const SimSettings& s)
{
    SimIdentity id;
    id.model_name = s.kind == SimKind::Eraser   ? "KT42R-SIM-ERASER"
                    : s.kind == SimKind::Type6  ? "KT42R-SIM-T6"
                                                : "KT42R-SIM-DUP";
    id.version = s.firmware;
    id.buffer_size_mb = 1024;
    id.port_count = static_cast<std::uint16_t>(s.ports);
    id.device_type = sim_device_type(s.kind);
    id.capability1 = s.kind == SimKind::Eraser ? 0x01 : 0x00;  // asynchronous erase
    id.capability2 = s.kind == SimKind::Duplicator ? 0x02 : 0x00;  // run-action command
    id.machine_type = s.machine_type;
    id.info_block = s.info_block;
    return id;
}

SimWireSettings wire_for(const SimSettings& s)
{
    SimWireSettings w;
    w.reply_delay_ms = s.delay_ms;
    w.report_ms = s.wire_ms;
    w.damage_probe_reply = s.damage_probe;
    w.damaged = s.faults;
    w.lost = s.losses;
    w.late = s.late;
    w.seed = s.seed;
    return w;
}

// Reads one of the three numbers of a "vA.B.C" text. Parts sscanf cannot read stay 0, so "v2.36"
// gives 0 for index 2. index must be 0 to 2.
int version_part(const std::string& firmware, int index)
{
    int v[3] = {0, 0, 0};
    std::sscanf(firmware.c_str(), "v%d.%d.%d", &v[0], &v[1], &v[2]);
    return v[index];
}

std::vector<std::uint8_t> reply(std::uint8_t answer, const std::vector<std::uint8_t>& data = {},
                                ReplyCheck check = ReplyCheck::None)
{
    return build_reply_frame(answer, data.data(), data.size(), check);
}

}  // namespace

// log_ is built before work_, which is given it, so this relies on their declaration order in the
// class. An unplug time in seconds becomes an absolute tick: unplug 2.5 with start_ms 1000 gives
// 3500.
SimMachine::SimMachine(Clock& clock, const SimSettings& settings, std::uint32_t start_ms)
    : VirtualMachine(clock, identity_for(settings), wire_for(settings)), settings_(settings),
      log_(settings), work_(settings, log_, clock.tick_ms()), nickname_(settings.nickname)
{
    if (settings.unplug >= 0)
        set_unplug(start_ms + static_cast<std::uint32_t>(settings.unplug * 1000));
}

std::size_t SimMachine::port_status_size() const
{
    std::string seen = settings_.firmware;
    if (settings_.info_block)
        seen = strprintf("%d.%02d.%d", version_part(seen, 0), version_part(seen, 1),
                         version_part(seen, 2));
    // Compares the text from its second character byte by byte, not as numbers. "v2.36.8" gives
    // "2.36.8" and so 96. "v2.35.9" compares lower at '5' < '6' and gives 64.
    return std::strcmp(seen.c_str() + 1, "2.36.8") >= 0 ? 96 : 64;
}

std::uint32_t SimMachine::board_qty() const
{
    // With no board count set, ports are split eight per board, rounded up: 12 ports give (12 + 7)
    // / 8 = 2 boards.
    return settings_.boards >= 0 ? static_cast<std::uint32_t>(settings_.boards) : (settings_.ports + PORTS_PER_BOARD - 1) / PORTS_PER_BOARD;
}

std::vector<std::uint8_t> SimMachine::answer_command(std::uint8_t command,
                                                     const std::vector<std::uint8_t>& payload)
{
    std::uint32_t now = clock_.tick_ms();
    // Every command first brings the runs up to now, so status and port records reflect the time
    // elapsed since the last command.
    work_.advance(now);
    switch (command) {
    case 'A':
        return identity_reply();
    case 'a':
        return info_block_reply();
    case 'W':
        return answer_w(payload);
    case 'B': {
        std::vector<std::uint8_t> status(28);
        work_.status(status.data());
        return reply(0, status, ReplyCheck::Crc32);
    }
    case 'D':
    case 'E':
        return port_records(payload, command == 'D');
    case 0x80:
        return log_record(payload);
    case 'R':
        if (payload.empty())
            return reply(ANSWER_UNKNOWN);
        // The answer byte comes from SimWork, and the action byte is echoed back as data.
        return reply(work_.remote_action(payload[0], now), {payload[0]});
    default:
        return reply(ANSWER_UNKNOWN);
    }
}

std::vector<std::uint8_t> SimMachine::answer_w(const std::vector<std::uint8_t>& payload)
{
    if (payload.empty())
        return reply(ANSWER_UNKNOWN);
    switch (payload[0]) {
    case 1: {
        std::vector<std::uint8_t> id(settings_.id.begin(), settings_.id.end());
        id.push_back(0);
        return reply(0, id);
    }
    case 2: {
        // Five bytes: board count and ports per board as little-endian 16-bit values, then ports
        // per row.
        std::vector<std::uint8_t> counts(5, 0);
        write_u16_le(counts.data(), static_cast<std::uint16_t>(board_qty()));
        write_u16_le(counts.data() + 2, settings_.board_ports);
        counts[4] = settings_.row_ports;
        return reply(0, counts);
    }
    case 3:
        return board_list(payload);
    case 4: {
        // Always 56 bytes: a longer nickname is cut, a shorter one padded with zeros.
        std::vector<std::uint8_t> name(56, 0);
        std::memcpy(name.data(), nickname_.data(), std::min<std::size_t>(nickname_.size(), 56));
        return reply(0, name);
    }
    case 5:
        // Only marks the next data frame as the nickname; answer_data_frame stores it.
        pending_ = Pending::Nickname;
        return reply(ANSWER_READY);
    case 12:
        pending_ = Pending::Clock;
        return reply(ANSWER_READY);
    case 13:
        work_.acknowledge_abort(clock_.tick_ms());
        return reply(0);
    case 20:
        return reply(settings_.log_support ? 0 : 1);
    case 21:
        return reply(0);
    case 22: {
        std::vector<std::uint8_t> range(8);
        // Both values are big-endian here, unlike W 2.
        write_u32_be(range.data(), log_.first());
        write_u32_be(range.data() + 4, log_.count());
        return reply(0, range);
    }
    default:
        return reply(ANSWER_UNKNOWN);
    }
}

// The block in the controller's byte order; its CRC is stored so that it
// reads right as a little-endian value, which is how the monitor compares it.
std::vector<std::uint8_t> SimMachine::info_block_reply() const
{
    std::vector<std::uint8_t> data(BLOCK_SIZE + 4, 0);
    std::uint8_t* b = data.data();
    bool be = settings_.big_endian;
    auto put32 = [&](std::size_t off, std::uint32_t v) { be ? write_u32_be(b + off, v) : write_u32_le(b + off, v); };
    auto put16 = [&](std::size_t off, std::uint16_t v) { be ? write_u16_be(b + off, v) : write_u16_le(b + off, v); };
    // Id SIM0001 gives "PN-SIM0001". Anything past 16 bytes is cut, and the rest of the field
    // stays zero.
    std::string product = strprintf("PN-%s", settings_.id.c_str()).substr(0, 16);
    std::memcpy(b, product.data(), product.size());
    for (int i = 0; i < 3; ++i)
        b[0x10 + i] = static_cast<std::uint8_t>(version_part(settings_.firmware, i));
    put32(0x18, 0x20240301);
    put32(0x1C, 1234);
    put32(0x20, board_qty());
    put32(0x24, settings_.ports);
    put16(0x28, 0);
    put16(0x2A, settings_.board_ports);
    put32(0x2C, 5678);
    for (int i = 0; i < 4; ++i)
        put16(0x40 + 2 * i, static_cast<std::uint16_t>(0x1000 * (i + 1) + settings_.ports));
    b[0x4A] = settings_.row_ports;
    std::memcpy(b + 0x64, identity_.model_name.data(), std::min<std::size_t>(identity_.model_name.size(), 20));
    // The buffer size is big-endian whatever the block's byte order.
    write_u16_be(b + 0x78, identity_.buffer_size_mb);
    b[0x7A] = identity_.device_type;
    b[0x7B] = identity_.capability1;
    b[0x7D] = settings_.machine_type;
    b[0x7E] = settings_.log_host_order ? 0x80 : 0x00;
    put32(0xF8, 0x12345678);
    std::uint32_t crc = CRC_C32(b, BLOCK_SIZE);
    // With bad_block_crc the written value differs only in its third byte, so the check fails
    // while the block itself is unchanged.
    write_u32_le(b + BLOCK_SIZE, settings_.bad_block_crc ? crc ^ 0x00FF0000u : crc);
    return reply(0, data);
}

std::vector<std::uint8_t> SimMachine::board_list(const std::vector<std::uint8_t>& payload) const
{
    if (payload.size() < 4)
        return reply(ANSWER_UNKNOWN);
    // payload[0] is the subcommand 3. The first board number is little-endian at offset 1 and the
    // entry count is at offset 3.
    std::uint32_t first = read_u16_le(payload.data() + 1);
    std::uint32_t count = payload[3];
    std::vector<std::uint8_t> data(std::size_t{count} * 40, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t board = first + i;
        // Board numbers are 1-based, and entries outside 1..board_qty stay all zero but keep their
        // slot. Board 4 is named BOARD-04 with revision R2 (1 + 4 % 3).
        if (board == 0 || board > board_qty())
            continue;
        std::uint8_t* e = data.data() + std::size_t{i} * 40;
        std::string name = strprintf("BOARD-%02u", board);
        std::memcpy(e, name.data(), std::min<std::size_t>(name.size(), 16));
        std::string rev = strprintf("R%u", 1 + board % 3);
        std::memcpy(e + 16, rev.data(), rev.size());
        write_u32_be(e + 24, 0x1A00 + board);
        write_u16_be(e + 28, 512);
        write_u16_be(e + 30, PORTS_PER_BOARD);
        write_u16_be(e + 32, PORTS_PER_BOARD);
        write_u32_be(e + 36, 3000 + board);
    }
    return reply(0, data);
}

std::vector<std::uint8_t> SimMachine::port_records(const std::vector<std::uint8_t>& payload,
                                                   bool full) const
{
    if (payload.size() < 4)
        return reply(ANSWER_UNKNOWN, {}, ReplyCheck::Crc32);
    // Unlike W 3, the first port number is big-endian. Ports are 1-based, so record i belongs to
    // port first + i - 1.
    std::uint32_t first = read_u16_be(payload.data() + 1);
    std::size_t status_size = full ? port_status_size() : 64;
    std::size_t step = status_size + (full ? 120 : 0);
    // A reply is at most 255 reports long; a request for more gets less.
    std::uint32_t count = std::min<std::uint32_t>(payload[3], (255 * 60 - 1 - 8) / step);
    std::vector<std::uint8_t> data(count * step, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Port number 0 has no port, so its record stays zero.
        if (first + i == 0)
            continue;
        std::uint8_t* p = data.data() + i * step;
        work_.port_status(first + i - 1, p, status_size);
        if (full)
            work_.port_device(first + i - 1, p + status_size);
    }
    return reply(0, data, ReplyCheck::Crc32);
}

std::vector<std::uint8_t> SimMachine::log_record(const std::vector<std::uint8_t>& payload) const
{
    LogRecord record;
    // The record number is big-endian in the first four bytes. A short payload or an unknown
    // number gives answer 1 with the bytes of a default LogRecord.
    bool known = payload.size() >= 4 && log_.record(read_u32_be(payload.data()), record);
    std::vector<std::uint8_t> data(record.bytes.begin(), record.bytes.end());
    return reply(known ? 0 : 1, data, ReplyCheck::Crc32);
}

std::vector<std::uint8_t> SimMachine::answer_data_frame(const std::vector<std::uint8_t>& frame)
{
    // The mark is cleared before anything else, so it covers only this one frame. A frame that is
    // too short or unexpected gets '?', and the two-step write must start again.
    Pending pending = pending_;
    pending_ = Pending::None;
    if (pending == Pending::Nickname && frame.size() >= 4 + 56) {
        const char* p = reinterpret_cast<const char*>(frame.data() + 4);
        // The nickname starts after 4 header bytes and ends at the first NUL or after 56 bytes.
        nickname_.assign(p, strnlen(p, 56));
        return reply(0);
    }
    if (pending == Pending::Clock && frame.size() >= 4 + 14) {
        // The 14 clock characters are kept as they came, without checking.
        clock_text_.assign(reinterpret_cast<const char*>(frame.data() + 4), 14);
        return reply(0);
    }
    return reply(ANSWER_UNKNOWN);
}

}  // namespace kt42r
