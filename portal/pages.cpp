/*
 * Renders the portal's pages as HTML strings. Each public function builds a body from the helpers
 * here and in html.h, then hands it to html_page with the caller's PageFrame. Search results and
 * records arrive as DriveRecord values and lots as a LotView. Record numbers are stored zero-based
 * but shown and linked one-based. Text from records, intake and forms is escaped as it goes into
 * markup.
 */
#include "portal/pages.h"

#include "intake/station_intake.h"
#include "portal/certificates.h"
#include "portal/sample_checks.h"
#include "util/sha256.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kt42r::portal {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string result_select(ResultFilter result)
{
    // Option values are the words the form submits. The one equal to the filter's result is marked
    // selected, so a form shown again keeps the choice.
    const std::pair<const char*, ResultFilter> options[] = {
        {"any", ResultFilter::Any}, {"pass", ResultFilter::Pass}, {"fail", ResultFilter::Fail}};
    std::string out = "<p><label for=\"result\">Result</label><select id=\"result\" name=\"result\">";
    for (const auto& [name, value] : options)
        out += std::string("<option value=\"") + name + "\"" + (value == result ? " selected" : "") + ">" +
               name + "</option>";
    return out + "</select></p>";
}

std::string search_form(const SearchView& v)
{
    const DriveFilter& f = v.filter;
    std::string out = "<form method=\"get\" action=\"/search\" class=\"search\"><fieldset><legend>Find drives"
                      "</legend><div class=\"grid\">";
    // Each name becomes a query parameter of the GET form to /search, and each value is the
    // filter's own, so the form shows what was searched.
    out += text_input("serial", "Serial number (from its start)", f.serial);
    out += text_input("model", "Drive model (from its start)", f.model);
    out += text_input("from", "Started from", f.from, "date");
    out += text_input("to", "Started until", f.to, "date");
    out += result_select(f.result);
    out += text_input("station", "Station", f.station);
    out += text_input("machine", "Machine ID", f.machine);
    out += text_input("customer", "Customer (whole name)", f.customer);
    out += text_input("lot", "Lot (whole name)", f.lot);
    out += text_input("asset", "Asset tag (whole tag)", f.asset);
    out += "</div><button type=\"submit\">Search</button></fieldset></form>";
    // A second GET form to /search sends only qr, the pasted QR text, which is shown back escaped
    // in its textarea.
    out += "<form method=\"get\" action=\"/search\" class=\"search\"><fieldset><legend>Open a certificate's "
           "record</legend><p><label for=\"qr\">Text of the certificate's QR code (paste or scan)</label>"
           "<textarea id=\"qr\" name=\"qr\" rows=\"4\">" +
           html_escape(v.qr) + "</textarea></p><button type=\"submit\">Open record</button></fieldset></form>";
    return out;
}

std::string results_table(const std::vector<DriveRecord>& rows)
{
    if (rows.empty())
        return "<p role=\"status\">No drive matches.</p>";
    // Getting SEARCH_LIMIT rows or more is read as a capped result, so the text says "The first N
    // drives". One row gives "1 drive" and three give "3 drives".
    const std::string count = rows.size() >= static_cast<std::size_t>(SEARCH_LIMIT)
                                  ? "The first " + std::to_string(SEARCH_LIMIT) + " drives"
                              : rows.size() == 1 ? "1 drive"
                                                 : std::to_string(rows.size()) + " drives";
    std::string out = "<p role=\"status\">" + count +
                      "</p><div class=\"scroll\"><table><caption>Drives found</caption><thead><tr>"
                      "<th scope=\"col\">Started</th><th scope=\"col\">Serial number</th>"
                      "<th scope=\"col\">Model</th><th scope=\"col\">Result</th><th scope=\"col\">Job</th>"
                      "<th scope=\"col\">Machine</th><th scope=\"col\">Port</th><th scope=\"col\">Station</th>"
                      "</tr></thead><tbody>";
    for (const DriveRecord& r : rows) {
        const RecordSummary& s = r.summary;
        // Each serial links to its record page, and an empty serial shows "(none)" so the link
        // still has text. Port is a number and needs no escaping.
        out += "<tr><td>" + html_escape(summary_time_text(s)) + "</td><td><a href=\"" +
               html_escape(record_link(r)) + "\">" + html_escape(s.serial.empty() ? "(none)" : s.serial) +
               "</a></td><td>" + html_escape(s.model) + "</td><td>" + html_escape(s.result) + "</td><td>" +
               html_escape(s.job) + "</td><td>" + html_escape(r.machine_id) + "</td><td>" +
               std::to_string(s.port) + "</td><td>" + html_escape(r.station) + "</td></tr>";
    }
    return out + "</tbody></table></div>";
}

