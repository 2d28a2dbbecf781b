// Only this file includes <httplib.h>; it turns requests into calls of the
// account store, the drive reader and the page makers. Debian builds the
// library with OpenSSL (CPPHTTPLIB_OPENSSL_SUPPORT comes from its pkg-config).
#include <httplib.h>

#include "portal/portal_server.h"

#include "certificate/renderer.h"
#include "intake/intake_store.h"
#include "portal/api_server.h"
#include "portal/board_page.h"
#include "portal/certificates.h"
#include "portal/charts.h"
#include "portal/drive_store.h"
#include "portal/lot_store.h"
#include "portal/pages.h"
#include "portal/pg_pool.h"
#include "portal/sample_checks.h"
#include "reports/json_export.h"
#include "reports/qr_text.h"
#include "util/sha256.h"

#include <cctype>
#include <functional>
#include <memory>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace kt42r::portal {

namespace {

// The session cookie carries the token that signed_in checks in the account store. The login
// cookie carries only the login form's double-submit token. Both get their attributes from
// set_cookie.
constexpr const char* SESSION_COOKIE = "kt42r_session";
constexpr const char* LOGIN_COOKIE = "kt42r_login";
// The most lots the customers page lists (the API pages through them all).
constexpr int CUSTOMERS_PAGE_LOTS = 1000;

// One cookie's value from the Cookie header; "" when absent.
std::string cookie(const httplib::Request& req, const std::string& name)
{
    // Splits the header on ';' and strips leading spaces from each pair. The first pair whose text
    // is exactly the name followed by '=' wins. Example: for "a=1; kt42r_session=xyz", the pair
    // "a=1" fails, then " kt42r_session=xyz" is trimmed and "xyz" is returned.
    const std::string header = req.get_header_value("Cookie");
    for (std::size_t at = 0; at < header.size();) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string_view pair = std::string_view(header).substr(at, end - at);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        // The byte after the name must be '=', so "kt42r_sessionx=1" does not match.
        // "kt42r_session=" matches but returns "", which callers treat the same as an absent
        // cookie.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        // When no ';' is left, end is the header's size, so at passes the size and the loop ends.
        at = end + 1;
    }
    return {};
}

// A download's file name: the Machine ID's letters, digits, '.', '_' and
// '-' as they are, any other byte as '_'.
std::string file_name(std::string name)
{
    // The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative values.
    // Example: "A B/1\"" becomes "A_B_1_", so no quote can end the filename in
    // Content-Disposition.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            c = '_';
    return name;
}

// A record's downloads are named "<Machine ID>-<generation>-<record>".
std::string record_file_name(const DriveRecord& r)
{
    // record_no is zero-based and the name shows it one-based, widened to 64 bits so that the
    // largest uint32 does not wrap to 0. Example: machine "M1", generation 3, record_no 0 gives
    // "M1-3-1". find_record and open_certificate subtract the 1 again.
    return r.machine_id + "-" + std::to_string(r.generation) + "-" + std::to_string(std::uint64_t{r.record_no} + 1);
}

// Holds the request handlers. Nearly every handler starts with signed_in, then takes pooled
// connections only for as long as it needs them. Drive, lot and certificate reads go through
// pages_. Sessions, logins and the download audit go through accounts_.
class Portal {
public:
    // secure_ uses the same test as make_server, so cookies are marked Secure exactly when the
    // server is an SSLServer.
    explicit Portal(const PortalSettings& s)
        : settings_(s), pages_(s.pages_url), accounts_(s.accounts_url),
          secure_(!s.tls_cert.empty() && !s.tls_key.empty()), certificates_(make_certificate_renderer("."))
    {
    }

