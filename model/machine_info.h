// MachineInfo: what the monitor knows about one machine. The log database
// stores the record whole, so its layout is fixed byte for byte; multi-byte
// fields are little-endian whatever the host; bytes nobody writes stay zero.
//
//   0    1   in-use mark (1 while the record sits in a database slot)
//   1    1   deviceType ('3' duplicator, '5' eraser, '6'; 0x10 LE controller)
//   2    1   support_LogRecord
//   3    1   portQty_per_Row
//   4    1   flag_support_asynchronous_erase
//   5    1   flag_support_one_Dravik_Device
//   6    1   flag_support_asynchronous_DravikCopy
//   7    1   flag_support_batch_Command
//   8    1   flag_support_RUN_ACTION_Command
//   9    1   flag_support_DRAVIK_FORMAT
//   10   1   flag_support_HARDWARE_CHECK_HDD_EXIST
//   11   1   capability bit 5 (not interpreted)
//   12   1   machineType (1 forces 8 ports per row and per board)
//   13   64  Machine ID, zero-terminated, at most 63 characters
//   77   131 nickName, zero-terminated (56 bytes come from the machine)
//   208  4   boardQty
//   212  4   portQty_per_board
//   216  4   maxDeviceQty
//   220  4   systemTotalBufferSize (MB)
//   224  64  modelName, zero-terminated
//   288  32  version text, zero-terminated
//   320  4   reserved (zeroed when stored in the database)
//   324  4   LOG_lastStoredNo (0xFFFFFFFF = none stored)
//   328  4   Machine_LOG_startNo
//   332  4   Machine_LOG_nextNewNo
//   592  4   controller_version_MAJOR
//   596  4   controller_version_SUB
//   600  4   controller_version_MINOR
//   608  1   flag_support_probe_machine
//   609  1   flag_support_probe_machine_sensor
//   610  1   capability bit 3 of the third byte (not interpreted)
//   611  1   capability bit 4 of the third byte (not interpreted)
//   613  1   log byte-order mark (1 = log record numbers arrive in host order)
//   614  1   capability bit 0 of the third byte (not interpreted)
//   615  1   controller little-endian
//   616  1   same byte order as the computer
//   617  19  productNumber, zero-terminated (16 bytes read)
//   636  4   FPGA_Version
//   640  4   build_code
//   644  4   build_code_secondBoard
//   648  8   machine DNS, four 16-bit words
//   (336..591, 604..607, 612, 656..1167 are not written by the identification)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/bytes.h"

