/*
 * Date arithmetic and day-range checks for 6-byte log record dates. date_add_seconds walks the
 * calendar one day at a time, and get_end_DateTime_from_difference uses it to get a job's end
 * time. compare_days, date_in_range, valid_day and parse_day let a report take a YYYY-MM-DD range
 * and test each record's day against it.
 */
#include "model/report_date.h"

#include <cstdio>

namespace kt42r {

RecordDate date_add_seconds(const RecordDate& date, std::uint32_t seconds)
{
    static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    RecordDate out = date;
    // The time of day and the added seconds as one count. For example, 23:59:30 plus 45 s gives
    // 86415: the time becomes 00:00:15, with one day step.
    std::uint64_t t = std::uint64_t{date[3]} * 3600 + std::uint64_t{date[4]} * 60 + date[5] + seconds;
    out[3] = static_cast<std::uint8_t>((t / 3600) % 24);
    out[4] = static_cast<std::uint8_t>((t / 60) % 60);
    out[5] = static_cast<std::uint8_t>(t % 60);

    const bool leap = date[0] % 4 == 0;
    for (std::uint64_t days = t / 86400; days > 0; --days) {
        int month = out[1];
        int length = (month >= 1 && month <= 12) ? month_days[month - 1] : 31;
        if (month == 2 && leap)
            length = 29;
        out[2] = static_cast<std::uint8_t>(out[2] + 1);
        if (out[2] > length) {
            out[2] = 1;
            out[1] = static_cast<std::uint8_t>(out[1] + 1);
            if (out[1] > 12) {
                out[1] = 1;
                out[0] = static_cast<std::uint8_t>(out[0] + 1);
            }
        }
    }
    return out;
}

RecordDate get_end_DateTime_from_difference(const RecordDate& start, std::uint32_t elapsed_ms)
{
    // Rounds up: 1 ms gives 1 s, 1500 ms gives 2 s, 2000 ms gives 2 s.
    std::uint32_t seconds = elapsed_ms / 1000 + (elapsed_ms % 1000 != 0 ? 1 : 0);
    return date_add_seconds(start, seconds);
}

int compare_days(const DayDate& a, const DayDate& b)
{
    if (a.year != b.year)
        return a.year < b.year ? -1 : 1;
    if (a.month != b.month)
        return a.month < b.month ? -1 : 1;
    if (a.day != b.day)
        return a.day < b.day ? -1 : 1;
    return 0;
}

bool date_in_range(const RecordDate& date, const DayDate& from, const DayDate& to)
{
    DayDate d{date[0] + 2000, date[1], date[2]};
    return compare_days(from, d) <= 0 && compare_days(d, to) <= 0;
}

bool valid_day(int y, int m, int d)
{
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 2000 || y > 2255 || m < 1 || m > 12 || d < 1 || d > days[m - 1])
        return false;
    // The table lets February run to 29 days. Here the 29th stands only in a Gregorian leap year,
    // so 2100-02-29 is refused and 2000-02-29 is kept.
    return m != 2 || d < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
}

std::optional<DayDate> parse_day(const std::string& text)
{
    DayDate d;
    char tail = 0;
    // Needs exactly 10 characters and exactly three conversions. Any character after the day would
    // go into tail and make sscanf return 4.
    if (text.size() != 10 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &d.year, &d.month, &d.day, &tail) != 3 ||
        !valid_day(d.year, d.month, d.day))
        return std::nullopt;
    return d;
}

}  // namespace kt42r
