// Dates of the job log records and the arithmetic the reports do on them.
//
// A record date is 6 bytes: year minus 2000, month, day, hour, minute,
// second. Reports add a job's duration to its start with the calendar rules
// below, which are the machine's own (the leap year is decided once, from
// the starting year), so that an end time reads the same as on the machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kt42r {

using RecordDate = std::array<std::uint8_t, 6>;

// Reads the 6 date bytes at p.
inline RecordDate record_date_at(const std::uint8_t* p)
{
    return {p[0], p[1], p[2], p[3], p[4], p[5]};
}

// The date plus a number of seconds: time of day modulo 24 hours, then one
// day step per whole day with month and year roll-over. A month byte outside
// 1..12 is taken as a 31-day month, so no table is read out of range.
RecordDate date_add_seconds(const RecordDate& date, std::uint32_t seconds);

// The end of a job that started at start and took elapsed_ms: the start plus
// the milliseconds in whole seconds, rounded up.
RecordDate get_end_DateTime_from_difference(const RecordDate& start, std::uint32_t elapsed_ms);

// A calendar day (year with century, month, day) for the report's date range.
struct DayDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Compares (year, month, day) as a triple: negative, zero or positive.
int compare_days(const DayDate& a, const DayDate& b);

// True when the record's own day (year + 2000) lies in [from, to]; the
// time of day plays no part.
bool date_in_range(const RecordDate& date, const DayDate& from, const DayDate& to);

// A real calendar day from 2000 to 2255 (the years a record can hold).
bool valid_day(int year, int month, int day);

// A day written "YYYY-MM-DD" (the report and search tools' options);
// nothing for any other text or a day that does not exist.
std::optional<DayDate> parse_day(const std::string& text);

}  // namespace kt42r