Fields record_fields(const DriveRecord& r)
{
    const RecordSummary& s = r.summary;
    // The record number goes through a 64-bit sum, so record_no 4294967295 shows as 4294967296
    // instead of wrapping to 0. Ended stays empty unless the summary is dated.
    Fields f = {{"Machine ID", r.machine_id},
                {"Station", r.station},
                {"Record number", std::to_string(std::uint64_t{r.record_no} + 1)},
                {"Log generation", std::to_string(r.generation)},
                {"Job", s.job},
                {"Port", std::to_string(s.port)},
                {"Started", summary_time_text(s)},
                {"Ended", s.dated ? record_date_text(s.end) : ""},
                {"Elapsed seconds", std::to_string(s.elapsed_seconds)},
                {"Result", s.result},
                {"Drive model", s.model},
                {"Serial number", s.serial},
                {"Drive firmware", s.firmware},
                {"Capacity", s.capacity_text},
                {"Sectors", std::to_string(s.total_sectors)},
                {"Sector size", std::to_string(s.sector_size)}};
    // Bad-sector fields appear only for Clear records, and the first bad sector only when there is
    // at least one.
    if (r.layout == RecordLayout::Clear) {
        f.emplace_back("Bad sectors", std::to_string(s.bad_sectors));
        if (s.bad_sectors != 0)
            f.emplace_back("First bad sector", std::to_string(s.first_bad_sector));
    }
    f.emplace_back("Received by central", r.received_at);
    // The hash covers all LOG_RECORD_SIZE stored bytes of the record.
    f.emplace_back("SHA-256 of the stored record", sha256_hex(r.stored.data(), LOG_RECORD_SIZE));
    return f;
}

std::string field_list(const Fields& fields)
{
    std::string out = "<dl class=\"record\">";
    // Labels and values are both escaped. An empty value still gives an empty dd, so dt and dd
    // stay paired.
    for (const auto& [label, value] : fields)
        out += "<dt>" + html_escape(label) + "</dt><dd>" + html_escape(value) + "</dd>";
    return out + "</dl>";
}

std::string check_text(const DriveIntakeRow& d)
{
    // A drive outside the sample never reaches sample_check_text, while a sampled drive with no
    // check passes it null.
    if (!d.sampled)
        return "not in its lot's verification sample";
    const SampleVerification* check = d.check ? &*d.check : nullptr;
    return sample_check_text(check);
}

// The destination as the drive's certificate says it.
Fields intake_fields(const DriveIntakeRow& d, const DriveRecord& r)
{
    return {{"Customer", d.customer},
            {"Lot", d.lot},
            {"Asset tag", d.asset_tag},
            {"Media type", d.media},
            {"Destination", drive_destination_text(r, d)},
            {"Sample check", check_text(d)},
            {"Bound at station", d.station}};
}

std::string join(const std::vector<std::string>& texts)
{
    std::string out;
    // {"A","B"} gives "A, B", and an empty list gives "".
    for (const std::string& t : texts)
        out += (out.empty() ? "" : ", ") + t;
    return out;
}

}  // namespace

std::string login_page(const std::string& csrf, const std::string& error)
{
    // Empty account and role keep the header free of navigation. The csrf given goes into the form
    // itself, not the frame.
    PageFrame frame{"Log in", "", "", ""};
    // The account field starts empty each time, including after a failed try.
    return html_page(frame, error_box(error) +
                                "<form method=\"post\" action=\"/login\" class=\"login\">" + csrf_field(csrf) +
                                text_input("name", "Account", "") +
                                "<p><label for=\"password\">Password</label><input id=\"password\" "
                                "name=\"password\" type=\"password\" autocomplete=\"current-password\"></p>"
                                "<button type=\"submit\">Log in</button></form>");
}

