// The drive search's form and its statement, without a database.
#include "portal/drive_query.h"

#include <gtest/gtest.h>

#include <map>

namespace kt42r::portal {
namespace {

// Gives parse_drive_filter a lookup where a missing field reads as empty. It checks that parsing
// succeeds exactly when ok is set, and that error is empty exactly then.
DriveFilter parsed(const std::map<std::string, std::string>& form, bool ok = true)
{
    DriveFilter f;
    std::string error;
    auto field = [&](const char* name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    EXPECT_EQ(parse_drive_filter(field, f, error), ok) << error;
    EXPECT_EQ(error.empty(), ok) << error;
    return f;
}

TEST(DriveFilterForm, ValuesReadAndChecked)
{
    // Spaces around the serial are trimmed away.
    const DriveFilter f = parsed({{"serial", "  WD-12 "}, {"from", "2024-02-29"}, {"to", "2024-03-31"},
                                  {"result", "fail"}});
    EXPECT_EQ(f.serial, "WD-12");
    EXPECT_EQ(f.from, "2024-02-29");
    EXPECT_EQ(f.result, ResultFilter::Fail);
    EXPECT_TRUE(parsed({}).empty());
    // An "any" result and a blank serial both leave the filter empty.
    EXPECT_TRUE(parsed({{"result", "any"}, {"serial", "   "}}).empty());

    const std::map<std::string, std::string> refused[] = {
        {{"from", "2023-02-29"}},  // not a leap year
        {{"to", "2024-04-31"}},
        {{"from", "2024-1-01"}},
        {{"from", "24-01-01xx"}},
        {{"to", "1999-12-31"}},  // before any record date the machines can hold
        {{"result", "maybe"}},
        {{"model", std::string(201, 'x')}},
    };
    for (const auto& form : refused)
        parsed(form, false);
}

// Every value a parameter: no text of the form reaches the statement.
TEST(DriveSearchStatement, ValuesOnlyAsParameters)
{
    DriveFilter f;
    f.serial = "x'; DROP TABLE records; --";
    f.model = "50%_off\\";
    f.station = "bench 1";
    f.machine = "QE08";
    f.from = "2024-03-01";
    f.to = "2024-03-02";
    f.result = ResultFilter::Pass;
    const SqlQuery q = drive_search_query(f, 50);
    // There are six values for six fields; Pass adds none, because its test is written into the
    // statement as r.result = 0.
    ASSERT_EQ(q.params.size(), 6u);
    EXPECT_EQ(q.params[0], "x'; DROP TABLE records; --%");
    EXPECT_EQ(q.params[1], "50\\%\\_off\\\\%");
    // No parameter text appears anywhere in the statement.
    for (const std::string& p : q.params)
        EXPECT_EQ(q.sql.find(p), std::string::npos) << p;
    for (const char* part : {"r.drive_serial LIKE $1", "r.drive_model LIKE $2", "r.station = $3",
                             "r.machine_id = $4", "r.started_at >= $5::date", "r.started_at < $6::date + 1",
                             "r.result = 0", "LIMIT 50"})
        EXPECT_NE(q.sql.find(part), std::string::npos) << part << "\n" << q.sql;

    DriveFilter fail;
    fail.result = ResultFilter::Fail;
    const SqlQuery only_fail = drive_search_query(fail);
    // Fail alone needs no parameter, since the statement tests r.result <> 0.
    EXPECT_TRUE(only_fail.params.empty());
    EXPECT_NE(only_fail.sql.find("r.result <> 0"), std::string::npos);
}

}  // namespace
}  // namespace kt42r::portal
