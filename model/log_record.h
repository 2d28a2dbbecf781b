// Job log records as a machine keeps them: one 256-byte record per port and
// job run, stored in the log data file exactly as received.
//
// Wire form: multi-byte numbers are big-endian. Text fields are fixed-width,
// space- or NUL-padded and not necessarily NUL-terminated (read them with
// copy_field_text). Which layout applies follows the machine's kind
// (RecordLayout in model/machine_kind.h): duplicators ('3')
// DuplicatorLogRecord, erasers ('5') ClearLogRecord.
//
// Converted form: swap_duplicator_record / swap_clear_record turn the fields
// marked "converted" below to host order, in place, on a copy of the record.
// The accessors of converted fields read host order, so they are meaningful
// only on a converted copy; the accessors of "raw" fields read big-endian in
// either form. The swap is its own inverse (a host-order record swapped gives
// the wire form), so tests and the virtual machine can build a record with the
// setters and swap it to get the bytes a machine sends.
//
// DuplicatorLogRecord ('3'):
//   0   u32 converted  record number, 0-based
//   4   12 chars       machine model text
//   16  4 x u16 raw    machine ID words 1..4
//   24  3 bytes        machine firmware version major, minor, build
//   28  u16 converted  port quantity of the machine (source port included)
//   30  byte           copy area mode (0 system+files, 1 partition, 2 whole, 3 range)
//   40  2 bytes        percentage range start, end (mode 3)
//   43  byte           option flags; bit 0 = ran with verify
//   44  u16 converted  port number, 1-based (port 1 = source in copy jobs)
//   46  u16 converted  sector size in bytes; 0 = no drive data
//   48  40 chars       drive model
//   88  8 chars        drive firmware version
//   96  20 chars       drive serial number
//   116 u64 converted  total sectors of the drive
//   124 u64 converted  capacity in sectors shown in job reports
//   132 u64 converted  data size in sectors
//   144 6 bytes        start: year-2000, month, day, hour, minute, second
//   150 byte           job serial (same value = same job run)
//   151 byte           job code
//   153 byte           result: 0 pass, 1 abort, 80/81 fail for low speed, else fail
//   168 u32 converted  read speed, sectors per second
//   172 u32 converted  write speed, sectors per second
//   188 32 chars       job name text (used when the job code is 50)
//   220 u32 converted  time the job took on this port, ms
//   224 u32 converted  copy time, ms
//   228 u32 converted  compare time, ms
//   240 u32 raw        source drive CRC-64, low half
//   244 u32 raw        source drive CRC-64, high half
//   248 u32 raw        drive power cycle count
//   252 u32 raw        drive power-on hours
//   Also converted though not interpreted: u64 at 160, u32 at 140, 176, 180,
//   232, 236. Every other byte is kept and passed on unchanged.
//
// ClearLogRecord ('5'):
//   0   u32 converted  record number, 0-based
//   4   12 chars       machine model text
//   16  4 x u16        machine ID words, used as stored
//   38  byte           option flags; bit 0 = ran with verify
//   40  u32 converted  bad sector count
//   44  u16 converted  port number, 1-based
//   46  u16 converted  sector size in bytes; 0 = no drive data
//   48  40 chars       drive model
//   88  8 chars        drive firmware version
//   96  20 chars       drive serial number
//   116 u64 converted  total sectors of the drive
//   148 32 chars       job name text (used when the job code is 50)
//   180 u64 converted  first bad sector (when the bad sector count is not 0)
//   192 u32 converted  time the job took, ms
//   196 6 bytes        start: year-2000, month, day, hour, minute, second
//   202 byte           job serial
//   203 byte           job code
//   205 byte           result: 0 pass, else fail
//   Also converted though not interpreted: u16 at 28, u64 at 124, 132,
//   u32 at 32, 140, 144, 188.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "util/bytes.h"

