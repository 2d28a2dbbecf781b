// Progress of fetching a machine's log, for the operator. A machine that
// has been away for long may hold thousands of records the monitor has not
// stored; fetching them takes minutes. LogFetchTracker follows one
// machine's fetch from the number of records still on the machine and says
// what its page shows: how many of how many are in, and the time left at
// the pace measured so far. Only a fetch of more than a screenful of
// records is shown; a few new records after a job just appear in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kt42r {

// More records than this to fetch: the page shows the fetch's progress
// (about the lines the record list shows at its usual height).
inline constexpr std::uint32_t FETCH_PROGRESS_MIN_RECORDS = 40;
// While a fetch is shown, a progress line for the log is due this often.
inline constexpr std::uint32_t FETCH_REPORT_INTERVAL_MS = 10000;

struct FetchProgress {
    bool shown = false;        // a long fetch is under way
    bool finished = false;     // a shown fetch has just ended (shown is false then)
    bool report_due = false;   // a progress line for the log is due now
    std::uint64_t done = 0;    // records stored since the fetch began
    std::uint64_t total = 0;   // done plus the records still on the machine
    std::uint32_t elapsed_ms = 0;
    // At the measured pace, rounded up to whole seconds; none before the
    // first record is in.
    std::optional<std::uint32_t> ms_left;

    friend bool operator==(const FetchProgress&, const FetchProgress&) = default;
};

class LogFetchTracker {
public:
    // left: records on the machine not yet stored, as of now_ms. True when
    // what the page shows has changed (or a line is due): progress() then
    // holds the news.
    bool update(std::uint64_t left, std::uint32_t now_ms);
    // The machine has gone: its fetch ends without a word.
    void reset() { *this = LogFetchTracker{}; }
    const FetchProgress& progress() const { return shown_; }

private:
    FetchProgress current(std::uint64_t left, std::uint32_t now_ms) const;

    bool active_ = false;
    std::uint32_t start_ms_ = 0;
    std::uint32_t next_report_ms_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t left_ = 0;
    FetchProgress shown_;
};

// The fetches of all machines as one: records summed, the time left of
// the slowest.
FetchProgress sum_fetch_progress(std::span<const FetchProgress> machines);

// "Fetching log: 1,234 of 20,000".
std::string fetch_progress_text(const FetchProgress& progress);
// "2 min 05 s left", or empty before the pace is known.
std::string fetch_time_left_text(const FetchProgress& progress);
// The line of a log: while fetching, the progress text and the time left;
// at the end, "Fetched log: 20,000 records in 2 min 20 s".
std::string fetch_report_line(const FetchProgress& progress);
// 20000 as "20,000".
std::string grouped_number(std::uint64_t value);

}  // namespace kt42r
