// The commands a MachineLink sends and where the fields of their replies sit.
// Offsets are in the reply frame ('#' at 0, the answer byte at 3, data from
// 4; frame.h has the frame). LENGTH is the least reply length that holds
// every field read: a shorter reply is damaged and the command goes out
// again. The fields are read through a ByteCursor, so even a LENGTH that
// were wrong could not read past the reply.
//
// Identification:
//   'A'   identity summary, CRC-16
//   'a'   information block, no frame check; the block's own CRC_C32 after it
//   W 1   Machine ID          W 2  board and port counts   W 3  board list
//   W 4   nickname            W 20 log support             W 22 log range
//   W 21  end of the log questions, not examined
// Run mode:
//   'B'   status block, CRC-32          'D' / 'E'  port records, CRC-32
//   0x80  one log record, CRC-32        R c        remote action (whole frame)
//   W 5 / W 12  prepare nickname / clock data; W 13 abort acknowledgement,
//   not examined; the data frames' replies are not examined.
#pragma once

#include "model/log_record.h"
#include "protocol/frame.h"
#include "protocol/link_events.h"

#include <cstddef>
#include <cstdint>

namespace kt42r {

inline constexpr std::size_t REPLY_CRC32_BYTES = 4;

// Command bytes.
inline constexpr std::uint8_t CMD_IDENTITY = 'A';
inline constexpr std::uint8_t CMD_INFO_BLOCK = 'a';
inline constexpr std::uint8_t CMD_STATUS = 'B';
inline constexpr std::uint8_t CMD_FULL_PORTS = 'D';
inline constexpr std::uint8_t CMD_SHORT_PORTS = 'E';
inline constexpr std::uint8_t CMD_LOG_RECORD = 0x80;
inline constexpr std::uint8_t CMD_REMOTE_ACTION = 'R';  // with remote_action_byte
inline constexpr std::uint8_t CMD_W = 'W';              // with one of these first:
inline constexpr std::uint8_t W_MACHINE_ID = 1;
inline constexpr std::uint8_t W_COUNTS = 2;
inline constexpr std::uint8_t W_BOARD_LIST = 3;
inline constexpr std::uint8_t W_NICKNAME = 4;
inline constexpr std::uint8_t W_PREPARE_NICKNAME = 5;
inline constexpr std::uint8_t W_PREPARE_CLOCK = 12;
inline constexpr std::uint8_t W_ACKNOWLEDGE_ABORT = 13;
inline constexpr std::uint8_t W_LOG_SUPPORT = 20;
inline constexpr std::uint8_t W_LOG_END = 21;
inline constexpr std::uint8_t W_LOG_RANGE = 22;

// 'A'. The probe asks it too and reads the device type.
struct IdentitySummaryReply {
    static constexpr std::size_t MODEL_NAME = 4, MODEL_NAME_WIDTH = 20;
    static constexpr std::size_t VERSION = 24, VERSION_WIDTH = 10;  // "v%d.%d.%d"
    static constexpr std::size_t SYSTEM_TOTAL_BUFFER_SIZE = 34;     // BE16, MB
    static constexpr std::size_t MAX_DEVICE_QTY = 36;               // BE16
    static constexpr std::size_t DEVICE_TYPE = 38;
    static constexpr std::size_t CAPABILITY_1 = 39;
    static constexpr std::size_t CAPABILITY_2 = 40;
    static constexpr std::size_t MACHINE_TYPE = 41;
    static constexpr std::size_t BLOCK_FLAGS = 45;
    static constexpr std::size_t LENGTH = BLOCK_FLAGS + 1;
    // Bit of BLOCK_FLAGS: the information block can be asked for.
    static constexpr int BLOCK_AVAILABLE_BIT = 0;
    // A deviceType of 0x10 marks a little-endian controller.
    static constexpr std::uint8_t LITTLE_ENDIAN_DEVICE_TYPE = 0x10;
};

// Bits of the capability bytes (1 and 2 in the summary, 1 and 3 in the
// information block).
struct CapabilityBits {
    static constexpr int ASYNCHRONOUS_ERASE = 0;        // byte 1
    static constexpr int ONE_DRAVIK_DEVICE = 1;         // byte 1
    static constexpr int UNNAMED_5 = 5;                 // byte 1
    static constexpr int BATCH_COMMAND = 0;             // byte 2
    static constexpr int RUN_ACTION_COMMAND = 1;        // byte 2
    static constexpr int DRAVIK_FORMAT = 2;             // byte 2
    static constexpr int HARDWARE_CHECK_HDD_EXIST = 3;  // byte 2
    static constexpr int BYTE3_BIT0 = 0;                // byte 3
    static constexpr int PROBE_MACHINE = 1;             // byte 3
    static constexpr int PROBE_MACHINE_SENSOR = 2;      // byte 3
    static constexpr int BYTE3_BIT3 = 3;                // byte 3
    static constexpr int BYTE3_BIT4 = 4;                // byte 3
    static constexpr int LOG_BYTE_ORDER_MARK = 7;       // byte 3
};

// 'a'. The block's 32- and 16-bit fields are taken little-endian as they
// stand, whatever its byte-order probe says; only systemTotalBufferSize is
// big-endian. Field offsets are within the block.
struct InfoBlockReply {
    static constexpr std::size_t BLOCK = 4, BLOCK_SIZE = 252;
    static constexpr std::size_t BLOCK_CRC = BLOCK + BLOCK_SIZE;  // CRC_C32, compared as LE32
    static constexpr std::size_t LENGTH = BLOCK_CRC + 4;

