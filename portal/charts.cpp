/*
 * Draws the drives-per-day charts as SVG inside the page and reads their counts from central.
 * parse_chart_request fills a ChartRequest from the form, and drives_per_day_query turns it into
 * SQL grouped by station and day. ChartReader::read folds the rows into a zero-filled first series
 * and, when no station is asked for, one series per station. charts_page draws each series with
 * drives_per_day_svg, whose axis comes from value_axis, beside a table of the same numbers. The
 * day list of a read comes from days_between, so all its series share the same days in the same
 * order.
 */
#include "portal/charts.h"

#include "central/record_row.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

namespace kt42r::portal {

namespace {

using std::chrono::sys_days;

// The drawing: a plot area inside margins for the axes' labels.
constexpr double WIDTH = 720, HEIGHT = 260, LEFT = 52, RIGHT = 12, TOP = 28, BOTTOM = 40;
constexpr const char* PASS_COLOUR = "#1a6e31";  // 6.3:1 on white
constexpr const char* FAIL_COLOUR = "#b3261e";  // 6.0:1 on white

// Reads the year, month and day from fixed positions, so the text must already have passed
// parse_day; std::stoi throws on a part with no digits.
sys_days day_value(const std::string& text)
{
    const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)), d = std::stoi(text.substr(8, 2));
    return sys_days{std::chrono::year{y} / m / d};
}

