/*
 * Supplies the core's time through Clock. SystemClock reads a steady millisecond tick and the C
 * library's local calendar time. ManualClock derives its calendar time from a stored zone-free
 * second count plus the whole seconds its tick has moved since that count was set. The free
 * functions convert civil dates to and from seconds since 1970-01-01 without a time zone, and
 * format a LocalTime as asctime or ISO 8601 text.
 */
#include "util/clock.h"

#include "util/text.h"

#include <chrono>
#include <cstdio>

namespace kt42r {

std::uint32_t SystemClock::tick_ms()
{
    using namespace std::chrono;
    // Only the low 32 bits survive the cast, so the tick wraps about every 49.7 days; steady_clock
    // does not jump when the wall clock is changed.
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

namespace {

// tm_year counts from 1900 and tm_mon from 0; weekday (0 = Sunday) and yearday (0-based) carry
// over unchanged.
LocalTime from_tm(const std::tm& tm)
{
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.weekday = tm.tm_wday;
    t.yearday = tm.tm_yday;
    return t;
}

}  // namespace

LocalTime SystemClock::local_time()
{
    // The core runs on one thread, so the standard call is enough; its
    // result is copied at once.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (const std::tm* local = std::localtime(&now))
        tm = *local;
    return from_tm(tm);
}

int SystemClock::utc_offset_minutes()
{
    // The same instant read as local and as UTC calendar time; their
    // difference is the offset in force now (summer time included).
    std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    if (const std::tm* l = std::localtime(&now))
        local = *l;
    if (const std::tm* u = std::gmtime(&now))
        utc = *u;
    // Both readings go through the same zone-free conversion, so local 13:30 and UTC 12:00 on one
    // day give 5400 s, which is +90 minutes.
    return static_cast<int>((seconds_from_civil(from_tm(local)) - seconds_from_civil(from_tm(utc))) / 60);
}

Clock& system_clock()
{
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(std::uint32_t start_ms) : ms_(start_ms), base_ms_(start_ms)
{
    set_local_time(2024, 1, 1, 12, 0, 0);
}

void ManualClock::set_local_time(int year, int month, int day, int hour, int minute, int second)
{
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    base_seconds_ = seconds_from_civil(t);
    // Rebasing on the current tick makes local_time count seconds from this moment on.
    base_ms_ = ms_;
}

LocalTime ManualClock::local_time()
{
    // Unsigned subtraction stays right across a wrap; base 1000 and tick 3500 give 2500 ms, which
    // adds 2 whole seconds.
    std::uint32_t elapsed = ms_ - base_ms_;
    return civil_from_seconds(base_seconds_ + elapsed / 1000);
}

// Howard Hinnant's civil calendar algorithms (proleptic Gregorian).
std::int64_t days_from_civil(int year, int month, int day)
{
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = (month + 9) % 12;
    std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, and 4 * 146097 + 135080
    // - 719468 = 0. January and February count as the end of the previous year.
    return era * 146097 + doe - 719468;
}

LocalTime civil_from_seconds(std::int64_t seconds)
{
    // Floor division: -1 gives days -1 and rest 86399, which is 23:59:59 on 1969-12-31.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    std::int64_t rest = seconds - days * 86400;
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    LocalTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    // days % 7 can be -6, so adding 11 keeps the sum positive; day -1 gives 3, a Wednesday.
    t.weekday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    t.yearday = static_cast<int>(days - days_from_civil(t.year, 1, 1));
    return t;
}

std::int64_t seconds_from_civil(const LocalTime& t)
{
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
           t.second;
}

std::string asctime_text(const LocalTime& t)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Out-of-range fields fall back rather than index past the tables: weekday -1 becomes 6, and a
    // month outside 1..12 prints as Jan.
    int wd = (t.weekday % 7 + 7) % 7;
    int mo = (t.month >= 1 && t.month <= 12) ? t.month - 1 : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[wd], months[mo], t.day,
                  t.hour, t.minute, t.second, t.year);
    return buf;
}

std::string iso8601_with_offset(const LocalTime& t, int utc_offset_minutes)
{
    // The sign is printed apart from the magnitude, so -330 becomes -05:30; an offset of 0 prints
    // as +00:00.
    const int a = utc_offset_minutes < 0 ? -utc_offset_minutes : utc_offset_minutes;
    return strprintf("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, utc_offset_minutes < 0 ? '-' : '+', a / 60, a % 60);
}

}  // namespace kt42r