namespace kt42r {

inline constexpr std::size_t MACHINE_INFO_SIZE = 1168;

struct MachineInfo {
    // Offsets and widths of the fields.
    static constexpr std::size_t IN_USE = 0;
    static constexpr std::size_t DEVICE_TYPE = 1;
    static constexpr std::size_t SUPPORT_LOG_RECORD = 2;
    static constexpr std::size_t PORT_QTY_PER_ROW = 3;
    static constexpr std::size_t FLAG_ASYNCHRONOUS_ERASE = 4;
    static constexpr std::size_t FLAG_ONE_DRAVIK_DEVICE = 5;
    static constexpr std::size_t FLAG_ASYNCHRONOUS_DRAVIK_COPY = 6;
    static constexpr std::size_t FLAG_BATCH_COMMAND = 7;
    static constexpr std::size_t FLAG_RUN_ACTION_COMMAND = 8;
    static constexpr std::size_t FLAG_DRAVIK_FORMAT = 9;
    static constexpr std::size_t FLAG_HARDWARE_CHECK_HDD_EXIST = 10;
    static constexpr std::size_t CAPABILITY_BIT5 = 11;
    static constexpr std::size_t MACHINE_TYPE = 12;
    static constexpr std::size_t MACHINE_ID = 13, MACHINE_ID_WIDTH = 64;
    static constexpr std::size_t NICK_NAME = 77, NICK_NAME_WIDTH = 131;
    static constexpr std::size_t BOARD_QTY = 208;
    static constexpr std::size_t PORT_QTY_PER_BOARD = 212;
    static constexpr std::size_t MAX_DEVICE_QTY = 216;
    static constexpr std::size_t SYSTEM_TOTAL_BUFFER_SIZE = 220;
    static constexpr std::size_t MODEL_NAME = 224, MODEL_NAME_WIDTH = 64;
    static constexpr std::size_t VERSION = 288, VERSION_WIDTH = 32;
    static constexpr std::size_t LOG_RESERVED = 320;
    static constexpr std::size_t LOG_LAST_STORED_NO = 324;
    static constexpr std::size_t MACHINE_LOG_START_NO = 328;
    static constexpr std::size_t MACHINE_LOG_NEXT_NEW_NO = 332;
    static constexpr std::size_t CONTROLLER_VERSION_MAJOR = 592;
    static constexpr std::size_t CONTROLLER_VERSION_SUB = 596;
    static constexpr std::size_t CONTROLLER_VERSION_MINOR = 600;
    static constexpr std::size_t FLAG_PROBE_MACHINE = 608;
    static constexpr std::size_t FLAG_PROBE_MACHINE_SENSOR = 609;
    static constexpr std::size_t CAPABILITY3_BIT3 = 610;
    static constexpr std::size_t CAPABILITY3_BIT4 = 611;
    static constexpr std::size_t LOG_BYTE_ORDER_MARK = 613;
    static constexpr std::size_t CAPABILITY3_BIT0 = 614;
    static constexpr std::size_t CONTROLLER_LITTLE_ENDIAN = 615;
    static constexpr std::size_t SAME_BYTE_ORDER = 616;
    static constexpr std::size_t PRODUCT_NUMBER = 617, PRODUCT_NUMBER_WIDTH = 19;
    static constexpr std::size_t FPGA_VERSION = 636;
    static constexpr std::size_t BUILD_CODE = 640;
    static constexpr std::size_t BUILD_CODE_SECOND_BOARD = 644;
    static constexpr std::size_t MACHINE_DNS = 648;

    std::array<std::uint8_t, MACHINE_INFO_SIZE> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    void clear() { bytes.fill(0); }

    // Single-byte fields.
    std::uint8_t in_use() const { return bytes[IN_USE]; }
    std::uint8_t deviceType() const { return bytes[DEVICE_TYPE]; }
    std::uint8_t support_LogRecord() const { return bytes[SUPPORT_LOG_RECORD]; }
    std::uint8_t portQty_per_Row() const { return bytes[PORT_QTY_PER_ROW]; }
    std::uint8_t flag_support_asynchronous_erase() const { return bytes[FLAG_ASYNCHRONOUS_ERASE]; }
    std::uint8_t flag_support_one_Dravik_Device() const { return bytes[FLAG_ONE_DRAVIK_DEVICE]; }
    std::uint8_t flag_support_asynchronous_DravikCopy() const { return bytes[FLAG_ASYNCHRONOUS_DRAVIK_COPY]; }
    std::uint8_t flag_support_batch_Command() const { return bytes[FLAG_BATCH_COMMAND]; }
    std::uint8_t flag_support_RUN_ACTION_Command() const { return bytes[FLAG_RUN_ACTION_COMMAND]; }
    std::uint8_t flag_support_DRAVIK_FORMAT() const { return bytes[FLAG_DRAVIK_FORMAT]; }
    std::uint8_t flag_support_HARDWARE_CHECK_HDD_EXIST() const { return bytes[FLAG_HARDWARE_CHECK_HDD_EXIST]; }
    std::uint8_t capability_bit5() const { return bytes[CAPABILITY_BIT5]; }
    std::uint8_t machineType() const { return bytes[MACHINE_TYPE]; }
    std::uint8_t flag_support_probe_machine() const { return bytes[FLAG_PROBE_MACHINE]; }
    std::uint8_t flag_support_probe_machine_sensor() const { return bytes[FLAG_PROBE_MACHINE_SENSOR]; }
    std::uint8_t capability3_bit3() const { return bytes[CAPABILITY3_BIT3]; }
    std::uint8_t capability3_bit4() const { return bytes[CAPABILITY3_BIT4]; }
    std::uint8_t log_byte_order_mark() const { return bytes[LOG_BYTE_ORDER_MARK]; }
    std::uint8_t capability3_bit0() const { return bytes[CAPABILITY3_BIT0]; }
    std::uint8_t controller_little_endian() const { return bytes[CONTROLLER_LITTLE_ENDIAN]; }
    std::uint8_t same_byte_order() const { return bytes[SAME_BYTE_ORDER]; }