    void routes(httplib::Server& svr);

private:
    // Example: set_cookie(SESSION_COOKIE, "", true) gives "kt42r_session=; Path=/; HttpOnly;
    // SameSite=Strict; Max-Age=0", with "; Secure" before Max-Age under TLS, which makes the
    // browser drop the cookie.
    std::string set_cookie(const char* name, const std::string& value, bool clear = false) const
    {
        return std::string(name) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
               (secure_ ? "; Secure" : "") + (clear ? "; Max-Age=0" : "");
    }
    static void html(httplib::Response& res, int status, const std::string& body)
    {
        res.status = status;
        res.set_content(body, "text/html; charset=utf-8");
    }
    static void redirect(httplib::Response& res, const std::string& to)
    {
        // 303 makes the browser follow with a GET, even after a POST, so reloading never resends
        // the form.
        res.status = 303;
        res.set_header("Location", to);
    }
    static PageFrame frame(const Session& s, const std::string& title)
    {
        // The session's CSRF token goes into every page frame so that the forms post it back.
        // post_logout compares the posted value with s.csrf.
        return PageFrame{title, s.account, role_name(s.role), s.csrf};
    }
    void unavailable(httplib::Response& res, const std::string& why)
    {
        // The reason goes only to stderr. The page always shows the same fixed text with an empty
        // frame, so database details never reach the browser.
        std::fprintf(stderr, "kt42r-portal: %s\n", why.c_str());
        html(res, 503, message_page({}, "Not available", "The central database does not answer. Try again."));
    }

    // The request's session; false after answering it (log in, or 503).
    bool signed_in(const httplib::Request& req, httplib::Response& res, Session& s);
    void get_login(const httplib::Request& req, httplib::Response& res);
    void post_login(const httplib::Request& req, httplib::Response& res);
    void post_logout(const httplib::Request& req, httplib::Response& res);
    void get_search(const httplib::Request& req, httplib::Response& res);
    bool open_certificate(const std::string& qr, const Session& s, httplib::Response& res, std::string& error);
    void get_lot(const httplib::Request& req, httplib::Response& res);
    void post_sample_check(const httplib::Request& req, httplib::Response& res);
    void get_customers(const httplib::Request& req, httplib::Response& res);
    void get_record(const httplib::Request& req, httplib::Response& res, bool json);
    void get_drive_certificate(const httplib::Request& req, httplib::Response& res);
    void get_lot_certificates(const httplib::Request& req, httplib::Response& res);
    // find_lot and find_record answer 404 or 503 themselves and return false. Their callers just
    // return.
    bool find_lot(const httplib::Request& req, httplib::Response& res, const Session& s, LotView& lot);
    // Audits the download and sends it; false after answering 503.
    bool send_download(const httplib::Request& req, httplib::Response& res, const Session& s,
                       const std::string& name, std::string body, const char* type);
    // Draws a certificate set and sends it as name.
    void send_certificates(const httplib::Request& req, httplib::Response& res, const Session& s,
                           const std::string& name,
                           const std::function<bool(CertificateMaker&, std::string&)>& make);
    bool find_record(const httplib::Request& req, httplib::Response& res, const Session& s, DriveRecord& r);
    void get_charts(const httplib::Request& req, httplib::Response& res);
    void get_board(const httplib::Request& req, httplib::Response& res, bool live_part);

    PortalSettings settings_;
    // Two pools with their own URLs, so accounts and drive data may live in different databases.
    PgPool pages_, accounts_;
    bool secure_;
    std::unique_ptr<CertificateRenderer> certificates_;  // null: not in this build
};

bool Portal::signed_in(const httplib::Request& req, httplib::Response& res, Session& s)
{
    const std::string token = cookie(req, SESSION_COOKIE);
    // Without a cookie the request is sent to log in without taking a database connection.
    if (token.empty()) {
        redirect(res, "/login");
        return false;
    }
    PooledConnection db(accounts_);
    if (!db) {
        unavailable(res, db.error());
        return false;
    }
    AccountStore store(*db);
    // Any token the store does not accept gets its cookie cleared, so the browser stops sending
    // it, and the request goes to /login.
    if (store.session(token, s))
        return true;
    res.set_header("Set-Cookie", set_cookie(SESSION_COOKIE, "", true));
    redirect(res, "/login");
    return false;
}