namespace kt42r {

inline constexpr std::size_t LOG_RECORD_SIZE = 256;

// Start date and time of a record, with the year made whole (2000 + stored).
struct LogTime {
    int year = 2000;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The 256 bytes of one record, in either form.
struct LogRecord {
    std::array<std::uint8_t, LOG_RECORD_SIZE> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }

    // Copies up to 256 bytes from p; missing bytes stay zero.
    void assign(const std::uint8_t* p, std::size_t n = LOG_RECORD_SIZE)
    {
        if (n >= LOG_RECORD_SIZE) {
            std::memcpy(bytes.data(), p, LOG_RECORD_SIZE);
            return;
        }
        bytes.fill(0);
        std::memcpy(bytes.data(), p, n);
    }

protected:
    // Host-order access for converted fields.
    template <typename T>
    T host(std::size_t off) const
    {
        T v;
        std::memcpy(&v, bytes.data() + off, sizeof v);
        return v;
    }
    template <typename T>
    void set_host(std::size_t off, T v)
    {
        std::memcpy(bytes.data() + off, &v, sizeof v);
    }
    std::string_view chars(std::size_t off, std::size_t width) const
    {
        return {reinterpret_cast<const char*>(bytes.data() + off), width};
    }
    void set_chars(std::size_t off, std::size_t width, std::string_view text, char pad = ' ');
    LogTime time_at(std::size_t off) const;
    void set_time_at(std::size_t off, const LogTime& t);
};
static_assert(sizeof(LogRecord) == LOG_RECORD_SIZE);

struct DuplicatorLogRecord : LogRecord {
    static constexpr std::size_t RECORD_NO = 0;
    static constexpr std::size_t MACHINE_MODEL = 4, MACHINE_MODEL_WIDTH = 12;
    static constexpr std::size_t MACHINE_ID_WORDS = 16;
    static constexpr std::size_t FW_MAJOR = 24, FW_MINOR = 25, FW_BUILD = 26;
    static constexpr std::size_t PORT_QTY = 28;
    static constexpr std::size_t COPY_AREA_MODE = 30;
    static constexpr std::size_t RANGE_START = 40, RANGE_END = 41;
    static constexpr std::size_t OPTION_FLAGS = 43;
    static constexpr std::size_t PORT_NO = 44;
    static constexpr std::size_t SECTOR_SIZE = 46;
    static constexpr std::size_t DRIVE_MODEL = 48, DRIVE_MODEL_WIDTH = 40;
    static constexpr std::size_t DRIVE_FIRMWARE = 88, DRIVE_FIRMWARE_WIDTH = 8;
    static constexpr std::size_t DRIVE_SERIAL = 96, DRIVE_SERIAL_WIDTH = 20;
    static constexpr std::size_t TOTAL_SECTORS = 116;
    static constexpr std::size_t CAPACITY_SECTORS = 124;
    static constexpr std::size_t DATA_SIZE_SECTORS = 132;
    static constexpr std::size_t START_TIME = 144;
    static constexpr std::size_t JOB_SERIAL = 150;
    static constexpr std::size_t JOB_CODE = 151;
    static constexpr std::size_t RESULT = 153;
    static constexpr std::size_t READ_SPEED = 168;
    static constexpr std::size_t WRITE_SPEED = 172;
    static constexpr std::size_t JOB_NAME_TEXT = 188, JOB_NAME_TEXT_WIDTH = 32;
    static constexpr std::size_t JOB_TIME_MS = 220;
    static constexpr std::size_t COPY_TIME_MS = 224;
    static constexpr std::size_t COMPARE_TIME_MS = 228;
    static constexpr std::size_t SOURCE_CRC64_LOW = 240;
    static constexpr std::size_t SOURCE_CRC64_HIGH = 244;
    static constexpr std::size_t POWER_CYCLE_COUNT = 248;
    static constexpr std::size_t POWER_ON_HOURS = 252;