std::string search_page(const PageFrame& frame, const SearchView& v)
{
    std::string body = error_box(v.error);
    // v.customer marks an account limited to its customers' lots, which gets a note above the
    // form.
    if (v.customer)
        body += "<p class=\"note\">This account sees the drives of its own customers' lots.</p>";
    body += search_form(v);
    // Results show only after a search with no error; otherwise only the error box appears.
    if (v.searched && v.error.empty())
        body += results_table(v.rows);
    return html_page(frame, body);
}

std::string record_link(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no,
                        const char* path)
{
    // Machine M1, generation 2 and record_no 0 give path + "?machine=M1&generation=2&record=1",
    // and an empty machine id drops its pair. The 64-bit sum keeps the largest record_no from
    // wrapping.
    return path + query_string({{"machine", machine_id},
                                {"generation", std::to_string(generation)},
                                {"record", std::to_string(std::uint64_t{record_no} + 1)}});
}

std::string record_link(const DriveRecord& r, const char* path)
{
    return record_link(r.machine_id, r.generation, r.record_no, path);
}

std::string record_page(const PageFrame& frame, const DriveRecord& r, const std::optional<DriveIntakeRow>& intake)
{
    std::string body = field_list(record_fields(r));
    if (intake)
        body += "<h2>Intake</h2>" + field_list(intake_fields(*intake, r));
    // Links are escaped because the query string's & must be written &amp; inside an attribute.
    body += "<p><a class=\"button\" href=\"" + html_escape(record_link(r, "/drive.json")) +
            "\" download>Download the record as JSON</a>";
    // Duplicator records have no certificate.
    if (r.layout == RecordLayout::Clear)
        body += " <a class=\"button\" href=\"" + html_escape(record_link(r, "/drive.pdf")) +
                "\" download>Certificate (PDF)</a>";
    body += "</p>";
    return html_page(frame, body);
}

