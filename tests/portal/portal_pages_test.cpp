// What the pages show: record words from the record codec, every outside
// text escaped, a token in every state-changing form, nothing for a
// customer.
#include "portal/pages.h"

#include "tests/central/central_records.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

namespace kt42r::portal {
namespace {

// Builds a decoded record whose machine and station hold HTML-special characters, so every page
// built from it shows whether they are escaped. The summary comes from decode_record.
DriveRecord drive(std::uint32_t no, const std::string& machine = "QD<1>")
{
    DriveRecord r;
    r.machine_id = machine;
    r.generation = 1;
    r.record_no = no;
    r.station = "bench \"A\"";
    r.received_at = "2024-03-02 10:00:00+00";
    r.layout = RecordLayout::Duplicator;
    const auto bytes = test::duplicator_record(no);
    r.stored.assign(bytes.data(), bytes.size());
    r.summary = decode_record(r.layout, r.stored.data());
    return r;
}

// The csrf value holds angle brackets, to show it is escaped wherever a form carries it.
const PageFrame FRAME{"Drive search", "ann", "auditor", "tok<en>"};

TEST(PortalHtml, EscapesAndQueries)
{
    EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(url_encode("a b/&=%\xC3\xA9~"), "a%20b%2F%26%3D%25%C3%A9~");
    // Empty values are left out, and a space becomes %20 rather than +.
    EXPECT_EQ(query_string({{"a", "1"}, {"empty", ""}, {"b", "x y"}}), "?a=1&b=x%20y");
}

// The frame of a signed-in page: log-out is a POST with the session's
// token; the login page has no navigation.
TEST(PortalPages, FrameAndLogin)
{
    const std::string page = html_page(FRAME, "<p>body</p>");
    EXPECT_NE(page.find("<form class=\"who\" method=\"post\" action=\"/logout\"><input type=\"hidden\" "
                        "name=\"csrf\" value=\"tok&lt;en&gt;\">"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
    // The frame carries no script element at all.
    EXPECT_EQ(page.find("<script"), std::string::npos);

    // login_page takes the csrf value and an error text, and shows the text as an alert.
    const std::string login = login_page("abc", "Wrong account or password.");
    EXPECT_NE(login.find("<input type=\"hidden\" name=\"csrf\" value=\"abc\">"), std::string::npos);
    EXPECT_NE(login.find("role=\"alert\">Wrong account or password."), std::string::npos);
    EXPECT_EQ(login.find("/logout"), std::string::npos);
    EXPECT_EQ(login.find("<nav"), std::string::npos);
}

TEST(PortalPages, SearchResultsLinkRecordsAndEscapeTexts)
{
    SearchView view;
    view.searched = true;
    // This serial would close the input's value attribute and open a script, so it must come back
    // escaped inside the value.
    view.filter.serial = "\"><script>";
    view.rows = {drive(4), drive(5)};
    const std::string page = search_page(FRAME, view);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("value=\"&quot;&gt;&lt;script&gt;\""), std::string::npos);
    EXPECT_NE(page.find("2 drives"), std::string::npos);
    // Record numbers as every output prints them: stored number plus 1.
    EXPECT_NE(page.find("<a href=\"/drive?machine=QD%3C1%3E&amp;generation=1&amp;record=5\">WD-4</a>"),
              std::string::npos)
        << page;
    // The result cell shows the codec's word.
    EXPECT_NE(page.find("<td>" + std::string(view.rows[0].summary.result) + "</td>"), std::string::npos);
    EXPECT_NE(page.find("bench &quot;A&quot;"), std::string::npos);

    view.rows.clear();
    // With no rows the page says so, a single row uses the singular, and a customer view adds the
    // notice about its own lots.
    EXPECT_NE(search_page(FRAME, view).find("No drive matches."), std::string::npos);
    view.rows = {drive(4)};
    EXPECT_NE(search_page(FRAME, view).find(">1 drive<"), std::string::npos);
    view.customer = true;
    EXPECT_NE(search_page(FRAME, view).find("This account sees the drives of its own customers' lots."), std::string::npos);
}

TEST(PortalPages, RecordShowsTheCodecsWordsAndTheHash)
{
    const DriveRecord r = drive(10);  // result 2: a failed run
    const std::string page = record_page(FRAME, r);
    const RecordSummary& s = r.summary;
    // The record number shown is the stored 10 plus 1, and the hash is SHA-256 in hex over the
    // LOG_RECORD_SIZE stored bytes.
    for (const std::string& value :
         {std::string("<dd>11</dd>"), "<dd>" + s.job + "</dd>", "<dd>" + std::string(s.result) + "</dd>",
          "<dd>" + summary_time_text(s) + "</dd>", "<dd>" + s.capacity_text + "</dd>", std::string("<dd>WD-10</dd>"),
          "<dd>" + sha256_hex(r.stored.data(), LOG_RECORD_SIZE) + "</dd>"})
        EXPECT_NE(page.find(value), std::string::npos) << value << "\n" << page;
    // A non-empty result keeps the check of its cell from passing on an empty word.
    EXPECT_STRNE(s.result, "");
    EXPECT_NE(page.find("href=\"/drive.json?machine=QD%3C1%3E&amp;generation=1&amp;record=11\""),
              std::string::npos);
}

}  // namespace
}  // namespace kt42r::portal