    std::uint32_t record_no() const { return host<std::uint32_t>(RECORD_NO); }
    std::string_view machine_model() const { return chars(MACHINE_MODEL, MACHINE_MODEL_WIDTH); }
    // i = 0..3
    std::uint16_t machine_id_word(int i) const { return read_u16_be(data() + MACHINE_ID_WORDS + 2 * (i & 3)); }
    std::uint8_t fw_major() const { return bytes[FW_MAJOR]; }
    std::uint8_t fw_minor() const { return bytes[FW_MINOR]; }
    std::uint8_t fw_build() const { return bytes[FW_BUILD]; }
    std::uint16_t port_qty() const { return host<std::uint16_t>(PORT_QTY); }
    std::uint8_t copy_area_mode() const { return bytes[COPY_AREA_MODE]; }
    std::uint8_t range_start() const { return bytes[RANGE_START]; }
    std::uint8_t range_end() const { return bytes[RANGE_END]; }
    std::uint8_t option_flags() const { return bytes[OPTION_FLAGS]; }
    bool with_verify() const { return (option_flags() & 1) != 0; }
    std::uint16_t port_no() const { return host<std::uint16_t>(PORT_NO); }
    std::uint16_t sector_size() const { return host<std::uint16_t>(SECTOR_SIZE); }
    std::string_view drive_model() const { return chars(DRIVE_MODEL, DRIVE_MODEL_WIDTH); }
    std::string_view drive_firmware() const { return chars(DRIVE_FIRMWARE, DRIVE_FIRMWARE_WIDTH); }
    std::string_view drive_serial() const { return chars(DRIVE_SERIAL, DRIVE_SERIAL_WIDTH); }
    std::uint64_t total_sectors() const { return host<std::uint64_t>(TOTAL_SECTORS); }
    std::uint64_t capacity_sectors() const { return host<std::uint64_t>(CAPACITY_SECTORS); }
    std::uint64_t data_size_sectors() const { return host<std::uint64_t>(DATA_SIZE_SECTORS); }
    LogTime start_time() const { return time_at(START_TIME); }
    std::uint8_t job_serial() const { return bytes[JOB_SERIAL]; }
    std::uint8_t job_code() const { return bytes[JOB_CODE]; }
    std::uint8_t result() const { return bytes[RESULT]; }
    std::uint32_t read_speed() const { return host<std::uint32_t>(READ_SPEED); }
    std::uint32_t write_speed() const { return host<std::uint32_t>(WRITE_SPEED); }
    std::string_view job_name_text() const { return chars(JOB_NAME_TEXT, JOB_NAME_TEXT_WIDTH); }
    std::uint32_t job_time_ms() const { return host<std::uint32_t>(JOB_TIME_MS); }
    std::uint32_t copy_time_ms() const { return host<std::uint32_t>(COPY_TIME_MS); }
    std::uint32_t compare_time_ms() const { return host<std::uint32_t>(COMPARE_TIME_MS); }
    std::uint32_t source_crc64_low() const { return read_u32_be(data() + SOURCE_CRC64_LOW); }
    std::uint32_t source_crc64_high() const { return read_u32_be(data() + SOURCE_CRC64_HIGH); }
    std::uint32_t power_cycle_count() const { return read_u32_be(data() + POWER_CYCLE_COUNT); }
    std::uint32_t power_on_hours() const { return read_u32_be(data() + POWER_ON_HOURS); }