    static constexpr std::size_t PRODUCT_NUMBER = 0x00, PRODUCT_NUMBER_WIDTH = 16;
    static constexpr std::size_t VERSION_MAJOR = 0x10;
    static constexpr std::size_t VERSION_SUB = 0x11;
    static constexpr std::size_t VERSION_MINOR = 0x12;
    static constexpr std::size_t FPGA_VERSION = 0x18;
    static constexpr std::size_t BUILD_CODE = 0x1C;
    static constexpr std::size_t BOARD_QTY = 0x20;
    static constexpr std::size_t MAX_DEVICE_QTY = 0x24;
    static constexpr std::size_t PORTS_PER_BOARD_OLD = 0x28;  // used when PORTS_PER_BOARD is 0
    static constexpr std::size_t PORTS_PER_BOARD = 0x2A;      // LE16
    static constexpr std::size_t BUILD_CODE_SECOND_BOARD = 0x2C;
    static constexpr std::size_t MACHINE_DNS = 0x40;  // four LE16 words
    static constexpr std::size_t PORT_QTY_PER_ROW = 0x4A;
    static constexpr std::size_t MODEL_NAME = 0x64, MODEL_NAME_WIDTH = 20;
    static constexpr std::size_t SYSTEM_TOTAL_BUFFER_SIZE = 0x78;  // BE16
    static constexpr std::size_t DEVICE_TYPE = 0x7A;
    static constexpr std::size_t CAPABILITY_1 = 0x7B;
    static constexpr std::size_t MACHINE_TYPE = 0x7D;
    static constexpr std::size_t CAPABILITY_3 = 0x7E;
    static constexpr std::size_t BYTE_ORDER_PROBE = 0xF8;  // 0x12345678 in the controller's order
    static constexpr std::uint32_t BYTE_ORDER_WORD = 0x12345678u;
    static constexpr std::uint8_t LITTLE_ENDIAN_FIRST_BYTE = 0x78;
};

// W 1: the ID, zero-terminated, runs at most to the end of the reply.
struct MachineIdReply {
    static constexpr std::size_t MACHINE_ID = 4;
    static constexpr std::size_t LENGTH = MACHINE_ID + 1;
};

// W 2.
struct CountsReply {
    static constexpr std::size_t BOARD_QTY = 4;           // LE16
    static constexpr std::size_t PORT_QTY_PER_BOARD = 6;  // LE16
    static constexpr std::size_t PORT_QTY_PER_ROW = 8;
    static constexpr std::size_t LENGTH = PORT_QTY_PER_ROW + 1;
};

// W 3 with the first board (1-based, LE16, unlike the port requests) and a
// count: that many entries from ENTRIES. Numbers in an entry are big-endian.
struct BoardListReply {
    static constexpr std::size_t ENTRIES = 4;
    static constexpr std::size_t ENTRY_SIZE = 40;
    static constexpr std::size_t NAME = 0, NAME_WIDTH = 16;
    static constexpr std::size_t SECOND = 16, SECOND_WIDTH = 8;
    static constexpr std::size_t FPGA_VERSION = 24;       // BE32
    static constexpr std::size_t MEMORY_MB = 28;          // BE16
    static constexpr std::size_t TOTAL_DEVICE_QTY = 30;   // BE16
    static constexpr std::size_t SECOND_DEVICE_QTY = 32;  // BE16; 34..35 unused
    static constexpr std::size_t BUILD = 36;              // BE32
    static constexpr std::size_t length(std::uint32_t count)
    {
        return ENTRIES + std::size_t{count} * ENTRY_SIZE;
    }
};

// W 4.
struct NicknameReply {
    static constexpr std::size_t NICKNAME = 4, NICKNAME_WIDTH = 56;
    static constexpr std::size_t LENGTH = NICKNAME + NICKNAME_WIDTH;
};

// W 20: the answer byte says whether the machine keeps a log the monitor
// can read; if so W 22 gives its range, and W 21 (not examined) ends.
struct LogSupportReply {
    static constexpr std::uint8_t SUPPORTED = 0;  // answer byte
};
struct LogRangeReply {
    static constexpr std::size_t FIRST_LOG_NO = 4;  // BE32
    static constexpr std::size_t LOG_QTY = 8;       // BE32
    static constexpr std::size_t LENGTH = LOG_QTY + 4;
};

// 'B': exactly this long; a reply of another length answers some other
// command (a late one).
struct StatusReply {
    static constexpr std::size_t BLOCK = 4;
    static constexpr std::size_t LENGTH = BLOCK + MACHINE_STATUS_SIZE + REPLY_CRC32_BYTES;
};

// 0x80 with the log number (BE32): exactly one record.
struct LogRecordReply {
    static constexpr std::size_t RECORD = 4, RECORD_SIZE = LOG_RECORD_SIZE;
    static constexpr std::size_t LENGTH = RECORD + RECORD_SIZE + REPLY_CRC32_BYTES;
};

// 'D' (full) and 'E' (short) with 0x00, the first port (1-based, BE16) and
// a count: the records one after another from RECORDS.
struct PortRecordsReply {
    static constexpr std::size_t RECORDS = 4;
    static constexpr std::size_t length(std::uint32_t count, std::size_t record_size)
    {
        return RECORDS + std::size_t{count} * record_size + REPLY_CRC32_BYTES;
    }
};

// W 5 (nickname) and W 12 (clock): READY in the answer byte asks for the
// data frame, which carries this many bytes.
struct PrepareReply {
    static constexpr std::uint8_t READY = 0x41;
    static constexpr std::size_t NICKNAME_DATA = 56;
    static constexpr std::size_t CLOCK_DATA = 14;
};

}  // namespace kt42r
