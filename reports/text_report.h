// The printable text report of a machine's log (shown in the log data
// window, saved as watermarked text, turned into PDF).
//
// By the record layout of the machine's kind (machine_traits): duplicator
// records give report_header_text, then one job_report_text per job run
// (consecutive records with the same job serial); clear records (erasers)
// give one clear_record_text per passing record, no header; a kind without
// a layout gives no text. Line ends are CR LF except where the layout has
// bare LF (the asctime line of the header, the blank lines of the clear
// record); those are part of the format.
#pragma once

#include "logstore/log_data_file.h"
#include "model/log_record.h"
#include "model/machine_info.h"
#include "model/machine_kind.h"
#include "model/report_date.h"
#include "reports/log_export.h"
#include "util/clock.h"

#include <span>
#include <string>
#include <vector>

namespace kt42r {

// Mode 1 is the screen and text file; mode 2 (PDF) breaks each port line
// after its capacity column so that it fits the page.
inline constexpr int REPORT_MODE_TEXT = 1;
inline constexpr int REPORT_MODE_PDF = 2;

// 155 '=' and CR LF: ends the header and every job block.
extern const std::string REPORT_SEPARATOR;

// The asctime form with a two-digit day: "Tue Mar 05 14:07:09 2024\n".
std::string report_asctime(const LocalTime& now);

std::string report_header_text(const MachineInfo& info, const DayDate& start, const DayDate& end,
                               const LocalTime& now);

// One line of a port in a job block's pass or fail list.
std::string port_result_line(const DuplicatorLogRecord& record, int mode);

// One job run's block; run holds converted records of one job serial, in
// file order. An empty run gives an empty text.
std::string job_report_text(std::span<const DuplicatorLogRecord> run, int mode);

// Splits converted records into runs of consecutive equal job serials.
std::vector<std::span<const DuplicatorLogRecord>>
split_job_runs(std::span<const DuplicatorLogRecord> records);

// The certificate of one erased drive (a converted record).
std::string clear_record_text(const ClearLogRecord& record, const LocalTime& now);

// Pieces of that certificate, shared with the erasure certificates:
// "KE2000-12.00258.00001.12345.65535" (the record's model text and ID words),
// "931.5GB" ("(NULL)" without drive data), "2024-01-02 08:00:00" and the
// elapsed time "1 day 01:01:01" of a time taken in milliseconds.
std::string clear_machine_id_text(const ClearLogRecord& record);
std::string clear_capacity_text(const ClearLogRecord& record);
std::string clear_date_time_text(const RecordDate& date);
std::string clear_elapsed_text(std::uint32_t ms);

// The report made as the log is read, with log_report_text's bytes: add()
// each window of the log's records in file order, then finish(). With a
// sink the text goes out a piece at a time; without one it is kept whole
// in text().
class LogReportWriter {
public:
    LogReportWriter(const MachineInfo& info, const DayDate& start, const DayDate& end, int mode,
                    const LocalTime& now, ExportSink sink = {});
    // False when the sink failed.
    bool add(const LogDataRecords& window);
    bool finish();
    // The records added whose start date lies in the range.
    std::size_t in_range() const { return in_range_; }
    std::string& text() { return w_.out(); }

private:
    bool add_duplicator(const LogDataRecords& records);
    bool add_clear(const LogDataRecords& records);

    const MachineInfo& info_;
    RecordLayout layout_;
    DayDate start_, end_;
    int mode_;
    LocalTime now_;
    PieceWriter w_;
    bool begun_ = false;
    std::size_t in_range_ = 0;
    // The job run not yet written: its first run_size_ records (the room
    // is kept from run to run).
    std::vector<DuplicatorLogRecord> run_;
    std::size_t run_size_ = 0;
};

// The whole report of the records of a log in [start, end] as the log data
// window builds it: for a duplicator the header and the job blocks, for an
// eraser the certificates of the passing records, for other machines and
// for a log without records nothing.
std::string log_report_text(const MachineInfo& info, const LogDataRecords& records,
                            const DayDate& start, const DayDate& end, int mode,
                            const LocalTime& now);

}  // namespace kt42r
