// The charts page: drives per day by result, for the whole fleet and for
// each station, drawn by the server as SVG inside the page (no script),
// each with a title and a description for screen readers and a table of
// the same numbers beside it. Pass and fail mean what the drive search's
// result filter means. Made without a server; ChartReader asks central.
#pragma once

#include "central/pg_connection.h"
#include "portal/drive_query.h"
#include "portal/html.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt42r::portal {

// The longest range one page draws.
inline constexpr int CHART_DAYS_MAX = 366;
// Days shown when the form names none: the last 30 up to today.
inline constexpr int CHART_DAYS_DEFAULT = 30;

struct ChartRequest {
    std::string from, to;  // "YYYY-MM-DD", both days drawn
    std::string station;   // "" for every station
};

// Reads the form (from, to, station); today ("YYYY-MM-DD") fills what is
// left out. False with a message for a bad date or range.
bool parse_chart_request(const std::function<std::string(const char*)>& field, const std::string& today,
                         ChartRequest& out, std::string& error);

// Today's date in UTC as "YYYY-MM-DD".
std::string utc_today();

// Every day from..to as "YYYY-MM-DD" (both valid, from <= to).
std::vector<std::string> days_between(const std::string& from, const std::string& to);

struct DayCount {
    std::string day;
    std::uint64_t passed = 0, failed = 0;
};

// One chart: a day for every day of the range, zeros included.
struct ChartSeries {
    std::string name;  // the station; "" for the whole fleet
    std::vector<DayCount> days;
};

// Columns station, day, passed, failed; dated records of the range only.
SqlQuery drives_per_day_query(const ChartRequest& request);

class ChartReader {
public:
    explicit ChartReader(central::PgConnection& db) : db_(db) {}
    // The fleet's series first, then one per station that has records in
    // the range, by name.
    bool read(const ChartRequest& request, std::vector<ChartSeries>& out);

private:
    central::PgConnection& db_;
};

// One chart as an SVG element; id makes its title and description ids.
std::string drives_per_day_svg(const std::string& id, const ChartSeries& series);

struct ChartsView {
    ChartRequest request;
    std::string error;
    bool customer = false;  // sees no drives until intake records customers
    std::vector<ChartSeries> series;
};
std::string charts_page(const PageFrame& frame, const ChartsView& view);

}  // namespace kt42r::portal
