// The one source of time for the whole core: a monotonic millisecond tick for
// time-outs and the local calendar time for file names, banners and reports.
// Tests use ManualClock so that 6 s and 10 s time-outs pass in microseconds.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kt42r {

struct LocalTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4; // 0 = Sunday
    int yearday = 0; // 0..365
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; wraps like GetTickCount, so
    // elapsed times are taken by unsigned subtraction.
    virtual std::uint32_t tick_ms() = 0;
    // The local calendar time now.
    virtual LocalTime local_time() = 0;
    // Local time minus UTC now, in minutes (east of Greenwich positive).
    virtual int utc_offset_minutes() { return 0; }
};

// The real clock: steady_clock for ticks, the C library's local time for
// the calendar.
class SystemClock final : public Clock {
public:
    std::uint32_t tick_ms() override;
    LocalTime local_time() override;
    int utc_offset_minutes() override;
};

Clock& system_clock();

// A clock that moves only when told. The calendar time follows the tick:
// it is the start time plus the whole seconds the tick has advanced.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint32_t start_ms = 1000);
    std::uint32_t tick_ms() override { return ms_; }
    LocalTime local_time() override;
    int utc_offset_minutes() override { return utc_offset_minutes_; }

    void set_utc_offset_minutes(int minutes) { utc_offset_minutes_ = minutes; }
    void advance(std::uint32_t ms) { ms_ += ms; }
    void set_tick(std::uint32_t ms) { ms_ = ms; }
    // Sets the calendar time that corresponds to the current tick.
    void set_local_time(int year, int month, int day, int hour, int minute, int second);

private:
    std::uint32_t ms_;
    std::uint32_t base_ms_;
    std::int64_t base_seconds_ = 0;  // seconds since 1970-01-01 00:00:00, zone-free
    int utc_offset_minutes_ = 0;
};

// Calendar arithmetic without the C library's time zone: days since
// 1970-01-01 for a civil date and back.
std::int64_t days_from_civil(int year, int month, int day);
LocalTime civil_from_seconds(std::int64_t seconds);
std::int64_t seconds_from_civil(const LocalTime& t);

// The C library's asctime layout: "Wed Jun 30 21:49:08 1993\n" (25 bytes).
std::string asctime_text(const LocalTime& t);

// "2024-03-08T09:05:07+01:00" for a local time and its offset.
std::string iso8601_with_offset(const LocalTime& t, int utc_offset_minutes);

}  // namespace kt42r
