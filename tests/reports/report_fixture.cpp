/*
 * Builds the fixture logs record by record. dup() and clear() fill a duplicator or eraser record
 * with fixed machine and drive fields plus a few per-row values, and the log functions arrange
 * these into runs before, inside and after the FROM..TO range. as_stored turns a copy of each list
 * into stored byte order through the swap functions, and logdata_file_bytes puts the log data
 * header in front. write_workdir writes the database with three machines, then their three log
 * files. print_time fixes the print time through a ManualClock.
 */
#include "report_fixture.h"

#include "logstore/log_database.h"
#include "util/file_io.h"

#include <cstdio>

namespace kt42r::fixture {

namespace {

// Holds the fields that differ between duplicator records: job serial and code, port, start time,
// result and job time in milliseconds. dup() supplies every other field.
struct DupRow {
    std::uint8_t serial;
    std::uint8_t job;
    std::uint16_t port;
    LogTime start;
    std::uint8_t result;
    std::uint32_t job_ms;
};

// Port 1 is treated as the source: it gets its own drive model and firmware and a read speed,
// while every other port gets a write speed. The drive serial follows the record number, so record
// 3 gets Z9A01003.
DuplicatorLogRecord dup(std::uint32_t number, const DupRow& s)
{
    DuplicatorLogRecord r;
    r.set_record_no(number);
    r.set_machine_model("QP4810XRS007");
    r.set_machine_id_word(0, 12);
    r.set_machine_id_word(1, 3456);
    r.set_machine_id_word(2, 7);
    r.set_machine_id_word(3, 65535);
    r.bytes[DuplicatorLogRecord::FW_MAJOR] = 2;
    r.bytes[DuplicatorLogRecord::FW_MINOR] = 36;
    r.bytes[DuplicatorLogRecord::FW_BUILD] = 8;
    r.set_port_qty(8);
    r.bytes[DuplicatorLogRecord::COPY_AREA_MODE] = 2;
    r.set_port_no(s.port);
    r.set_sector_size(512);
    r.set_drive_model(s.port == 1 ? "ST1000DM003-1SB102" : "WDC WD10EZEX-08WN4A0");
    r.set_drive_firmware(s.port == 1 ? "CC43" : "01.01A01");
    r.set_drive_serial(std::string("Z9A0") + std::to_string(1000 + number));
    r.set_total_sectors(1953525168);
    r.set_capacity_sectors(1953525168);
    r.set_data_size_sectors(209715200);
    r.set_start_time(s.start);
    r.bytes[DuplicatorLogRecord::JOB_SERIAL] = s.serial;
    r.bytes[DuplicatorLogRecord::JOB_CODE] = s.job;
    r.bytes[DuplicatorLogRecord::RESULT] = s.result;
    r.set_read_speed(s.port == 1 ? 327680 : 0);
    r.set_write_speed(s.port == 1 ? 0 : 296960);
    r.set_job_time_ms(s.job_ms);
    return r;
}

// Works like dup() for the eraser. The serial is JR100 followed by 200 + number, so record 1 gets
// JR100201.
ClearLogRecord clear(std::uint32_t number, std::uint8_t serial, std::uint8_t job, std::uint16_t port,
                     LogTime start, std::uint8_t result, std::uint32_t job_ms)
{
    ClearLogRecord r;
    r.set_record_no(number);
    r.set_machine_model("KE2000-12");
    // Stored as the machine sent them; the certificate reads them in the
    // PC's order: 0x0102 -> 258, 0x0001 -> 1 ...
    const std::uint8_t ids[8] = {0x02, 0x01, 0x01, 0x00, 0x39, 0x30, 0xFF, 0xFF};
    // The eight id bytes are copied straight to MACHINE_ID_WORDS, without going through a setter.
    std::copy(ids, ids + 8, r.bytes.begin() + ClearLogRecord::MACHINE_ID_WORDS);
    r.set_port_no(port);
    r.set_sector_size(512);
    r.set_drive_model("HGST HTS721010A9E630");
    r.set_drive_firmware("JB0OA3J0");
    r.set_drive_serial(std::string("JR100") + std::to_string(200 + number));
    r.set_total_sectors(1953525168);
    r.set_job_time_ms(job_ms);
    r.set_start_time(start);
    r.bytes[ClearLogRecord::JOB_SERIAL] = serial;
    r.bytes[ClearLogRecord::JOB_CODE] = job;
    r.bytes[ClearLogRecord::RESULT] = result;
    return r;
}

// Returns false when the file won't open, fewer bytes are written, or fclose fails. The file is
// closed even after a short write.
bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Records are taken by value, so swapping each one in place leaves the caller's list in host
// order. The bytes are the swapped records back to back, and count is the number of records.
template <typename Record, typename Swap>
LogDataRecords stored(std::vector<Record> records, Swap swap)
{
    LogDataRecords out;
    for (auto& r : records) {
        swap(r);
        out.bytes.insert(out.bytes.end(), r.bytes.begin(), r.bytes.end());
    }
    out.count = records.size();
    return out;
}

}  // namespace

MachineInfo duplicator_machine()
{
    MachineInfo info;
    info.set_deviceType('3');
    info.set_support_LogRecord(1);
    info.set_machine_id(DUPLICATOR_ID);
    info.set_nickName("Line 3 (left)");
    info.set_modelName("KT42R-8");
    info.set_version("v2.36.8");
    info.set_maxDeviceQty(8);
    return info;
}

MachineInfo eraser_machine()
{
    MachineInfo info;
    info.set_deviceType('5');
    info.set_support_LogRecord(1);
    info.set_machine_id(ERASER_ID);
    info.set_nickName("Eraser bench");
    info.set_modelName("KE2000-12");
    info.set_version("v1.8.2");
    info.set_maxDeviceQty(12);
    return info;
}

std::vector<DuplicatorLogRecord> duplicator_log()
{
    std::vector<DuplicatorLogRecord> log;
    // The log holds 16 records, fewer than the 32 reserved, so push_back never reallocates and the
    // pointers from add() stay valid as later records are added.
    log.reserve(32);  // add() hands out pointers into it
    auto add = [&log](const DupRow& s) {
        // Each record's number is its index in the log, starting at 0.
        log.push_back(dup(static_cast<std::uint32_t>(log.size()), s));
        return &log.back();
    };
    // Before the range.
    add({9, 4, 2, {2023, 12, 30, 8, 0, 0}, 0, 60000});

    // A copy of ports 1 to 4 in which port 3 failed; the source carries the
    // CRC-64, its first record is superseded by the last one.
    DuplicatorLogRecord* src = add({1, 1, 1, {2023, 12, 31, 23, 50, 0}, 0, 540000});
    src->set_source_crc64_low(0x11111111);
    src->set_source_crc64_high(0x22222222);
    add({1, 1, 2, {2023, 12, 31, 23, 50, 1}, 0, 542500});
    // The returned pointer and log.back() name the same record here, the failed port-3 record.
    add({1, 1, 3, {2023, 12, 31, 23, 50, 2}, 7, 120000})->set_power_cycle_count(1532);
    log.back().set_power_on_hours(20871);
    // A second, later port-1 record of run 1 with a different CRC-64; this is the one that
    // supersedes the first.
    DuplicatorLogRecord* src2 = add({1, 1, 1, {2023, 12, 31, 23, 59, 0}, 0, 1000});
    src2->set_source_crc64_low(0x89ABCDEF);
    src2->set_source_crc64_high(0x01234567);
    // The last record ends the run: 23:59:30 + 45 s + 1 = 00:00:16 next year.
    DuplicatorLogRecord* last = add({1, 1, 4, {2023, 12, 31, 23, 59, 30}, 0, 45000});
    last->set_drive_model("R&D <TEST>, \"REV 2\"");

    // A copy without its port-1 record, percentage area, port 3 aborted at
    // second 59, port 2 without a drive (sector size 0).
    add({2, 1, 2, {2024, 1, 15, 9, 30, 0}, 0, 3600000})->bytes[DuplicatorLogRecord::COPY_AREA_MODE] = 3;
    log.back().bytes[DuplicatorLogRecord::RANGE_START] = 10;
    log.back().bytes[DuplicatorLogRecord::RANGE_END] = 90;
    log.back().set_sector_size(0);
    add({2, 1, 3, {2024, 1, 15, 9, 31, 59}, 1, 61000});

    // COPY+COMPARE from firmware 2.36.2 (copy and compare times in the
    // "00800" CSV) and from 2.36.1 (none).
    for (std::uint8_t build : {2, 1}) {
        // Build 2 makes run 3 on the 20th and build 1 makes run 4 on the 21st. Both set the same
        // copy and compare times, so only the firmware build tells them apart.
        const std::uint8_t serial = build == 2 ? 3 : 4;
        const std::uint8_t day = build == 2 ? 20 : 21;
        for (std::uint16_t port : {1, 2}) {
            // The start second equals the port number, so the two ports' records are one second
            // apart.
            DuplicatorLogRecord* r = add({serial, 3, port, {2024, 2, day, 14, 0, port}, 0, 1800000});
            r->bytes[DuplicatorLogRecord::FW_BUILD] = build;
            r->bytes[DuplicatorLogRecord::COPY_AREA_MODE] = 0;
            r->set_copy_time_ms(1000500);
            r->set_compare_time_ms(799000);
        }
    }

    // A FULL ERASE 7-PASS with verify whose earliest record is not its first.
    for (auto [port, minute] : {std::pair{2, 5}, std::pair{1, 4}}) {
        // Port 2 at 10:05 is added before port 1 at 10:04, so file order and time order disagree.
        DuplicatorLogRecord* r = add({5, 9, static_cast<std::uint16_t>(port), {2024, 3, 6, 10, minute, 0}, 0, 7200000});
        r->bytes[DuplicatorLogRecord::OPTION_FLAGS] = 1;
    }

    // A copy whose only in-range record is its source; the target ran the
    // next day, after the range.
    add({6, 1, 1, {2024, 3, 6, 23, 59, 0}, 0, 30000});
    // Starts 5 seconds into March 7, the day after TO.
    add({6, 1, 2, {2024, 3, 7, 0, 0, 5}, 0, 30000});
    return log;
}

std::vector<ClearLogRecord> eraser_log()
{
    std::vector<ClearLogRecord> log;
    // Eraser record numbers also equal their index, from 0 to 4.
    log.push_back(clear(0, 1, 5, 1, {2023, 12, 29, 10, 0, 0}, 0, 60000));  // before the range
    // 1 day 01:01:01, verified, with bad sectors.
    log.push_back(clear(1, 2, 9, 3, {2024, 1, 2, 8, 0, 0}, 0, 90061000));
    log.back().bytes[ClearLogRecord::OPTION_FLAGS] = 1;
    log.back().set_bad_sector_count(3);
    log.back().set_first_bad_sector(123456789);
    // Same serial, job and start as record 1, but with result 5.
    log.push_back(clear(2, 2, 9, 4, {2024, 1, 2, 8, 0, 0}, 5, 1000));  // failed: left out
    // Across the year; no drive data (sector size 0).
    log.push_back(clear(3, 3, 36, 2, {2023, 12, 31, 23, 59, 30}, 0, 44500));
    // This record's 44.5 s from 23:59:30 ends at 00:00:14.5 on January 1.
    log.back().set_sector_size(0);
    log.push_back(clear(4, 4, 5, 1, {2024, 3, 7, 9, 0, 0}, 0, 60000));  // after the range
    return log;
}

std::vector<ClearLogRecord> certificate_eraser_log()
{
    std::vector<ClearLogRecord> log = eraser_log();
    // Numbering continues at 5, so each number still matches its position in the list.
    log.push_back(clear(5, 5, 7, 5, {2024, 2, 1, 13, 0, 0}, 1, 30000));  // aborted
    log.push_back(clear(6, 6, 10, 6, {2024, 2, 2, 13, 0, 0}, 0, 7200000));
    log.back().bytes[ClearLogRecord::OPTION_FLAGS] = 1;
    log.back().set_drive_model("ST1000DM003-1SB102");
    log.push_back(clear(7, 7, 50, 7, {2024, 2, 3, 13, 0, 0}, 0, 1000));
    // Code 50 combined with set_job_name_text is the job that carries its own name.
    log.back().set_job_name_text("PLANT ERASE (2-PASS)");
    log.back().set_drive_serial("AB%12\x01Z");
    return log;
}

MachineInfo certificate_eraser_machine()
{
    // Same as eraser_machine except for the certificate machine's id.
    MachineInfo info = eraser_machine();
    info.set_machine_id(CERTIFICATE_ERASER_ID);
    return info;
}

LogDataRecords as_stored(std::vector<DuplicatorLogRecord> records)
{
    return stored(std::move(records), [](DuplicatorLogRecord& r) { swap_duplicator_record(r); });
}

LogDataRecords as_stored(std::vector<ClearLogRecord> records)
{
    return stored(std::move(records), [](ClearLogRecord& r) { swap_clear_record(r); });
}

std::vector<std::uint8_t> logdata_file_bytes(const LogDataRecords& records)
{
    // Header bytes come first, then every stored record, so an empty record list gives the header
    // alone.
    std::vector<std::uint8_t> bytes = logdata_header();
    bytes.insert(bytes.end(), records.bytes.begin(), records.bytes.end());
    return bytes;
}

bool write_workdir(const std::string& dir)
{
    // The database directory must exist before create_database, and the machine slots are added
    // and written before any log file.
    const std::string db_dir = join_path(dir, LOG_DATABASE_DIR);
    if (!make_dir(db_dir))
        return false;
    LogDatabase db;
    if (db.create_database(join_path(db_dir, LOG_DATABASE_FILE_NAME)) != 0)
        return false;
    int index = 0;
    MachineInfo dup_info = duplicator_machine();
    MachineInfo clear_info = eraser_machine();
    MachineInfo certificate_info = certificate_eraser_machine();
    // One index variable is passed to all three add_machine_slot calls, and || stops at the first
    // failure.
    if (!db.add_machine_slot(dup_info, index) || !db.add_machine_slot(clear_info, index) ||
        !db.add_machine_slot(certificate_info, index) || db.write_database() != 0)
        return false;
    // && stops at the first file that fails, leaving any earlier files in place.
    return write_bytes(logdata_file_path(db_dir, DUPLICATOR_ID),
                       logdata_file_bytes(as_stored(duplicator_log()))) &&
           write_bytes(logdata_file_path(db_dir, ERASER_ID),
                       logdata_file_bytes(as_stored(eraser_log()))) &&
           write_bytes(logdata_file_path(db_dir, CERTIFICATE_ERASER_ID),
                       logdata_file_bytes(as_stored(certificate_eraser_log())));
}

LocalTime print_time()
{
    ManualClock clock;
    // 2024-03-08 09:05:07, two days after TO.
    clock.set_local_time(2024, 3, 8, 9, 5, 7);
    return clock.local_time();
}

}  // namespace kt42r::fixture