    void set_record_no(std::uint32_t v) { set_host(RECORD_NO, v); }
    void set_machine_model(std::string_view t) { set_chars(MACHINE_MODEL, MACHINE_MODEL_WIDTH, t); }
    void set_machine_id_word(int i, std::uint16_t v) { write_u16_be(data() + MACHINE_ID_WORDS + 2 * (i & 3), v); }
    void set_port_qty(std::uint16_t v) { set_host(PORT_QTY, v); }
    void set_port_no(std::uint16_t v) { set_host(PORT_NO, v); }
    void set_sector_size(std::uint16_t v) { set_host(SECTOR_SIZE, v); }
    void set_drive_model(std::string_view t) { set_chars(DRIVE_MODEL, DRIVE_MODEL_WIDTH, t); }
    void set_drive_firmware(std::string_view t) { set_chars(DRIVE_FIRMWARE, DRIVE_FIRMWARE_WIDTH, t); }
    void set_drive_serial(std::string_view t) { set_chars(DRIVE_SERIAL, DRIVE_SERIAL_WIDTH, t); }
    void set_total_sectors(std::uint64_t v) { set_host(TOTAL_SECTORS, v); }
    void set_capacity_sectors(std::uint64_t v) { set_host(CAPACITY_SECTORS, v); }
    void set_data_size_sectors(std::uint64_t v) { set_host(DATA_SIZE_SECTORS, v); }
    void set_start_time(const LogTime& t) { set_time_at(START_TIME, t); }
    void set_read_speed(std::uint32_t v) { set_host(READ_SPEED, v); }
    void set_write_speed(std::uint32_t v) { set_host(WRITE_SPEED, v); }
    void set_job_name_text(std::string_view t) { set_chars(JOB_NAME_TEXT, JOB_NAME_TEXT_WIDTH, t); }
    void set_job_time_ms(std::uint32_t v) { set_host(JOB_TIME_MS, v); }
    void set_copy_time_ms(std::uint32_t v) { set_host(COPY_TIME_MS, v); }
    void set_compare_time_ms(std::uint32_t v) { set_host(COMPARE_TIME_MS, v); }
    void set_source_crc64_low(std::uint32_t v) { write_u32_be(data() + SOURCE_CRC64_LOW, v); }
    void set_source_crc64_high(std::uint32_t v) { write_u32_be(data() + SOURCE_CRC64_HIGH, v); }
    void set_power_cycle_count(std::uint32_t v) { write_u32_be(data() + POWER_CYCLE_COUNT, v); }
    void set_power_on_hours(std::uint32_t v) { write_u32_be(data() + POWER_ON_HOURS, v); }
    // Single bytes (firmware, copy area mode, range, flags, job serial, job
    // code, result) are set through bytes[OFFSET].
};
static_assert(sizeof(DuplicatorLogRecord) == LOG_RECORD_SIZE);

struct ClearLogRecord : LogRecord {
    static constexpr std::size_t RECORD_NO = 0;
    static constexpr std::size_t MACHINE_MODEL = 4, MACHINE_MODEL_WIDTH = 12;
    static constexpr std::size_t MACHINE_ID_WORDS = 16;
    static constexpr std::size_t OPTION_FLAGS = 38;
    static constexpr std::size_t BAD_SECTOR_COUNT = 40;
    static constexpr std::size_t PORT_NO = 44;
    static constexpr std::size_t SECTOR_SIZE = 46;
    static constexpr std::size_t DRIVE_MODEL = 48, DRIVE_MODEL_WIDTH = 40;
    static constexpr std::size_t DRIVE_FIRMWARE = 88, DRIVE_FIRMWARE_WIDTH = 8;
    static constexpr std::size_t DRIVE_SERIAL = 96, DRIVE_SERIAL_WIDTH = 20;
    static constexpr std::size_t TOTAL_SECTORS = 116;
    static constexpr std::size_t JOB_NAME_TEXT = 148, JOB_NAME_TEXT_WIDTH = 32;
    static constexpr std::size_t FIRST_BAD_SECTOR = 180;
    static constexpr std::size_t JOB_TIME_MS = 192;
    static constexpr std::size_t START_TIME = 196;
    static constexpr std::size_t JOB_SERIAL = 202;
    static constexpr std::size_t JOB_CODE = 203;
    static constexpr std::size_t RESULT = 205;