    void set_in_use(std::uint8_t v) { bytes[IN_USE] = v; }
    void set_deviceType(std::uint8_t v) { bytes[DEVICE_TYPE] = v; }
    void set_support_LogRecord(std::uint8_t v) { bytes[SUPPORT_LOG_RECORD] = v; }
    void set_portQty_per_Row(std::uint8_t v) { bytes[PORT_QTY_PER_ROW] = v; }
    void set_flag_support_asynchronous_erase(std::uint8_t v) { bytes[FLAG_ASYNCHRONOUS_ERASE] = v; }
    void set_flag_support_one_Dravik_Device(std::uint8_t v) { bytes[FLAG_ONE_DRAVIK_DEVICE] = v; }
    void set_flag_support_asynchronous_DravikCopy(std::uint8_t v) { bytes[FLAG_ASYNCHRONOUS_DRAVIK_COPY] = v; }
    void set_flag_support_batch_Command(std::uint8_t v) { bytes[FLAG_BATCH_COMMAND] = v; }
    void set_flag_support_RUN_ACTION_Command(std::uint8_t v) { bytes[FLAG_RUN_ACTION_COMMAND] = v; }
    void set_flag_support_DRAVIK_FORMAT(std::uint8_t v) { bytes[FLAG_DRAVIK_FORMAT] = v; }
    void set_flag_support_HARDWARE_CHECK_HDD_EXIST(std::uint8_t v) { bytes[FLAG_HARDWARE_CHECK_HDD_EXIST] = v; }
    void set_capability_bit5(std::uint8_t v) { bytes[CAPABILITY_BIT5] = v; }
    void set_machineType(std::uint8_t v) { bytes[MACHINE_TYPE] = v; }
    void set_flag_support_probe_machine(std::uint8_t v) { bytes[FLAG_PROBE_MACHINE] = v; }
    void set_flag_support_probe_machine_sensor(std::uint8_t v) { bytes[FLAG_PROBE_MACHINE_SENSOR] = v; }
    void set_capability3_bit3(std::uint8_t v) { bytes[CAPABILITY3_BIT3] = v; }
    void set_capability3_bit4(std::uint8_t v) { bytes[CAPABILITY3_BIT4] = v; }
    void set_log_byte_order_mark(std::uint8_t v) { bytes[LOG_BYTE_ORDER_MARK] = v; }
    void set_capability3_bit0(std::uint8_t v) { bytes[CAPABILITY3_BIT0] = v; }
    void set_controller_little_endian(std::uint8_t v) { bytes[CONTROLLER_LITTLE_ENDIAN] = v; }
    void set_same_byte_order(std::uint8_t v) { bytes[SAME_BYTE_ORDER] = v; }

    // 32-bit little-endian fields.
    std::uint32_t boardQty() const { return u32(BOARD_QTY); }
    std::uint32_t portQty_per_board() const { return u32(PORT_QTY_PER_BOARD); }
    std::uint32_t maxDeviceQty() const { return u32(MAX_DEVICE_QTY); }
    std::uint32_t systemTotalBufferSize() const { return u32(SYSTEM_TOTAL_BUFFER_SIZE); }
    std::uint32_t LOG_reserved() const { return u32(LOG_RESERVED); }
    std::uint32_t LOG_lastStoredNo() const { return u32(LOG_LAST_STORED_NO); }
    std::uint32_t Machine_LOG_startNo() const { return u32(MACHINE_LOG_START_NO); }
    std::uint32_t Machine_LOG_nextNewNo() const { return u32(MACHINE_LOG_NEXT_NEW_NO); }
    std::uint32_t controller_version_MAJOR() const { return u32(CONTROLLER_VERSION_MAJOR); }
    std::uint32_t controller_version_SUB() const { return u32(CONTROLLER_VERSION_SUB); }
    std::uint32_t controller_version_MINOR() const { return u32(CONTROLLER_VERSION_MINOR); }
    std::uint32_t FPGA_Version() const { return u32(FPGA_VERSION); }
    std::uint32_t build_code() const { return u32(BUILD_CODE); }
    std::uint32_t build_code_secondBoard() const { return u32(BUILD_CODE_SECOND_BOARD); }

