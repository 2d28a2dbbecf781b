// The CSV and XML exports of a machine's log records in a date range.
//
// CSV: a header line, then one line per record. The source drive (port 1)
// of a copy job is written once, directly before the first target line of
// its run within the range, and not at all when no target of its run is in
// the range. Fields are written as they stand; one that holds a comma, a
// double quote or a line break is quoted as RFC 4180 does (quotes doubled),
// so that every line keeps its column count.
//
// XML: the declaration and a TEST_REPORT root with one Record element per
// record in the range, the source drives of copy jobs left out. "&", "<" and
// ">" are written as entities.
//
// Both texts are built with LF line ends; the files are written in text
// mode (CR LF), the CSV file's lines made so as they are built. A log
// without records gives an empty text.
#pragma once

#include "logstore/log_data_file.h"
#include "model/log_record.h"
#include "model/report_date.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kt42r {

// The "00800" variant adds total sectors, machine model, ID, firmware and,
// from firmware 2.36.2 on, the copy and compare times of COPY+COMPARE.
std::string csv_header(bool soho);

std::string csv_record_line(const DuplicatorLogRecord& record, bool soho);
std::string csv_record_line(const ClearLogRecord& record);

// The field as written: unchanged, or quoted when it holds , " CR or LF.
std::string csv_field(std::string_view text);

// Receives an export's text piece by piece, in order (pieces of about a
// MiB, so a big log's export is never held whole); false stops the export.
using ExportSink = std::function<bool(std::string_view piece)>;

// Collects text and hands it to the sink a piece of about a MiB at a time;
// without a sink it keeps the whole text in out().
class PieceWriter {
public:
    explicit PieceWriter(ExportSink sink = {});
    std::string& out() { return out_; }
    // Hands the text on once a piece is full; false when the sink failed.
    bool maybe_flush() { return out_.size() < piece_size || flush(); }
    bool flush();

private:
    static constexpr std::size_t piece_size = 1 << 20;
    ExportSink sink_;
    std::string out_;
};

// An export made as the log is read: add() each window of its records in
// file order, then finish(). Nothing is written for a log without records.
class RecordExport {
public:
    virtual ~RecordExport() = default;
    // False when the sink failed.
    bool add(const LogDataRecords& window);
    bool finish();
    // The records of the windows added whose start date lies in the range,
    // as records_in_range counts them.
    std::size_t in_range() const { return in_range_; }

protected:
    RecordExport(const DayDate& from, const DayDate& to, ExportSink sink, std::string begin, std::string end);
    // The window's records in range, source lines as the format wants them.
    virtual bool walk(const LogDataRecords& window) = 0;
    // Counts a record of the range when its start date is in it.
    bool take(const RecordDate& date);
    PieceWriter& writer() { return w_; }

private:
    DayDate from_, to_;
    PieceWriter w_;
    std::string begin_, end_;
    bool begun_ = false;
    std::size_t in_range_ = 0;
};

// The CSV and XML exports of device_type's kind, made window by window.
// With crlf the CSV text has the file's bytes already: CR LF line ends, and
// every LF inside a field not behind a CR made CR LF.
std::unique_ptr<RecordExport> csv_export_writer(std::uint8_t device_type, const DayDate& from, const DayDate& to,
                                                bool soho, ExportSink sink, bool crlf = false);
std::unique_ptr<RecordExport> xml_export_writer(std::uint8_t device_type, const DayDate& from, const DayDate& to,
                                                ExportSink sink);

// The whole CSV text through sink, the records read in the layout of
// device_type's kind (the header alone for a kind without one); false when
// the sink failed.
bool csv_export(const LogDataRecords& records, std::uint8_t device_type, const DayDate& from,
                const DayDate& to, bool soho, const ExportSink& sink);
std::string csv_export_text(const LogDataRecords& records, std::uint8_t device_type,
                            const DayDate& from, const DayDate& to, bool soho);

// Element text: & < > as entities. Bytes that XML 1.0 cannot carry (control
// characters other than tab, CR, LF, and bytes that are not UTF-8) become
// '?', so that a damaged drive text never makes the document unreadable.
std::string xml_escape(std::string_view text);

// One "  <Record>" ... "  </Record>" element of a log record (no final LF).
std::string xml_record_element(const DuplicatorLogRecord& record);
std::string xml_record_element(const ClearLogRecord& record);

// One drive of a job report: the 1-based port number and the drive texts,
// each cut at its width (50, 10, 24) and trimmed.
std::string xml_drive_element(int port_no, std::string_view model, std::string_view version,
                              std::string_view serial);

// The document frame around the elements.
std::string xml_document_begin();  // declaration and <TEST_REPORT>, LF
std::string xml_document_end();    // </TEST_REPORT>, LF

bool xml_export(const LogDataRecords& records, std::uint8_t device_type, const DayDate& from,
                const DayDate& to, const ExportSink& sink);
std::string xml_export_text(const LogDataRecords& records, std::uint8_t device_type,
                            const DayDate& from, const DayDate& to);

// The number of records whose start date lies in [from, to], in the layout
// of device_type's kind (0 for a kind without one).
std::size_t records_in_range(const LogDataRecords& records, std::uint8_t device_type,
                             const DayDate& from, const DayDate& to);

}  // namespace kt42r
