// The charts page: its form and days without a database, and its bars
// read back out of the SVG against count queries over central's records.
#include "portal/charts.h"
#include "tests/portal/portal_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace kt42r::portal {
namespace {

using Form = std::map<std::string, std::string>;

bool parsed(const Form& form, ChartRequest& r, std::string& error)
{
    return parse_chart_request(
        [&](const char* name) {
            const auto it = form.find(name);
            return it == form.end() ? std::string() : it->second;
        },
        "2024-03-10", r, error);
}

TEST(ChartRequestForm, DaysReadAndChecked)
{
    ChartRequest r;
    std::string error;
    ASSERT_TRUE(parsed({}, r, error)) << error;
    EXPECT_EQ(r.from, "2024-02-10");  // 30 days up to today, over a leap day
    EXPECT_EQ(r.to, "2024-03-10");
    EXPECT_EQ(days_between(r.from, r.to).size(), 30u);
    ASSERT_TRUE(parsed({{"from", "2023-12-31"}, {"to", "2024-01-01"}, {"station", "bench 1"}}, r, error));
    EXPECT_EQ(days_between(r.from, r.to), (std::vector<std::string>{"2023-12-31", "2024-01-01"}));
    EXPECT_EQ(r.station, "bench 1");
    ASSERT_TRUE(parsed({{"from", "2024-01-01"}, {"to", "2024-12-31"}}, r, error)) << "366 days";

    const Form refused[] = {
        {{"from", "2024-03-11"}},                    // after until
        {{"from", "2023-01-01"}, {"to", "2024-01-02"}},  // 367 days
        {{"to", "2024-02-30"}},
        {{"from", "yesterday"}},
    };
    for (const Form& form : refused) {
        EXPECT_FALSE(parsed(form, r, error)) << form.begin()->second;
        EXPECT_FALSE(error.empty());
    }
}

// Each bar of a chart: (day, "pass" or "fail") -> its count.
std::map<std::pair<std::string, std::string>, std::uint64_t> bars_of(const std::string& svg)
{
    std::map<std::pair<std::string, std::string>, std::uint64_t> out;
    static const std::regex rect(R"re(<rect class="(pass|fail)" data-day="([0-9-]{10})" data-count="([0-9]+)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(out.emplace(std::pair{(*it)[2].str(), (*it)[1].str()}, std::stoull((*it)[3].str())).second);
    return out;
}

class PortalCharts : public test::CentralDbTest {
protected:
    void SetUp() override
    {
        CentralDbTest::SetUp();
        if (IsSkipped())
            return;
        store("bench 1", "QD01", 0, 30);
        store("bench 2", "QD02", 40, 12);
    }

    std::uint64_t count(const std::string& day, const std::string& kind, const std::string& station)
    {
        central::PgRows rows;
        EXPECT_TRUE(db_.query("SELECT count(*) FROM records WHERE started_at::date = $1::date AND (result = 0) = $2 "
                              "AND ($3 = '' OR station = $3)",
                              {day, kind == "pass" ? "true" : "false", station}, rows))
            << db_.error();
        return rows.rows.empty() ? 0 : std::stoull(rows.rows[0][0]);
    }
};

// The bars drawn are the counts stored: every bar equals its count query,
// and the bars together hold every dated record of the range.
TEST_F(PortalCharts, BarsEqualTheStoredCounts)
{
    const ChartRequest request{"2024-02-28", "2024-03-31", ""};
    std::vector<ChartSeries> series;
    ASSERT_TRUE(ChartReader(db_).read(request, series)) << db_.error();
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[1].name, "bench 1");
    EXPECT_EQ(series[2].name, "bench 2");
    for (std::size_t i = 0; i < series.size(); ++i) {
        const std::string svg = drives_per_day_svg("c" + std::to_string(i), series[i]);
        EXPECT_NE(svg.find("<title id=\"c" + std::to_string(i) + "-title\">Drives per day by result, "),
                  std::string::npos);
        const auto bars = bars_of(svg);
        std::uint64_t drawn = 0;
        for (const auto& [key, n] : bars) {
            EXPECT_EQ(n, count(key.first, key.second, series[i].name)) << key.first << " " << key.second;
            drawn += n;
        }
        central::PgRows rows;
        ASSERT_TRUE(db_.query("SELECT count(*) FROM records WHERE started_at >= '2024-02-28' AND "
                              "started_at < '2024-04-01' AND ($1 = '' OR station = $1)",
                              {series[i].name}, rows));
        EXPECT_EQ(std::to_string(drawn), rows.rows[0][0]) << series[i].name;
    }
    EXPECT_EQ(bars_of(drives_per_day_svg("c", series[1])).at({"2024-03-01", "fail"}), 1u);  // record 0

    // One station only: its chart alone, the other's records left out.
    std::vector<ChartSeries> one;
    ASSERT_TRUE(ChartReader(db_).read({"2024-03-13", "2024-03-13", "bench 2"}, one));
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one[0].days.size(), 1u);
    EXPECT_EQ(one[0].days[0].failed, 1u);  // record 40 alone
    EXPECT_EQ(one[0].days[0].passed, 0u);
    EXPECT_EQ(count("2024-03-13", "pass", ""), 1u) << "bench 1's record 12";
}

// The page is usable without the picture: a title and a description name
// what the chart shows, and a table holds its numbers.
TEST(ChartsPage, TextAlternatives)
{
    ChartsView view;
    view.request = {"2024-03-01", "2024-03-02", ""};
    view.series = {{"", {{"2024-03-01", 3, 1}, {"2024-03-02", 0, 0}}}, {"b<1>", {{"2024-03-01", 3, 1}, {"2024-03-02", 0, 0}}}};
    const std::string page = charts_page(PageFrame{"Charts", "ann", "auditor", "t"}, view);
    for (const char* part : {"role=\"img\" aria-labelledby=\"chart0-title chart0-desc\"",
                             "<desc id=\"chart0-desc\">Stacked bars, one per day: 3 drives passed and 1 failed in 2 "
                             "days. The most in one day: 4 on 2024-03-01.</desc>",
                             "<figcaption>Station b&lt;1&gt;</figcaption>",
                             "<tr><th scope=\"row\">2024-03-01</th><td>3</td><td>1</td></tr>"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("b<1>"), std::string::npos);
}

}  // namespace
}  // namespace kt42r::portal
