// Records and log data files for the central tests.
#pragma once

#include "logstore/log_data_file.h"
#include "model/log_record.h"
#include "model/machine_info.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r::test {

inline MachineInfo central_machine(const std::string& id, char kind = '3')
{
    MachineInfo info;
    info.bytes[MachineInfo::DEVICE_TYPE] = static_cast<std::uint8_t>(kind);
    info.bytes[MachineInfo::SUPPORT_LOG_RECORD] = 1;
    info.set_machine_id(id);
    info.set_nickName("bench " + id);
    info.set_modelName("QP4810XRS007");
    info.set_version("v2.36.8");
    return info;
}

// Record number no of a duplicator, in the wire form; salt changes its
// bytes without changing its key.
inline std::vector<std::uint8_t> duplicator_record(std::uint32_t no, std::uint8_t salt = 0)
{
    DuplicatorLogRecord r;
    r.set_record_no(no);
    r.set_port_no(static_cast<std::uint16_t>(no % 8 + 1));
    r.set_sector_size(512);
    r.set_total_sectors(976773168);
    r.set_drive_model("WDC WD5000AAKX");
    r.set_drive_serial("WD-" + std::to_string(no));
    r.set_start_time({2024, 3, 1 + static_cast<int>(no % 28), 12, 30, static_cast<int>(no % 60)});
    r.bytes[DuplicatorLogRecord::JOB_CODE] = 1;
    r.bytes[DuplicatorLogRecord::JOB_SERIAL] = static_cast<std::uint8_t>(no / 8);
    r.bytes[DuplicatorLogRecord::RESULT] = static_cast<std::uint8_t>(no % 5 == 0 ? 2 : 0);
    r.bytes[255] = salt;
    swap_duplicator_record(r);
    return {r.bytes.begin(), r.bytes.end()};
}

// Records first..first+count-1 one after another.
inline std::vector<std::uint8_t> duplicator_records(std::uint32_t first, std::uint32_t count,
                                                    std::uint8_t salt = 0)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto r = duplicator_record(first + i, salt);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// A log data file holding these records.
inline void write_log_file(const std::string& path, const std::vector<std::uint8_t>& records)
{
    create_logdata_file(path);
    for (std::size_t at = 0; at < records.size(); at += LOG_RECORD_SIZE)
        append_log_record(path, records.data() + at, LOG_RECORD_SIZE);
}

}  // namespace kt42r::test
