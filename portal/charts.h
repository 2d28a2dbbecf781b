// The charts page: drives per day by result, for the whole fleet, for
// each station and for each customer the stations' intake names, drawn by
// the server as SVG inside the page (no script),
// each with a title and a description for screen readers and a table of
// the same numbers beside it. Pass and fail mean what the drive search's
// result filter means. Made without a server; ChartReader asks central.
#pragma once

#include "central/pg_connection.h"
#include "portal/drive_query.h"
#include "portal/html.h"

#include <cstdint>
#include <functional>
#include <optional>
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
    // A customer account's customers (their keys): only their drives are
    // counted, and only the customers' charts are drawn. None: everything.
    std::optional<std::vector<std::string>> scope = std::nullopt;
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
    std::string name;  // the station or the customer; "" for the whole fleet
    std::vector<DayCount> days;
    bool customer = false;  // a customer's drives, else a station's
};

// Columns station, day, passed, failed; dated records of the range only.
SqlQuery drives_per_day_query(const ChartRequest& request);
// Columns customer, day, passed, failed: the records whose serial the
// intake binds to a customer, each counted once for every customer it is
// bound to (a serial bound at two stations to one customer once).
SqlQuery customer_drives_per_day_query(const ChartRequest& request);

class ChartReader {
public:
    explicit ChartReader(central::PgConnection& db) : db_(db) {}
    // The fleet's series first, then one per station that has records in
    // the range, by name, then one per customer with drives in the range,
    // by name; with a scope, only its customers'.
    bool read(const ChartRequest& request, std::vector<ChartSeries>& out);

private:
    bool read_series(const SqlQuery& q, const ChartRequest& request, bool customers,
                     std::vector<ChartSeries>& out);

    central::PgConnection& db_;
};

// One chart as an SVG element; id makes its title and description ids.
std::string drives_per_day_svg(const std::string& id, const ChartSeries& series);

struct ChartsView {
    ChartRequest request;
    std::string error;
    bool customer = false;  // a customer account: its customers' charts only
    std::vector<ChartSeries> series;
};
std::string charts_page(const PageFrame& frame, const ChartsView& view);

}  // namespace kt42r::portal