void Portal::get_login(const httplib::Request&, httplib::Response& res)
{
    // The login form's token is a cookie of its own (double submit): no
    // session exists yet to keep it.
    const std::string csrf = random_token();
    // A new token on each GET. post_login accepts the form only if its csrf field equals this
    // cookie.
    res.set_header("Set-Cookie", set_cookie(LOGIN_COOKIE, csrf));
    html(res, 200, login_page(csrf, ""));
}

void Portal::post_login(const httplib::Request& req, httplib::Response& res)
{
    const std::string expected = cookie(req, LOGIN_COOKIE);
    // The empty check matters: without a cookie, a missing csrf field would otherwise compare ""
    // == "" and pass.
    if (expected.empty() || req.get_param_value("csrf") != expected) {
        html(res, 403, message_page({}, "Refused", "The form has expired or did not come from this portal."));
        return;
    }
    PooledConnection db(accounts_);
    if (!db)
        return unavailable(res, db.error());
    AccountStore store(*db);
    std::string token;
    Session session;
    // The account name is cut to 64 bytes before it reaches the store. The password goes whole,
    // bounded only by the 64 KiB payload limit set in routes.
    const LoginOutcome outcome = store.login(req.get_param_value("name").substr(0, 64),
                                             req.get_param_value("password"), req.remote_addr,
                                             settings_.policy, token, session);
    if (outcome == LoginOutcome::Ok) {
        res.set_header("Set-Cookie", set_cookie(SESSION_COOKIE, token));
        return redirect(res, "/search");
    }
    // Failed is a database problem, answered 503 without the delay. Only Limited and the other
    // refusals reach the sleep.
    if (outcome == LoginOutcome::Failed)
        return unavailable(res, store.error());
    // Every refusal waits, so that guessing is slow whatever the limits say.
    std::this_thread::sleep_for(std::chrono::milliseconds(settings_.policy.failure_delay_ms));
    // The form is shown again, so it gets a fresh token with a matching new cookie.
    const std::string csrf = random_token();
    res.set_header("Set-Cookie", set_cookie(LOGIN_COOKIE, csrf));
    // Limited answers 429. Any other refusal answers 401 with one text that does not say whether
    // the account or the password was wrong.
    if (outcome == LoginOutcome::Limited)
        return html(res, 429, login_page(csrf, "Too many failed logins. Try again later."));
    html(res, 401, login_page(csrf, "Wrong account or password."));
}

void Portal::post_logout(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    if (!signed_in(req, res, s))
        return;
    // Logging out needs both a valid session and that session's own token, so another site cannot
    // post a logout.
    if (req.get_param_value("csrf") != s.csrf) {
        html(res, 403, message_page(frame(s, ""), "Refused", "The form has expired or did not come from this portal."));
        return;
    }
    PooledConnection db(accounts_);
    if (!db)
        return unavailable(res, db.error());
    // The cookie is cleared and the browser redirected whatever logout returns.
    AccountStore(*db).logout(cookie(req, SESSION_COOKIE), req.remote_addr);
    res.set_header("Set-Cookie", set_cookie(SESSION_COOKIE, "", true));
    redirect(res, "/login");
}

bool Portal::open_certificate(const std::string& text, const Session& s, httplib::Response& res, std::string& error)
{
    CertificateQr qr;
    // Whatever read_certificate_qr put in error is replaced by one fixed message.
    if (!read_certificate_qr(text, qr, error)) {
        error = "This is not the text of a KT42R certificate's QR code.";
        return false;
    }
    PooledConnection db(pages_);
    DriveRecord r;
    bool found = false;
    // The QR's record number is one-based; the store is zero-based. drive_scope(s) limits the
    // lookup, so another customer's drive is reported as not stored.
    if (!db || !DriveReader(*db).fetch(qr.machine_id, qr.generation,
                                       static_cast<std::uint32_t>(qr.record_number - 1), r, found, drive_scope(s))) {
        error = "The central database does not answer. Try again.";
        return false;
    }
    if (!found) {
        error = "No stored record matches this certificate.";
        return false;
    }
    // A record found by its keys still has to hash, over its first LOG_RECORD_SIZE stored bytes,
    // to the hex value the QR carries. Otherwise the certificate is refused rather than opened.
    if (sha256_hex(r.stored.data(), LOG_RECORD_SIZE) != qr.sha256) {
        error = "The certificate names a stored record, but its hash differs from the stored record's.";
        return false;
    }
    // Returns true only after answering with the redirect, so get_search must not write the
    // response again.
    redirect(res, record_link(r));
    return true;
}

