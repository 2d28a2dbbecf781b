/*
 * Produces a virtual machine's job log. The records present at start are rebuilt on demand from
 * key_, run and port, while runs finished later are built once by append_run and kept in added_.
 * Both paths go through make_record, which picks the eraser or duplicator layout and fills it from
 * drive, port_fails and the run result.
 */
#include "sim/sim_log.h"

#include "util/clock.h"
#include "util/text.h"

#include <cstdio>
#include <cstring>

namespace kt42r {

namespace {

constexpr std::uint64_t SOURCE_SECTORS = 468862128;  // 240 GB
constexpr std::uint64_t TARGET_SECTORS[] = {976773168, 1953525168, 500118192, 3907029168};
constexpr std::uint32_t RUN_MINUTES = 20;             // start times of successive runs

// Start of run r: from 2024-03-01 08:00 on, one run every 20 minutes.
LogTime run_start(std::uint32_t run)
{
    // The run's offset in seconds is added to the first start and converted back, so run 3 starts
    // 60 minutes after run 0.
    std::int64_t seconds =
        seconds_from_civil(LocalTime{2024, 3, 1, 8, 0, 0, 0, 0}) + std::int64_t{run} * RUN_MINUTES * 60;
    LocalTime t = civil_from_seconds(seconds);
    return LogTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

int version_part(const std::string& firmware, int index)
{
    int v[3] = {0, 0, 0};
    // Fields sscanf cannot read stay zero: "v2.1" gives 2, 1 and 0, and a string not starting with
    // v gives all zeros. index must be 0 to 2.
    std::sscanf(firmware.c_str(), "v%d.%d.%d", &v[0], &v[1], &v[2]);
    return v[index];
}

}  // namespace

SimLog::SimLog(const SimSettings& settings)
    : settings_(settings),
      key_(sim_mix(sim_hash_text(settings.id) ^ sim_mix(settings.ports) ^
                   sim_hash_text(settings.firmware) ^ static_cast<std::uint64_t>(settings.kind))),
      count_(settings.log)
{
    // Zero ports would divide by zero in next_run and record.
    if (settings_.ports == 0)
        settings_.ports = 1;
}

std::uint32_t SimLog::next_run() const
{
    // A rounded-up division, so a partly logged run counts as taken: 10 records on 4 ports give 3.
    return (count_ + settings_.ports - 1) / settings_.ports;
}

std::uint8_t SimLog::panel_job(std::uint32_t run) const
{
    static const std::uint8_t duplicator[] = {1, 3, 26, 2};
    static const std::uint8_t eraser[] = {5, 6, 7, 8, 9, 36};
    // The job cycles with the run: run 5 of a duplicator takes duplicator[1], which is 3.
    if (settings_.kind == SimKind::Eraser)
        return eraser[run % 6];
    return duplicator[run % 4];
}

SimDrive SimLog::drive(std::uint32_t run, std::uint32_t port) const
{
    // The run is shifted 20 bits clear of the port, so each run and port gets its own hash. Model,
    // firmware and serial take different bit ranges of it, with the model number below 10000 and
    // the firmware number below 100.
    std::uint64_t h = sim_mix(key_ ^ sim_mix((std::uint64_t{run} << 20) | port));
    SimDrive d;
    bool source = settings_.kind == SimKind::Duplicator && port == 1;
    d.sectors = source ? SOURCE_SECTORS : TARGET_SECTORS[h % 4];
    d.model = strprintf("SIM-HDD %c%04u", "ABCD"[(h >> 8) % 4], static_cast<unsigned>((h >> 16) % 10000));
    d.firmware = strprintf("SF%02u", static_cast<unsigned>((h >> 32) % 100));
    d.serial = strprintf("S%08X", static_cast<unsigned>(h >> 24));
    return d;
}

bool SimLog::port_fails(std::uint32_t run, std::uint32_t port) const
{
    if (settings_.kind == SimKind::Duplicator && port == 1)
        return false;  // the source of a copy
    return sim_mix(key_ ^ 0xFA11 ^ (std::uint64_t{run} << 24) ^ port) % 16 == 0;
}

bool SimLog::record(std::uint32_t number, LogRecord& out) const
{
    out = LogRecord{};
    // Numbers below first, or at or past first plus count_, are outside the log. The subtraction
    // is reached only once number is at least first.
    if (number < first() || number - first() >= count_)
        return false;
    std::uint32_t k = number - first();
    // Indices from the starting log size on come from added_; below it the record is rebuilt. With
    // first 100 and 4 ports, number 106 gives k 6, run 1 and port 3.
    if (k >= settings_.log) {
        out = added_[k - settings_.log];
        return true;
    }
    std::uint32_t run = k / settings_.ports;
    SimRunResult r;
    r.run = run;
    r.job = panel_job(run);
    // Rebuilt runs last from 600000 to 1799999 ms, fixed per run by key_.
    r.duration_ms = 600000 + static_cast<std::uint32_t>(sim_mix(key_ ^ run) % 1200000);
    out = make_record(number, k % settings_.ports + 1, r);
    return true;
}

void SimLog::append_run(const SimRunResult& result)
{
    for (std::uint32_t port = 1; port <= settings_.ports; ++port) {
        // Each port's record takes the next number, first() + count_, so numbering continues
        // without gaps after the rebuilt records.
        added_.push_back(make_record(first() + count_, port, result));
        ++count_;
    }
}

LogRecord SimLog::make_record(std::uint32_t number, std::uint32_t port, const SimRunResult& r) const
{
    LogRecord out;
    if (settings_.kind == SimKind::Eraser)
        make_clear_record(out, number, port, r);
    else
        make_duplicator_record(out, number, port, r);
    // This runs after the layout is built, so these first four bytes replace what it put there.
    if (settings_.log_host_order)  // machines that send the number in their own (LE) order
        write_u32_le(out.data(), number);
    return out;
}

void SimLog::make_duplicator_record(LogRecord& out, std::uint32_t number, std::uint32_t port,
                                    const SimRunResult& r) const
{
    DuplicatorLogRecord d;
    SimDrive drive = this->drive(r.run, port);
    std::uint64_t h = sim_mix(key_ ^ (std::uint64_t{number} << 8));
    d.set_record_no(number);
    d.set_machine_model("KT42R-SIM");
    for (int i = 0; i < 4; ++i)
        d.set_machine_id_word(i, static_cast<std::uint16_t>(key_ >> (16 * i)));
    d.bytes[DuplicatorLogRecord::FW_MAJOR] = static_cast<std::uint8_t>(version_part(settings_.firmware, 0));
    d.bytes[DuplicatorLogRecord::FW_MINOR] = static_cast<std::uint8_t>(version_part(settings_.firmware, 1));
    d.bytes[DuplicatorLogRecord::FW_BUILD] = static_cast<std::uint8_t>(version_part(settings_.firmware, 2));
    d.set_port_qty(static_cast<std::uint16_t>(settings_.ports));
    d.bytes[DuplicatorLogRecord::COPY_AREA_MODE] = 2;
    d.bytes[DuplicatorLogRecord::OPTION_FLAGS] = r.job == 3 ? 1 : 0;
    d.set_port_no(static_cast<std::uint16_t>(port));
    d.set_sector_size(drive.sector_size);
    d.set_drive_model(drive.model);
    d.set_drive_firmware(drive.firmware);
    d.set_drive_serial(drive.serial);
    d.set_total_sectors(drive.sectors);
    d.set_capacity_sectors(drive.sectors);
    d.set_data_size_sectors(SOURCE_SECTORS);
    d.set_start_time(run_start(r.run));
    // Only the low 8 bits of the run are kept, so run 300 is stored as 44.
    d.bytes[DuplicatorLogRecord::JOB_SERIAL] = static_cast<std::uint8_t>(r.run);
    d.bytes[DuplicatorLogRecord::JOB_CODE] = r.job;
    // Result 1 for an aborted run, 2 for a failing port, 0 otherwise.
    d.bytes[DuplicatorLogRecord::RESULT] = r.aborted ? 1 : port_fails(r.run, port) ? 2 : 0;
    std::uint32_t speed = 400000 + static_cast<std::uint32_t>(h % 300000);
    d.set_read_speed(speed);
    d.set_write_speed(port == 1 ? 0 : speed - 1000);
    d.set_job_name_text("");
    d.set_job_time_ms(r.duration_ms);
    // Copy time is two thirds of the run except for jobs 2 and 26, which log none. Compare time is
    // a third for jobs 2 and 3 and zero otherwise.
    d.set_copy_time_ms(r.job == 2 || r.job == 26 ? 0 : r.duration_ms * 2 / 3);
    d.set_compare_time_ms(r.job == 2 || r.job == 3 ? r.duration_ms / 3 : 0);
    if (port == 1) {
        d.set_source_crc64_low(static_cast<std::uint32_t>(key_ ^ r.run));
        d.set_source_crc64_high(static_cast<std::uint32_t>((key_ >> 32) ^ r.run));
    }
    d.set_power_cycle_count(static_cast<std::uint32_t>(h >> 40) % 5000);
    d.set_power_on_hours(static_cast<std::uint32_t>(h >> 20) % 40000);
    swap_duplicator_record(d);
    out = d;
}

void SimLog::make_clear_record(LogRecord& out, std::uint32_t number, std::uint32_t port,
                               const SimRunResult& r) const
{
    ClearLogRecord c;
    SimDrive drive = this->drive(r.run, port);
    bool failed = r.aborted || port_fails(r.run, port);
    c.set_record_no(number);
    c.set_machine_model("KT42R-SIM");
    std::memcpy(c.data() + ClearLogRecord::MACHINE_ID_WORDS, &key_, 8);
    c.bytes[ClearLogRecord::OPTION_FLAGS] = (r.job == 6 || r.job == 9) ? 1 : 0;
    // Bad sectors are reported only for a port that failed on its own, not when the whole run was
    // aborted.
    c.set_bad_sector_count(failed && !r.aborted ? 3 : 0);
    c.set_port_no(static_cast<std::uint16_t>(port));
    c.set_sector_size(drive.sector_size);
    c.set_drive_model(drive.model);
    c.set_drive_firmware(drive.firmware);
    c.set_drive_serial(drive.serial);
    c.set_total_sectors(drive.sectors);
    c.set_job_name_text("");
    c.set_first_bad_sector(failed && !r.aborted ? drive.sectors / 3 : 0);
    c.set_job_time_ms(r.duration_ms);
    c.set_start_time(run_start(r.run));
    c.bytes[ClearLogRecord::JOB_SERIAL] = static_cast<std::uint8_t>(r.run);
    c.bytes[ClearLogRecord::JOB_CODE] = r.job;
    c.bytes[ClearLogRecord::RESULT] = failed ? 1 : 0;
    swap_clear_record(c);
    out = c;
}

}  // namespace kt42r
