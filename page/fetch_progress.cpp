/*
 * Turns a machine's repeated counts of records still to fetch into FetchProgress snapshots for its
 * page and log. update starts a fetch at the first nonzero count, grows the total when new records
 * appear, and decides when a progress line is due. current() derives done, elapsed and time left.
 * Callers feed update each new count with a millisecond clock and read progress() when it returns
 * true. sum_fetch_progress merges the machines, and the text functions format the result.
 */
#include "page/fetch_progress.h"

#include <algorithm>

#include "util/text.h"

namespace kt42r {

namespace {

bool due(std::uint32_t now, std::uint32_t at)
{
    // The signed difference stays right across the 32-bit clock's wrap: with now 5 and at
    // 0xFFFFFFF0 the difference is 21, so the time is due.
    return static_cast<std::int32_t>(now - at) >= 0;
}

// What the page shows of a fetch; the time taken is not among it.
bool same_on_page(const FetchProgress& a, const FetchProgress& b)
{
    return a.shown == b.shown && a.done == b.done && a.total == b.total && a.ms_left == b.ms_left;
}

std::uint64_t whole_seconds(std::uint64_t ms)
{
    // Rounds up, so 1001 ms counts as 2 s; the estimate and its text use the same whole seconds.
    return (ms + 999) / 1000;
}

std::string duration_text(std::uint64_t ms)
{
    const std::uint64_t s = whole_seconds(ms);
    // For example, 125000 ms gives "2 min 05 s" and 8400000 ms gives "2 h 20 min".
    if (s < 60)
        return strprintf("%llu s", static_cast<unsigned long long>(s));
    if (s < 3600)
        return strprintf("%llu min %02llu s", static_cast<unsigned long long>(s / 60),
                         static_cast<unsigned long long>(s % 60));
    return strprintf("%llu h %02llu min", static_cast<unsigned long long>(s / 3600),
                     static_cast<unsigned long long>(s / 60 % 60));
}

}  // namespace

bool LogFetchTracker::update(std::uint64_t left, std::uint32_t now_ms)
{
    if (!active_) {
        if (left == 0)
            return false;
        active_ = true;
        start_ms_ = now_ms;
        total_ = left;
        left_ = left;
    }
    // Records the machine made while its log was fetched join the fetch.
    if (left > left_)
        total_ += left - left_;
    // For example, a fetch starts with 100 left and later sees 90, then 95: total becomes 105 and
    // done becomes 10.
    left_ = left;
    const bool was_shown = shown_.shown;
    // A fetch that never passed the threshold ends quietly and returns false. A shown one ends
    // with finished and report_due set, so its closing line is written.
    if (left == 0) {
        active_ = false;
        FetchProgress end = current(0, now_ms);
        end.shown = false;
        end.finished = was_shown;
        end.report_due = was_shown;
        shown_ = end;
        return was_shown;
    }
    FetchProgress now = current(left, now_ms);
    // The first time a fetch is shown, a line is due at once; after that, one is due every
    // FETCH_REPORT_INTERVAL_MS.
    if (now.shown && (!was_shown || due(now_ms, next_report_ms_))) {
        now.report_due = true;
        next_report_ms_ = now_ms + FETCH_REPORT_INTERVAL_MS;
    }
    const bool changed = now.report_due || ((now.shown || was_shown) && !same_on_page(now, shown_));
    shown_ = now;
    return changed;
}

FetchProgress LogFetchTracker::current(std::uint64_t left, std::uint32_t now_ms) const
{
    FetchProgress p;
    // The total can grow, so a fetch may start being shown part way through.
    p.shown = total_ > FETCH_PROGRESS_MIN_RECORDS;
    p.total = total_;
    p.done = total_ - left;
    p.elapsed_ms = now_ms - start_ms_;
    if (p.done > 0) {
        // Time left scales the time so far by left over done. For example, 30000 ms for 1000 done
        // with 3000 left gives 90000 ms. The cap is the largest whole-second value a uint32 holds.
        const std::uint64_t ms = std::uint64_t{p.elapsed_ms} * left / p.done;
        p.ms_left = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(whole_seconds(ms) * 1000, 0xFFFFFFFFu / 1000 * 1000));
    }
    return p;
}

FetchProgress sum_fetch_progress(std::span<const FetchProgress> machines)
{
    FetchProgress sum;
    // Only shown machines count. ms_left stays empty unless at least one of them has a value.
    for (const FetchProgress& m : machines) {
        if (!m.shown)
            continue;
        sum.shown = true;
        sum.done += m.done;
        sum.total += m.total;
        sum.elapsed_ms = std::max(sum.elapsed_ms, m.elapsed_ms);
        if (m.ms_left)
            sum.ms_left = std::max(sum.ms_left.value_or(0), *m.ms_left);
    }
    return sum;
}

std::string grouped_number(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    // Inserts a comma every three digits from the right: "1234567" becomes "1234,567", then
    // "1,234,567".
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

std::string fetch_progress_text(const FetchProgress& progress)
{
    return "Fetching log: " + grouped_number(progress.done) + " of " +
           grouped_number(progress.total);
}

std::string fetch_time_left_text(const FetchProgress& progress)
{
    return progress.ms_left ? duration_text(*progress.ms_left) + " left" : std::string();
}

std::string fetch_report_line(const FetchProgress& progress)
{
    if (progress.finished)
        return "Fetched log: " + grouped_number(progress.total) + " records in " +
               duration_text(progress.elapsed_ms);
    std::string line = fetch_progress_text(progress);
    if (const std::string left = fetch_time_left_text(progress); !left.empty())
        line += ", " + left;
    return line;
}

}  // namespace kt42r