namespace {

std::string lot_drives_table(const LotView& lot)
{
    std::string out = "<div class=\"scroll\"><table><caption>The lot's drives</caption><thead><tr>"
                      "<th scope=\"col\">Serial number</th><th scope=\"col\">Asset tag</th>"
                      "<th scope=\"col\">Customer</th><th scope=\"col\">Result</th>"
                      "<th scope=\"col\">Started</th><th scope=\"col\">Machine</th>"
                      "<th scope=\"col\">Media type</th><th scope=\"col\">Destination</th></tr></thead><tbody>";
    for (const LotDrive& d : lot.drives) {
        const std::string serial = html_escape(d.intake.serial);
        // Only a drive with a latest record gets a link, a start time and a machine. Without one,
        // its result reads "not erased yet" and its destination is the intake's text.
        out += "<tr><td>" + (d.latest ? "<a href=\"" + html_escape(record_link(*d.latest)) + "\">" + serial + "</a>" : serial) +
               "</td><td>" + html_escape(d.intake.asset_tag) + "</td><td>" + html_escape(d.intake.customer) +
               "</td><td>" + html_escape(d.latest ? d.latest->summary.result : "not erased yet") + "</td><td>" +
               html_escape(d.latest ? summary_time_text(d.latest->summary) : "") + "</td><td>" +
               html_escape(d.latest ? d.latest->machine_id : "") + "</td><td>" + html_escape(d.intake.media) +
               "</td><td>" + html_escape(d.latest ? drive_destination_text(*d.latest, d.intake) : d.intake.destination) +
               "</td></tr>";
    }
    return out + "</tbody></table></div>";
}

// The form that records a check of the sample's drive at row n.
std::string check_form(const std::string& csrf, const std::string& lot, const std::string& serial, std::size_t n)
{
    // n keeps the ids unique, since every sample row carries its own form with the same field
    // names.
    const std::string id = std::to_string(n);
    // The hidden lot and serial fields name the drive the check is for; both are escaped into
    // attribute values.
    std::string out = "<form method=\"post\" action=\"/lot/check\" class=\"check\" aria-label=\"" +
                      html_escape("Record a check of " + serial) + "\"><strong>Record a check of " +
                      html_escape(serial) + "</strong>" + csrf_field(csrf) +
                      "<input type=\"hidden\" name=\"lot\" value=\"" + html_escape(lot) +
                      "\"><input type=\"hidden\" name=\"serial\" value=\"" + html_escape(serial) + "\">";
    // In the browser, method is required and capped at 200 characters, and note is capped at
    // CHECK_NOTE_MAX.
    out += "<label for=\"method-" + id + "\">Method</label><input id=\"method-" + id +
           "\" name=\"method\" maxlength=\"200\" required>";
    out += "<label for=\"result-" + id + "\">Result</label><select id=\"result-" + id + "\" name=\"result\">";
    // The options have no value attribute, so each submits its word as shown.
    for (const std::string_view word : VERIFICATION_RESULTS)
        out += "<option>" + std::string(word) + "</option>";
    out += "</select><label for=\"note-" + id + "\">Note</label><input id=\"note-" + id +
           "\" name=\"note\" maxlength=\"" + std::to_string(CHECK_NOTE_MAX) + "\">";
    return out + "<button type=\"submit\">Record</button></form>";
}

// Each sampled drive's latest check and where it was recorded; for those
// who record checks (csrf not empty), a row under each drive with its form.
std::string lot_sample_table(const LotView& lot, const std::string& csrf)
{
    std::string out = "<div class=\"scroll\"><table><caption>Verification sample</caption><thead><tr>"
                      "<th scope=\"col\">Serial number</th><th scope=\"col\">Check</th>"
                      "<th scope=\"col\">Recorded at</th><th scope=\"col\">Note</th></tr></thead><tbody>";
    for (std::size_t i = 0; i < lot.sample.size(); ++i) {
        const std::string& serial = lot.sample[i];
        // d is null when a sample serial has no drive in the view, and its cells are then left
        // empty.
        const LotDrive* d = lot.drive(serial);
        out += "<tr><th scope=\"row\">" + html_escape(serial) + "</th><td>" +
               html_escape(d ? check_text(d->intake) : "") + "</td><td>" + html_escape(d ? d->intake.recorded : "") +
               "</td><td>" + html_escape(d ? d->intake.note : "") + "</td>";
        out += "</tr>";
        if (!csrf.empty())
            out += "<tr class=\"record\"><td colspan=\"4\">" + check_form(csrf, lot.lot, serial, i + 1) + "</td></tr>";
    }
    return out + "</tbody></table></div>";
}

}  // namespace

std::string lot_page(const PageFrame& frame, const LotView& lot, bool record_checks, const std::string& error)
{
    const LotStatus& f = lot.figures;
    std::string body = field_list({{"Customer", join(lot.customers)},
                                   {"Drives", std::to_string(f.drives)},
                                   {"PASS", std::to_string(f.pass)},
                                   {"FAIL", std::to_string(f.fail)},
                                   {"Not erased yet", std::to_string(f.not_erased)}});
    // A sample of 2 among 20 PASS drives reads "2 of 20 PASS drives (P%, at least one), seed S".
    // The seed part is left out when the seed is empty, and the whole line is escaped.
    body += "<h2 id=\"sample\">Verification sample</h2><p>" +
            html_escape(std::to_string(lot.sample.size()) + " of " + std::to_string(f.pass) + " PASS drives (" +
                        std::to_string(SAMPLE_PERCENT) + "%, at least one)" +
                        (lot.seed.empty() ? std::string() : ", seed " + lot.seed)) +
            "</p>";
    body += error_box(error);
    if (!lot.sample.empty())
        body += lot_sample_table(lot, record_checks ? frame.csrf : std::string());
    body += "<p><a class=\"button\" href=\"" + html_escape(lot_link(lot.lot, "/lot.pdf")) +
            "\" download>Certificate set (PDF)</a></p>";
    body += "<h2>Drives</h2>" + lot_drives_table(lot);
    return html_page(frame, body);
}