void Portal::get_search(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    if (!signed_in(req, res, s))
        return;
    SearchView view;
    view.customer = !sees_all_drives(s.role);
    view.qr = req.get_param_value("qr");
    auto field = [&](const char* name) { return req.get_param_value(name); };
    // Pasted QR text takes precedence over the filter fields. If it fails, its message is shown on
    // the search page with the text kept.
    if (!view.qr.empty()) {
        if (open_certificate(view.qr, s, res, view.error))
            return;
    } else if (parse_drive_filter(field, view.filter, view.error) && !view.filter.empty()) {
        view.searched = true;
        // The scope comes from the session after parsing, so no query parameter can widen what a
        // customer sees.
        view.filter.scope = drive_scope(s);
        PooledConnection db(pages_);
        if (!db || !DriveReader(*db).search(view.filter, view.rows))
            view.error = "The central database does not answer. Try again.";
    }
    html(res, view.error.empty() ? 200 : 400, search_page(frame(s, "Drive search"), view));
}

bool Portal::find_record(const httplib::Request& req, httplib::Response& res, const Session& s, DriveRecord& r)
{
    std::uint32_t generation = 0, number = 0;
    bool found = false;
    // Requiring record > 0 keeps number - 1 from wrapping. Example:
    // ?machine=M1&generation=3&record=1 fetches record_no 0. A malformed request leaves found
    // false and answers 404 without touching the database.
    const bool named = parse_u32(req.get_param_value("generation"), generation) &&
                       parse_u32(req.get_param_value("record"), number) && number > 0;
    // Another customer's drive is "not found", never a hint that it exists.
    if (named) {
        PooledConnection db(pages_);
        if (!db ||
            !DriveReader(*db).fetch(req.get_param_value("machine"), generation, number - 1, r, found, drive_scope(s))) {
            // If a connection exists the fetch failed, so its error is logged; otherwise the
            // pool's connect error is.
            unavailable(res, db ? (*db).error() : db.error());
            return false;
        }
    }
    if (!found)
        html(res, 404, message_page(frame(s, ""), "Not found", "No such drive record."));
    return found;
}

void Portal::get_record(const httplib::Request& req, httplib::Response& res, bool json)
{
    Session s;
    DriveRecord r;
    if (!signed_in(req, res, s) || !find_record(req, res, s, r))
        return;
    if (!json) {
        std::optional<DriveIntakeRow> intake;
        PooledConnection db(pages_);
        // The HTML page also shows the intake row found by the drive's serial. A read failure is a
        // 503 even though the record itself was found.
        if (!db || !LotReader(*db).drive_intake(r.summary.serial, intake))
            return unavailable(res, db ? (*db).error() : db.error());
        return html(res, 200, record_page(frame(s, "Drive " + r.summary.serial), r, intake));
    }
    // The JSON path skips the intake read. The download is audited before it is sent, and ends
    // with a newline.
    send_download(req, res, s, record_file_name(r) + ".json",
                  json_stored_record_text(r.layout, r.stored.data(), r.generation) + "\n", "application/json");
}

bool Portal::send_download(const httplib::Request& req, httplib::Response& res, const Session& s,
                           const std::string& name, std::string body, const char* type)
{
    PooledConnection db(accounts_);
    // Nothing is sent unless the audit row is written. A failed audit turns the download into a
    // 503.
    if (!db || !AccountStore(*db).audit(s.account, req.remote_addr, "download", name)) {
        unavailable(res, db ? (*db).error() : db.error());
        return false;
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + file_name(name) + "\"");
    res.set_content(std::move(body), type);
    return true;
}