    std::uint32_t record_no() const { return host<std::uint32_t>(RECORD_NO); }
    std::string_view machine_model() const { return chars(MACHINE_MODEL, MACHINE_MODEL_WIDTH); }
    // The four ID words as stored: the raw bytes, two per word.
    const std::uint8_t* machine_id_words() const { return data() + MACHINE_ID_WORDS; }
    std::uint8_t option_flags() const { return bytes[OPTION_FLAGS]; }
    bool with_verify() const { return (option_flags() & 1) != 0; }
    std::uint32_t bad_sector_count() const { return host<std::uint32_t>(BAD_SECTOR_COUNT); }
    std::uint16_t port_no() const { return host<std::uint16_t>(PORT_NO); }
    std::uint16_t sector_size() const { return host<std::uint16_t>(SECTOR_SIZE); }
    std::string_view drive_model() const { return chars(DRIVE_MODEL, DRIVE_MODEL_WIDTH); }
    std::string_view drive_firmware() const { return chars(DRIVE_FIRMWARE, DRIVE_FIRMWARE_WIDTH); }
    std::string_view drive_serial() const { return chars(DRIVE_SERIAL, DRIVE_SERIAL_WIDTH); }
    std::uint64_t total_sectors() const { return host<std::uint64_t>(TOTAL_SECTORS); }
    std::string_view job_name_text() const { return chars(JOB_NAME_TEXT, JOB_NAME_TEXT_WIDTH); }
    std::uint64_t first_bad_sector() const { return host<std::uint64_t>(FIRST_BAD_SECTOR); }
    std::uint32_t job_time_ms() const { return host<std::uint32_t>(JOB_TIME_MS); }
    LogTime start_time() const { return time_at(START_TIME); }
    std::uint8_t job_serial() const { return bytes[JOB_SERIAL]; }
    std::uint8_t job_code() const { return bytes[JOB_CODE]; }
    std::uint8_t result() const { return bytes[RESULT]; }

    void set_record_no(std::uint32_t v) { set_host(RECORD_NO, v); }
    void set_machine_model(std::string_view t) { set_chars(MACHINE_MODEL, MACHINE_MODEL_WIDTH, t); }
    void set_bad_sector_count(std::uint32_t v) { set_host(BAD_SECTOR_COUNT, v); }
    void set_port_no(std::uint16_t v) { set_host(PORT_NO, v); }
    void set_sector_size(std::uint16_t v) { set_host(SECTOR_SIZE, v); }
    void set_drive_model(std::string_view t) { set_chars(DRIVE_MODEL, DRIVE_MODEL_WIDTH, t); }
    void set_drive_firmware(std::string_view t) { set_chars(DRIVE_FIRMWARE, DRIVE_FIRMWARE_WIDTH, t); }
    void set_drive_serial(std::string_view t) { set_chars(DRIVE_SERIAL, DRIVE_SERIAL_WIDTH, t); }
    void set_total_sectors(std::uint64_t v) { set_host(TOTAL_SECTORS, v); }
    void set_job_name_text(std::string_view t) { set_chars(JOB_NAME_TEXT, JOB_NAME_TEXT_WIDTH, t); }
    void set_first_bad_sector(std::uint64_t v) { set_host(FIRST_BAD_SECTOR, v); }
    void set_job_time_ms(std::uint32_t v) { set_host(JOB_TIME_MS, v); }
    void set_start_time(const LogTime& t) { set_time_at(START_TIME, t); }
    // Single bytes (flags, job serial, job code, result) through bytes[OFFSET].
};
static_assert(sizeof(ClearLogRecord) == LOG_RECORD_SIZE);

// Convert every "converted" field between big-endian and host order, in
// place. Callers work on a copy, never on the buffer that was read.
void swap_duplicator_record(DuplicatorLogRecord& record);
void swap_clear_record(ClearLogRecord& record);

// A converted copy of the 256 bytes at p (the caller guarantees 256 bytes).
DuplicatorLogRecord converted_duplicator_record(const std::uint8_t* p);
ClearLogRecord converted_clear_record(const std::uint8_t* p);

// The record area of a log data file, as read from it (still big-endian).
struct LogDataRecords {
    std::vector<std::uint8_t> bytes;  // the file from offset 512 on
    std::size_t count = 0;            // whole records in bytes
    std::size_t record_size = LOG_RECORD_SIZE;

    const std::uint8_t* record(std::size_t i) const { return bytes.data() + i * record_size; }
};

}  // namespace kt42r