    void set_boardQty(std::uint32_t v) { set_u32(BOARD_QTY, v); }
    void set_portQty_per_board(std::uint32_t v) { set_u32(PORT_QTY_PER_BOARD, v); }
    void set_maxDeviceQty(std::uint32_t v) { set_u32(MAX_DEVICE_QTY, v); }
    void set_systemTotalBufferSize(std::uint32_t v) { set_u32(SYSTEM_TOTAL_BUFFER_SIZE, v); }
    void set_LOG_reserved(std::uint32_t v) { set_u32(LOG_RESERVED, v); }
    void set_LOG_lastStoredNo(std::uint32_t v) { set_u32(LOG_LAST_STORED_NO, v); }
    void set_Machine_LOG_startNo(std::uint32_t v) { set_u32(MACHINE_LOG_START_NO, v); }
    void set_Machine_LOG_nextNewNo(std::uint32_t v) { set_u32(MACHINE_LOG_NEXT_NEW_NO, v); }
    void set_controller_version_MAJOR(std::uint32_t v) { set_u32(CONTROLLER_VERSION_MAJOR, v); }
    void set_controller_version_SUB(std::uint32_t v) { set_u32(CONTROLLER_VERSION_SUB, v); }
    void set_controller_version_MINOR(std::uint32_t v) { set_u32(CONTROLLER_VERSION_MINOR, v); }
    void set_FPGA_Version(std::uint32_t v) { set_u32(FPGA_VERSION, v); }
    void set_build_code(std::uint32_t v) { set_u32(BUILD_CODE, v); }
    void set_build_code_secondBoard(std::uint32_t v) { set_u32(BUILD_CODE_SECOND_BOARD, v); }

    // Machine DNS word i = 0..3 (16-bit little-endian).
    std::uint16_t machine_DNS(int i) const { return read_u16_le(data() + MACHINE_DNS + 2 * (i & 3)); }
    void set_machine_DNS(int i, std::uint16_t v) { write_u16_le(data() + MACHINE_DNS + 2 * (i & 3), v); }

    // Zero-terminated text fields. Getters stop at the first zero or at the
    // field's end, whichever comes first (a record read from a file need not
    // be terminated). Setters cut the text to width - 1 characters and fill
    // the rest of the field with zero.
    std::string machine_id() const { return text(MACHINE_ID, MACHINE_ID_WIDTH); }
    std::string nickName() const { return text(NICK_NAME, NICK_NAME_WIDTH); }
    std::string modelName() const { return text(MODEL_NAME, MODEL_NAME_WIDTH); }
    std::string version() const { return text(VERSION, VERSION_WIDTH); }
    std::string productNumber() const { return text(PRODUCT_NUMBER, PRODUCT_NUMBER_WIDTH); }

    void set_machine_id(std::string_view t) { set_text(MACHINE_ID, MACHINE_ID_WIDTH, t); }
    void set_nickName(std::string_view t) { set_text(NICK_NAME, NICK_NAME_WIDTH, t); }
    void set_modelName(std::string_view t) { set_text(MODEL_NAME, MODEL_NAME_WIDTH, t); }
    void set_version(std::string_view t) { set_text(VERSION, VERSION_WIDTH, t); }
    void set_productNumber(std::string_view t) { set_text(PRODUCT_NUMBER, PRODUCT_NUMBER_WIDTH, t); }

    // Generic access for fields without a named accessor.
    std::uint32_t u32(std::size_t off) const { return read_u32_le(data() + off); }
    void set_u32(std::size_t off, std::uint32_t v) { write_u32_le(data() + off, v); }
    std::string text(std::size_t off, std::size_t width) const;
    void set_text(std::size_t off, std::size_t width, std::string_view t);
};
static_assert(sizeof(MachineInfo) == MACHINE_INFO_SIZE);

}  // namespace kt42r
