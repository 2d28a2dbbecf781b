// The SQL of a record search, in both dialects: what was typed is only
// ever a bound value, and the parameters the SQL names are the values
// given, in order.
#include "query/record_query.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// Parameters the SQL names: "?" in SQLite, "$1", "$2" ... in PostgreSQL
// (each must be the next number).
std::size_t parameters(const std::string& sql, SqlDialect dialect, bool& in_order)
{
    std::size_t n = 0;
    in_order = true;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (dialect == SqlDialect::Sqlite && sql[i] == '?') {
            ++n;
        } else if (dialect == SqlDialect::Postgres && sql[i] == '$') {
            ++n;
            const std::string number = std::to_string(n);
            const std::size_t after = i + 1 + number.size();
            in_order = in_order && sql.compare(i + 1, number.size(), number) == 0 &&
                       (after >= sql.size() || !std::isdigit(static_cast<unsigned char>(sql[after])));
        }
    }
    return n;
}

TEST(RecordQuery, TypedTextsAreBoundValuesOnly)
{
    const std::string typed[] = {"'; DROP TABLE records; --", "%' OR '1'='1", "x\" OR \"\"=\"", "a?b$1"};
    for (const std::string& t : typed) {
        const RecordQuery queries[] = {
            {.serial = t},
            {.model = t, .exact = true},
            {.text = t, .machine_id = t, .from_day = 20240101, .to_day = 20241231, .result = "FAIL",
             .job = t, .limit = 7},
            {.result = "PASS", .serial_in = std::vector<std::string>{"JR1", t}, .limit = 3},
        };
        for (SqlDialect dialect : {SqlDialect::Sqlite, SqlDialect::Postgres}) {
            for (const RecordQuery& q : queries) {
                SCOPED_TRACE(t + (dialect == SqlDialect::Sqlite ? " sqlite" : " postgres"));
                const SqlQuery sql = record_search_sql(q, dialect, "SELECT 1 FROM records r");
                EXPECT_EQ(sql.sql.find(t), std::string::npos) << sql.sql;
                bool in_order = false;
                EXPECT_EQ(parameters(sql.sql, dialect, in_order), sql.values.size()) << sql.sql;
                EXPECT_TRUE(in_order) << sql.sql;
                bool bound = false;
                for (const SqlValue& v : sql.values)
                    bound = bound || (v.is_text && v.text.find(t) != std::string::npos);
                EXPECT_TRUE(bound);
            }
        }
    }
}

}  // namespace
}  // namespace kt42r
