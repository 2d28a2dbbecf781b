// What the drive search asks of central's records table, decided without a
// database: the form's fields read and checked, the one parameterised
// statement they make (every value a parameter, every condition one an
// index of central's schema serves), and the text of a certificate's QR
// code read back into the key of its record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r::portal {

// A decimal number of 32 bits and nothing else (no sign, no blanks).
bool parse_u32(std::string_view text, std::uint32_t& value);

enum class ResultFilter { Any, Pass, Fail };

// The search form. serial and model match from their start; station and
// machine match whole; from and to ("YYYY-MM-DD") take whole days.
struct DriveFilter {
    std::string serial, model, station, machine;
    std::string from, to;
    ResultFilter result = ResultFilter::Any;

    // True when nothing narrows the search: then nothing is searched.
    bool empty() const;
};

// Reads the form through field (a missing field reads ""). False with a
// message an operator can act on for a value out of range.
bool parse_drive_filter(const std::function<std::string(const char*)>& field, DriveFilter& out,
                        std::string& error);

// The most rows one search shows.
inline constexpr int SEARCH_LIMIT = 200;

struct SqlQuery {
    std::string sql;
    std::vector<std::string> params;
};

// Columns: machine_id, generation, record_no, station, received_at (text,
// whole seconds), the record's 256 bytes in hex, the machine's kind (""
// when unknown); newest start first.
SqlQuery drive_search_query(const DriveFilter& filter, int limit = SEARCH_LIMIT);
// The same columns of one record (record_no as stored).
SqlQuery drive_record_query(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no);

// A LIKE pattern matching text at the start, its wildcards escaped.
std::string like_prefix(std::string_view text);

// The record a certificate names.
struct QrRecordRef {
    std::string machine_id;
    std::uint32_t generation = 1;
    std::uint32_t record_no = 0;  // as stored (the certificate prints it plus 1)
    std::string sha256;           // 64 lower-case hex digits
};

// The QR text as the certificates write it (reports/certificate.h), lines
// ending in LF or CR LF, surrounding blanks ignored. False with a message
// when it is not such a text.
bool parse_certificate_qr(std::string_view text, QrRecordRef& key, std::string& error);

}  // namespace kt42r::portal