void Portal::send_certificates(const httplib::Request& req, httplib::Response& res, const Session& s,
                               const std::string& name,
                               const std::function<bool(CertificateMaker&, std::string&)>& make)
{
    // Checked before any connection is taken, so a build without a renderer answers 501 at no
    // cost.
    if (!certificates_)
        return html(res, 501, message_page(frame(s, ""), "Not available", NO_CERTIFICATES_TEXT));
    std::string pdf;
    // This pages connection stays taken through send_download, so the request briefly holds one
    // pages and one accounts connection.
    PooledConnection db(pages_);
    if (!db)
        return unavailable(res, db.error());
    CertificateMaker maker(*db, *certificates_, "kt42r-portal");
    if (!make(maker, pdf))
        return unavailable(res, "certificates: " + maker.error());
    send_download(req, res, s, name, std::move(pdf), "application/pdf");
}

// Only an eraser's record has a certificate; any other is not found.
void Portal::get_drive_certificate(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    DriveRecord r;
    if (!signed_in(req, res, s) || !find_record(req, res, s, r))
        return;
    // Only the Clear layout is an eraser's record. Any other layout answers 404.
    if (r.layout != RecordLayout::Clear)
        return html(res, 404, message_page(frame(s, ""), "Not found", "A duplicator's record has no certificate."));
    std::optional<DriveIntakeRow> intake;
    {
        // This scope returns the connection before send_certificates takes one from the same pool,
        // so the request never holds two pages connections at once.
        PooledConnection db(pages_);
        if (!db || !LotReader(*db).drive_intake(r.summary.serial, intake))
            return unavailable(res, db ? (*db).error() : db.error());
    }
    send_certificates(req, res, s, record_file_name(r) + ".pdf",
                      [&](CertificateMaker& maker, std::string& pdf) { return maker.drive(r, intake, pdf); });
}

void Portal::get_lot_certificates(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    LotView lot;
    if (!signed_in(req, res, s) || !find_lot(req, res, s, lot))
        return;
    // The lot name goes into the file name unfiltered here; send_download passes it through
    // file_name.
    send_certificates(req, res, s, "lot-" + lot.lot + ".pdf",
                      [&](CertificateMaker& maker, std::string& pdf) { return maker.lot(lot, pdf); });
}

void Portal::get_charts(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    if (!signed_in(req, res, s))
        return;
    ChartsView view;
    view.customer = !sees_all_drives(s.role);
    auto field = [&](const char* name) { return req.get_param_value(name); };
    // The parser gets today's UTC date from the caller rather than reading the clock itself. The
    // scope is set from the session only after parsing succeeds.
    if (parse_chart_request(field, utc_today(), view.request, view.error)) {
        view.request.scope = drive_scope(s);
        PooledConnection db(pages_);
        if (!db || !ChartReader(*db).read(view.request, view.series))
            view.error = "The central database does not answer. Try again.";
    }
    html(res, view.error.empty() ? 200 : 400, charts_page(frame(s, "Charts"), view));
}

// A lot none of whose drives the account may see is not there.
bool Portal::find_lot(const httplib::Request& req, httplib::Response& res, const Session& s, LotView& lot)
{
    const std::string name = req.get_param_value("lot");
    bool found = false;
    // An empty name, or one longer than LOT_NAME_MAX, answers 404 without a query.
    if (!name.empty() && name.size() <= LOT_NAME_MAX) {
        PooledConnection db(pages_);
        if (!db || !LotReader(*db).read(name, drive_scope(s), lot, found)) {
            unavailable(res, db ? (*db).error() : db.error());
            return false;
        }
    }
    if (!found)
        html(res, 404, message_page(frame(s, ""), "Not found", "No such lot."));
    return found;
}

void Portal::get_lot(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    LotView lot;
    // Whether the sample forms appear depends only on the session's role.
    if (signed_in(req, res, s) && find_lot(req, res, s, lot))
        html(res, 200, lot_page(frame(s, "Lot " + lot.lot), lot, records_checks(s.role)));
}