std::string customers_page(const PageFrame& frame, const std::vector<LotRow>& lots)
{
    if (lots.empty())
        return html_page(frame, "<p role=\"status\">No lot yet.</p>");
    // std::map orders the sections by customer name, and a lot with several customers appears
    // under each. The pointers stay valid because lots outlives by_customer.
    std::map<std::string, std::vector<const LotRow*>> by_customer;
    for (const LotRow& l : lots)
        for (const std::string& c : l.customers)
            by_customer[c].push_back(&l);
    std::string body;
    for (const auto& [customer, rows] : by_customer) {
        // An empty customer name gets its own "(no customer)" section.
        body += "<section><h2>" + html_escape(customer.empty() ? "(no customer)" : customer) + "</h2><ul>";
        for (const LotRow* l : rows)
            body += "<li><a href=\"" + html_escape(lot_link(l->lot)) + "\">" + html_escape(l->lot) + "</a> (" +
                    std::to_string(l->drives) + (l->drives == 1 ? " drive" : " drives") + ")</li>";
        body += "</ul></section>";
    }
    return html_page(frame, body);
}

std::string message_page(const PageFrame& frame, const std::string& title, const std::string& text)
{
    // The frame is copied so only the title changes and the caller's frame stays as it was.
    PageFrame f = frame;
    f.title = title;
    // Every message page ends with a link back to the drive search.
    return html_page(f, "<p>" + html_escape(text) + "</p><p><a href=\"/search\">Drive search</a></p>");
}

const char* style_sheet()
{
    // A raw string literal, so the pointer stays valid for the whole run. It styles the classes
    // the pages use, such as error, note, scroll, record and check. It also holds a narrow-screen
    // rule that stacks the record list into one column.
    return R"css(:root{color-scheme:light}
body{margin:0;font:1rem/1.5 system-ui,sans-serif;color:#111;background:#fff}
header{display:flex;flex-wrap:wrap;gap:.5rem 1.5rem;align-items:center;padding:.5rem 1rem;background:#123;color:#fff}
header a,header .brand{color:#fff;font-weight:bold}
header ul{list-style:none;margin:0;padding:0;display:flex;gap:1rem}
.who{margin-left:auto}
main{padding:1rem;max-width:70rem}
h1{font-size:1.4rem}
a{color:#0645ad}
a:focus,button:focus,input:focus,select:focus,textarea:focus{outline:3px solid #c60;outline-offset:2px}
label{display:block;font-weight:600}
input,select,textarea{font:inherit;padding:.4rem;border:1px solid #444;border-radius:3px;width:100%;box-sizing:border-box}
button,.button{font:inherit;padding:.45rem 1rem;background:#124;color:#fff;border:0;border-radius:3px;text-decoration:none;display:inline-block}
fieldset{border:1px solid #666;margin:0 0 1rem}
.grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(12rem,1fr));gap:0 1rem}
.error{background:#fee;border:2px solid #a00;color:#600;padding:.5rem}
.note{background:#eef;border-left:4px solid #124;padding:.5rem}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%}
th,td{border-bottom:1px solid #999;padding:.3rem .5rem;text-align:left;white-space:nowrap}
caption{text-align:left;font-weight:600}
dl.record{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem}
dl.record dt{font-weight:600}
dl.record dd{margin:0;word-break:break-all}
.ok{color:#064;font-weight:bold}
.stale{color:#fff;background:#900;padding:0 .3rem;font-weight:bold}
section.station{margin-bottom:1.5rem}
section.station .scroll{margin-bottom:1rem}
caption span{margin-left:.3rem}
@media (max-width:40rem){dl.record{grid-template-columns:1fr}dl.record dd{margin-bottom:.4rem}}
figure.chart{margin:0 0 2rem}
figure.chart figcaption{font-weight:600;font-size:1.1rem}
svg.chart{display:block;width:100%;max-width:45rem;height:auto}
details{margin:.5rem 0}
summary{cursor:pointer;color:#0645ad}
tr.record td{white-space:normal;padding-bottom:.6rem}
form.check{display:flex;flex-wrap:wrap;gap:.3rem .6rem;align-items:center}
form.check label{display:inline}
form.check input,form.check select{width:auto;padding:.2rem}
form.check input[name=method],form.check input[name=note]{width:16rem;max-width:100%}
form.check button{padding:.2rem .8rem}
)css";
}

}  // namespace kt42r::portal