std::string day_text(sys_days day)
{
    const std::chrono::year_month_day ymd{day};
    return strprintf("%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// Writes a coordinate with one decimal and drops a trailing ".0": 52 gives "52", while 12.5 stays
// "12.5".
std::string number(double v)
{
    std::string s = strprintf("%.1f", v);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// The top of the value axis and its step: 1, 2 or 5 times a power of ten,
// about four steps up to the largest bar.
std::pair<std::uint64_t, std::uint64_t> value_axis(std::uint64_t largest)
{
    std::uint64_t step = 1;
    // Tries 1, 2 and 5 times each power of ten and takes the first whose four steps reach the
    // largest bar. For 37 the candidates 1, 2 and 5 reach only 4, 8 and 20, so the step is 10 (40
    // ≥ 37).
    for (std::uint64_t power = 1;; power *= 10) {
        const std::uint64_t candidates[] = {power, 2 * power, 5 * power};
        const auto fit = std::find_if(std::begin(candidates), std::end(candidates),
                                      [&](std::uint64_t c) { return c * 4 >= largest; });
        if (fit != std::end(candidates)) {
            step = *fit;
            break;
        }
    }
    // Rounds the largest up to a whole step, so 37 becomes 40. With largest 0 the max keeps the
    // top at one step, so axes and bars never divide by a zero top.
    return {std::max<std::uint64_t>(1, (largest + step - 1) / step) * step, step};
}

std::string chart_title(const ChartSeries& s)
{
    const std::string who = s.name.empty() ? "every station" : "station " + s.name;
    const std::string range = s.days.empty() ? "" : ", " + s.days.front().day + " to " + s.days.back().day;
    return "Drives per day by result, " + who + range;
}

std::string chart_description(const ChartSeries& s)
{
    std::uint64_t passed = 0, failed = 0;
    // The strict > keeps the earliest of several days that share the largest total.
    const DayCount* most = nullptr;
    for (const DayCount& d : s.days) {
        passed += d.passed;
        failed += d.failed;
        if (!most || d.passed + d.failed > most->passed + most->failed)
            most = &d;
    }
    std::string text = "Stacked bars, one per day: " + std::to_string(passed) + " drives passed and " +
                       std::to_string(failed) + " failed in " + std::to_string(s.days.size()) + " days.";
    if (most && most->passed + most->failed > 0)
        text += " The most in one day: " + std::to_string(most->passed + most->failed) + " on " + most->day + ".";
    return text;
}

std::string axes(std::uint64_t top, std::uint64_t step)
{
    // plot_h is 192 (260 less the 28 and 40 margins). Value 0 sits at y 220 and the top at y 28,
    // so with top 40 and step 10 the lines fall at 220, 172, 124, 76 and 28.
    const double plot_h = HEIGHT - TOP - BOTTOM;
    // Gridlines, labels and legend are hidden from screen readers, which read the svg's title and
    // description instead.
    std::string out = "<g aria-hidden=\"true\" font-size=\"12\" fill=\"#222\">";
    for (std::uint64_t v = 0; v <= top; v += step) {
        const std::string y = number(TOP + plot_h - static_cast<double>(v) * plot_h / static_cast<double>(top));
        out += "<line x1=\"" + number(LEFT) + "\" x2=\"" + number(WIDTH - RIGHT) + "\" y1=\"" + y + "\" y2=\"" + y +
               "\" stroke=\"#bbb\"/><text x=\"" + number(LEFT - 6) + "\" y=\"" + y +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + std::to_string(v) + "</text>";
    }
    out += "<rect x=\"" + number(WIDTH - 170) + "\" y=\"6\" width=\"12\" height=\"12\" fill=\"" + PASS_COLOUR +
           "\"/><text x=\"" + number(WIDTH - 154) + "\" y=\"16\">passed</text>";
    out += "<rect x=\"" + number(WIDTH - 90) + "\" y=\"6\" width=\"12\" height=\"12\" fill=\"" + FAIL_COLOUR +
           "\"/><text x=\"" + number(WIDTH - 74) + "\" y=\"16\">failed</text>";
    return out + "</g>";
}

// One bar piece, with its count as data and as a tooltip.
std::string bar(const char* kind, const char* colour, const std::string& day, std::uint64_t count, double x,
                double w, double y, double h)
{
    // The tooltip's word is the class plus "ed", so "pass" and "fail" read "passed" and "failed";
    // any other kind would need its own word.
    return std::string("<rect class=\"") + kind + "\" data-day=\"" + day + "\" data-count=\"" +
           std::to_string(count) + "\" x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
           "\" height=\"" + number(h) + "\" fill=\"" + colour + "\"><title>" + day + ": " + std::to_string(count) +
           " " + kind + "ed</title></rect>";
}

std::string bars(const std::vector<DayCount>& days, std::uint64_t top)
{
    // plot_w is 656, split into equal slots, so 30 days give slots of about 21.9. Both divisions
    // need at least one day and a top above zero: drives_per_day_svg skips bars when there are no
    // days, and value_axis never returns 0.
    const double plot_w = WIDTH - LEFT - RIGHT, plot_h = HEIGHT - TOP - BOTTOM;
    const double slot = plot_w / static_cast<double>(days.size()), scale = plot_h / static_cast<double>(top);
    // Gives at most eight day labels. Thirty days give label_every 4, with labels on days 0, 4, …,
    // 28, and eight days or fewer label every day.
    const std::size_t label_every = (days.size() + 7) / 8;
    std::string out;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const DayCount& d = days[i];
        const double x = LEFT + static_cast<double>(i) * slot, base = TOP + plot_h;
        const double pass_h = static_cast<double>(d.passed) * scale, fail_h = static_cast<double>(d.failed) * scale;
        if (d.passed)
            out += bar("pass", PASS_COLOUR, d.day, d.passed, x + slot * 0.1, slot * 0.8, base - pass_h, pass_h);
        if (d.failed)
            out += bar("fail", FAIL_COLOUR, d.day, d.failed, x + slot * 0.1, slot * 0.8, base - pass_h - fail_h, fail_h);
        // Labels show only "MM-DD", the text after the year.
        if (i % label_every == 0)
            out += "<text aria-hidden=\"true\" font-size=\"12\" fill=\"#222\" text-anchor=\"middle\" x=\"" +
                   number(x + slot / 2) + "\" y=\"" + number(base + 16) + "\">" + d.day.substr(5) + "</text>";
    }
    return out;
}

std::string counts_table(const ChartSeries& s)
{
    std::string out = "<details><summary>The numbers as a table</summary><table><caption>" +
                      html_escape(chart_title(s)) +
                      "</caption><thead><tr><th scope=\"col\">Day</th><th scope=\"col\">Passed</th>"
                      "<th scope=\"col\">Failed</th></tr></thead><tbody>";
    for (const DayCount& d : s.days)
        out += "<tr><th scope=\"row\">" + d.day + "</th><td>" + std::to_string(d.passed) + "</td><td>" +
               std::to_string(d.failed) + "</td></tr>";
    return out + "</tbody></table></details>";
}

std::string chart_form(const ChartRequest& r)
{
    return "<form method=\"get\" action=\"/charts\" class=\"search\"><fieldset><legend>Days and station</legend>"
           "<div class=\"grid\">" +
           text_input("from", "From", r.from, "date") + text_input("to", "Until", r.to, "date") +
           text_input("station", "Station (empty: every station)", r.station) +
           "</div><button type=\"submit\">Show</button></fieldset></form>";
}

bool parse_count(const std::string& text, std::uint64_t& v)
{
    return std::from_chars(text.data(), text.data() + text.size(), v).ptr == text.data() + text.size();
}

}  // namespace

bool parse_chart_request(const std::function<std::string(const char*)>& field, const std::string& today,
                         ChartRequest& out, std::string& error)
{
    out.station = field("station").substr(0, 200);
    // An empty until means today. Until is checked before from is derived from it, since day_value
    // needs a valid day.
    out.to = field("to").empty() ? today : field("to");
    if (!parse_day(out.to, error, "until"))
        return false;
    // An empty from means CHART_DAYS_DEFAULT days ending on until, both counted, so from is until
    // less 29 days.
    out.from = field("from").empty() ? day_text(day_value(out.to) - std::chrono::days{CHART_DAYS_DEFAULT - 1})
                                     : field("from");
    if (!parse_day(out.from, error, "from"))
        return false;
    // span is the day count less one, so from equal to until gives 0, which is one day. A span of
    // 366 or more is rejected, so at most 366 days are drawn.
    const auto span = (day_value(out.to) - day_value(out.from)).count();
    if (span < 0 || span >= CHART_DAYS_MAX) {
        error = "From is a day before until, at most " + std::to_string(CHART_DAYS_MAX) + " days apart.";
        return false;
    }
    return true;
}

std::string utc_today()
{
    // system_clock counts from the Unix epoch, so flooring to whole days gives the UTC date.
    return day_text(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
}

std::vector<std::string> days_between(const std::string& from, const std::string& to)
{
    std::vector<std::string> out;
    for (sys_days d = day_value(from), last = day_value(to); d <= last; d += std::chrono::days{1})
        out.push_back(day_text(d));
    return out;
}

SqlQuery drives_per_day_query(const ChartRequest& r)
{
    // The + 1 on $2 takes in the whole until day. Passed and failed are two filtered counts of one
    // group.
    SqlQuery q{"SELECT station, started_at::date::text, count(*) FILTER (WHERE " +
                   central::result_passes_sql("result") + "), count(*) FILTER (WHERE " +
                   central::result_passes_sql("result", false) + ") FROM records "
               "WHERE started_at >= $1::date AND started_at < $2::date + 1",
               {r.from, r.to}};
    if (!r.station.empty()) {
        q.sql += " AND station = $3";
        q.params.push_back(r.station);
    }
    // Rows come sorted by station, then day. ChartReader::read relies on the station order to
    // start a new series each time the name changes.
    q.sql += " GROUP BY 1, 2 ORDER BY 1, 2";
    return q;
}

bool ChartReader::read(const ChartRequest& request, std::vector<ChartSeries>& out)
{
    const SqlQuery q = drives_per_day_query(request);
    central::PgRows rows;
    if (!db_.query(q.sql, q.params, rows))
        return false;
    // Maps each day's text to its slot, so a row's day lands in the same position in every series.
    const std::vector<std::string> days = days_between(request.from, request.to);
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < days.size(); ++i)
        index[days[i]] = i;
    auto empty_series = [&](const std::string& name) {
        ChartSeries s{name, {}};
        for (const std::string& d : days)
            s.days.push_back({d, 0, 0});
        return s;
    };
    // out[0] is named after request.station: the fleet when that is empty, otherwise the one
    // station asked for.
    out.assign(1, empty_series(request.station));
    for (const auto& row : rows.rows) {
        std::uint64_t passed = 0, failed = 0;
        // A row without four columns looks up "", which is no day, so it is skipped. Rows of days
        // outside the range and rows whose counts do not parse are skipped too.
        const auto at = index.find(row.size() == 4 ? row[1] : "");
        if (at == index.end() || !parse_count(row[2], passed) || !parse_count(row[3], failed))
            continue;
        // Because rows arrive ordered by station, comparing with the last series starts each
        // station's series once. A station named "" matches the fleet's empty name and is counted
        // in the fleet only.
        if (request.station.empty() && out.back().name != row[0])
            out.push_back(empty_series(row[0]));
        out[0].days[at->second].passed += passed;
        out[0].days[at->second].failed += failed;
        if (out.size() > 1) {
            out.back().days[at->second].passed += passed;
            out.back().days[at->second].failed += failed;
        }
    }
    return true;
}

std::string drives_per_day_svg(const std::string& id, const ChartSeries& s)
{
    std::uint64_t largest = 0;
    for (const DayCount& d : s.days)
        largest = std::max(largest, d.passed + d.failed);
    const auto [top, step] = value_axis(largest);
    // The svg is labelled by its own title and desc through ids made from id, so every chart on a
    // page needs a distinct id.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + number(WIDTH) + " " +
           number(HEIGHT) + "\" role=\"img\" aria-labelledby=\"" + id + "-title " + id + "-desc\"><title id=\"" + id +
           "-title\">" + html_escape(chart_title(s)) + "</title><desc id=\"" + id + "-desc\">" +
           html_escape(chart_description(s)) + "</desc>" + axes(top, step) + (s.days.empty() ? "" : bars(s.days, top)) +
           "</svg>";
}

std::string charts_page(const PageFrame& frame, const ChartsView& v)
{
    std::string body = error_box(v.error);
    if (v.customer)
        body += "<p class=\"note\">A customer account sees charts of its own customers' drives once the stations "
                "record customers and lots. Until then it sees none.</p>";
    body += chart_form(v.request);
    for (std::size_t i = 0; i < v.series.size(); ++i) {
        const ChartSeries& s = v.series[i];
        // Only a first series with an empty name is captioned as the fleet. The ids chart0,
        // chart1, … keep each svg's title and desc ids apart.
        body += "<figure class=\"chart\"><figcaption>" + html_escape(i == 0 && s.name.empty() ? "Every station"
                                                                                                : "Station " + s.name) +
                "</figcaption>" + drives_per_day_svg("chart" + std::to_string(i), s) + counts_table(s) + "</figure>";
    }
    return html_page(frame, body);
}

}  // namespace kt42r::portal