// A check of a sampled drive: recorded, then back to the lot's page
// (POST, redirect, GET); refused with the lot's page and why.
void Portal::post_sample_check(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    if (!signed_in(req, res, s))
        return;
    // The posted csrf travels inside the form to record_sample_check; this handler does not
    // compare it itself.
    const CheckForm form{req.get_param_value("csrf"),   req.get_param_value("lot"),
                         req.get_param_value("serial"), req.get_param_value("method"),
                         req.get_param_value("result"), req.get_param_value("note")};
    CheckAnswer answer;
    {
        // Both connections go back to their pools at the end of this block, before find_lot below
        // takes a pages connection again.
        PooledConnection pages(pages_), accounts(accounts_);
        if (!pages || !accounts)
            return unavailable(res, !pages ? pages.error() : accounts.error());
        answer = record_sample_check(*pages, *accounts, s, form, req.remote_addr, check_time_now());
    }
    LotView lot;
    switch (answer.outcome) {
    case CheckOutcome::Recorded:
        // A recorded check redirects with 303 to the lot's page, anchored at its sample section.
        return redirect(res, lot_link(answer.lot) + "#sample");
    case CheckOutcome::Refused:
        return html(res, 403, message_page(frame(s, ""), "Refused", answer.message));
    case CheckOutcome::NotFound:
        return html(res, 404, message_page(frame(s, ""), "Not found", answer.message));
    case CheckOutcome::Invalid:
        // The lot is read again and shown with the reason and status 400. If that read fails,
        // find_lot has already answered 404 or 503.
        if (find_lot(req, res, s, lot))
            html(res, 400, lot_page(frame(s, "Lot " + lot.lot), lot, true, answer.message));
        return;
    // Unavailable leaves the switch and is answered 503 below, as is any outcome the cases do not
    // name.
    case CheckOutcome::Unavailable:
        break;
    }
    unavailable(res, answer.message);
}

void Portal::get_customers(const httplib::Request& req, httplib::Response& res)
{
    Session s;
    if (!signed_in(req, res, s))
        return;
    std::vector<LotRow> lots;
    PooledConnection db(pages_);
    // An empty second argument lists every lot in scope, up to CUSTOMERS_PAGE_LOTS.
    if (!db || !LotReader(*db).list(drive_scope(s), "", CUSTOMERS_PAGE_LOTS, lots))
        return unavailable(res, db ? (*db).error() : db.error());
    html(res, 200, customers_page(frame(s, "Lots and customers"), lots));
}

// The board, or (live_part) only its stations for the page's script.
// A customer is told there is no such page.
void Portal::get_board(const httplib::Request& req, httplib::Response& res, bool live_part)
{
    Session s;
    if (!signed_in(req, res, s))
        return;
    // Roles without the fleet board get the same 404 as an unknown page, so the page's existence
    // is not revealed.
    if (!sees_fleet_board(s.role))
        return html(res, 404, message_page(frame(s, ""), "Not found", "No such page."));
    std::vector<BoardStation> stations;
    PooledConnection db(pages_);
    if (!db || !read_board(*db, stations))
        return unavailable(res, db ? (*db).error() : db.error());
    // live_part returns only the stations' HTML for board.js to fetch; otherwise the full framed
    // page is sent.
    html(res, 200, live_part ? board_live(stations) : board_page(frame(s, "Fleet board"), stations));
}

void Portal::routes(httplib::Server& svr)
{
    svr.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
        // Only the style sheet and board.js set Cache-Control themselves. Every other response
        // gets no-store from the post-routing handler.
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(style_sheet(), "text/css");
    });
    svr.Get("/", [](const httplib::Request&, httplib::Response& res) { redirect(res, "/search"); });
    svr.Get("/login", [this](const httplib::Request& q, httplib::Response& r) { get_login(q, r); });
    svr.Post("/login", [this](const httplib::Request& q, httplib::Response& r) { post_login(q, r); });
    svr.Post("/logout", [this](const httplib::Request& q, httplib::Response& r) { post_logout(q, r); });
    svr.Get("/search", [this](const httplib::Request& q, httplib::Response& r) { get_search(q, r); });
    svr.Get("/drive", [this](const httplib::Request& q, httplib::Response& r) { get_record(q, r, false); });
    svr.Get("/drive.json", [this](const httplib::Request& q, httplib::Response& r) { get_record(q, r, true); });
    svr.Get("/drive.pdf", [this](const httplib::Request& q, httplib::Response& r) { get_drive_certificate(q, r); });
    svr.Get("/lot", [this](const httplib::Request& q, httplib::Response& r) { get_lot(q, r); });
    svr.Post("/lot/check", [this](const httplib::Request& q, httplib::Response& r) { post_sample_check(q, r); });
    svr.Get("/lot.pdf", [this](const httplib::Request& q, httplib::Response& r) { get_lot_certificates(q, r); });
    svr.Get("/customers", [this](const httplib::Request& q, httplib::Response& r) { get_customers(q, r); });
    svr.Get("/charts", [this](const httplib::Request& q, httplib::Response& r) { get_charts(q, r); });
    // The API shares the same two pools, so its requests and the pages draw on the same idle
    // connections.
    add_api_routes(svr, pages_, accounts_);
    svr.Get("/board", [this](const httplib::Request& q, httplib::Response& r) { get_board(q, r, false); });
    svr.Get("/board/live", [this](const httplib::Request& q, httplib::Response& r) { get_board(q, r, true); });
    svr.Get("/board.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(board_script(), "text/javascript");
    });
    svr.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        // Runs after each handler. With script-src 'self' and no inline scripts allowed, the
        // board's script has to be served as /board.js rather than embedded in the page.
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; style-src 'self'; img-src 'self'; script-src 'self'; "
                       "connect-src 'self'; form-action 'self'; "
                       "frame-ancestors 'none'; base-uri 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        if (!res.has_header("Cache-Control"))
            res.set_header("Cache-Control", "no-store");
    });
    // Request bodies are capped at 64 KiB, and a read waits at most 10 seconds.
    svr.set_payload_max_length(64 * 1024);
    svr.set_read_timeout(10, 0);
}

std::unique_ptr<httplib::Server> make_server(const PortalSettings& s)
{
    // TLS needs both a certificate and a key. With either one empty the server speaks plain HTTP.
    if (!s.tls_cert.empty() && !s.tls_key.empty())
        return std::make_unique<httplib::SSLServer>(s.tls_cert.c_str(), s.tls_key.c_str());
    return std::make_unique<httplib::Server>();
}

}  // namespace

int serve_portal(const PortalSettings& settings, std::string& error)
{
    // SIGINT and SIGTERM are waited for by one thread, so that the server
    // stops between requests rather than inside a signal handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking before make_server means threads created afterwards inherit the mask. SIGINT and
    // SIGTERM then stay pending until the stopper's sigwait takes them, instead of interrupting a
    // worker.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto svr = make_server(settings);
    if (!svr->is_valid()) {
        error = "the TLS certificate or key could not be read";
        return 1;
    }
    Portal portal(settings);
    portal.routes(*svr);
    // Port 0 lets the system pick a port and returns it, or -1 on failure. Otherwise
    // bind_to_port's result is mapped to the asked port or -1.
    const int port = settings.port == 0 ? svr->bind_to_any_port(settings.host)
                                        : (svr->bind_to_port(settings.host, settings.port) ? settings.port : -1);
    if (port < 0) {
        error = "cannot listen on " + settings.host + ":" + std::to_string(settings.port);
        return 1;
    }
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        // stop makes listen_after_bind return in the main thread.
        svr->stop();
    });
    std::printf("listening on %s://%s:%d\n", settings.tls_cert.empty() ? "http" : "https", settings.host.c_str(),
                port);
    // Flushing makes the listening line, with the real port when 0 was asked, reach a reader on a
    // pipe at once.
    std::fflush(stdout);
    const bool ok = svr->listen_after_bind();
    // If listening ends without a signal, the stopper is still in sigwait. Sending it SIGTERM
    // wakes it so that join cannot hang.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    // The exit status reflects only whether listen_after_bind reported success.
    return ok ? 0 : 1;
}

}  // namespace kt42r::portal
