/*
 * Wraps one libpq connection behind PgConnection and sorts each failure into a PgFailure with a
 * one-line text and, for a refused statement, its SQLSTATE. connect, exec, query and copy_in end
 * in check_result or fail, which set failure_, error_ and sqlstate_ together, so callers read the
 * outcome of the last call from them. The PGconn lives in Impl, so libpq stays inside this file,
 * and ResultGuard frees every result on each return path. The free helpers parse connection
 * strings without connecting and build text[] parameters and UTC timestamp expressions for
 * callers' SQL.
 */
#include "central/pg_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

namespace kt42r::central {

namespace {

// libpq's texts run over several lines ("connection to server ... failed:
// ...\n"); messages here are one line each. They carry the server's words,
// which are outside bytes: no control character reaches a terminal or a log.
std::string one_line(const char* text)
{
    // A null text becomes empty. Bytes at or above 0x80 pass the unsigned test untouched, so UTF-8
    // in the server's words survives.
    std::string s = text ? text : "";
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\t' || c == '\r')
            c = ' ';
        else if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    // Collapses each run of spaces left by the line breaks into one: "failed:\n  FATAL" becomes
    // "failed:   FATAL" above and "failed: FATAL" here.
    s.erase(std::unique(s.begin(), s.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
            s.end());
    // A message ending in "\n" would otherwise keep a trailing space.
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// libpq's own flag is asked first; then the server's text is searched, and any message quoting a
// role name counts as a refused login.
bool login_refused(PGconn* conn, const std::string& text)
{
    if (PQconnectionNeedsPassword(conn))
        return true;
    for (const char* word : {"password authentication failed", "authentication failed",
                             "no password supplied", "role \"", "no pg_hba.conf entry"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

// The server's words for a database name it does not have (SQLSTATE
// 3D000, which libpq does not give for a failed connection).
bool database_missing(const std::string& text)
{
    // Both fragments must appear, anywhere in the text.
    return text.find("database \"") != std::string::npos &&
           text.find("\" does not exist") != std::string::npos;
}

// Frees the result when the scope ends; PQclear does nothing with a null result, so a failed call
// needs no special case.
struct ResultGuard {
    PGresult* r;
    ~ResultGuard() { PQclear(r); }
};

}  // namespace

// The only PGconn; null whenever no connection is held.
struct PgConnection::Impl {
    PGconn* conn = nullptr;
};

PgConnection::PgConnection() : impl_(std::make_unique<Impl>()) {}

PgConnection::~PgConnection()
{
    close();
}

// Returns false so that callers can write "return fail(...)"; the SQLSTATE stays empty unless
// given.
bool PgConnection::fail(PgFailure kind, const std::string& text, const std::string& state)
{
    failure_ = kind;
    error_ = text;
    sqlstate_ = state;
    return false;
}

bool PgConnection::connect(const std::string& url)
{
    // Dropping any previous connection first means a failed connect leaves none behind.
    close();
    std::string why;
    // Only the parse matters here: describe_url gives "(libpq defaults)" rather than empty for a
    // string that parses, so empty means the string was refused and why says how.
    if (describe_url(url, &why).empty())
        return fail(PgFailure::BadUrl, why);
    // Defaults first: the URL's own settings, expanded from dbname, win.
    const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                          "dbname", nullptr};
    // Index for index with keys. The keepalive settings drop a silent server after 10 s idle plus
    // 3 probes 5 s apart, and tcp_user_timeout is in milliseconds.
    const char* values[] = {"10", "kt42r", "10", "5", "3", "30000", url.c_str(), nullptr};
    // expand_dbname = 1 makes libpq read the URL given as dbname as a whole connection string.
    impl_->conn = PQconnectdbParams(keys, values, 1);
    // PQconnectdbParams returns null only when libpq cannot allocate the connection object.
    if (!impl_->conn)
        return fail(PgFailure::Unreachable, "out of memory");
    if (PQstatus(impl_->conn) != CONNECTION_OK) {
        const std::string text = one_line(PQerrorMessage(impl_->conn));
        // A text matching both tests counts as a refused login, since that test runs first.
        const PgFailure kind = login_refused(impl_->conn, text) ? PgFailure::LoginRefused
                               : database_missing(text)          ? PgFailure::NoDatabase
                                                                 : PgFailure::Unreachable;
        // The failed handle is freed before reporting, so connected() is false afterwards.
        close();
        return fail(kind, text);
    }
    // The server's notices ("relation already exists, skipping") are not
    // for the operator.
    PQsetNoticeProcessor(impl_->conn, [](void*, const char*) {}, nullptr);
    // A success clears what an earlier failure left.
    failure_ = PgFailure::None;
    error_.clear();
    sqlstate_.clear();
    return true;
}

void PgConnection::close()
{
    if (impl_->conn)
        PQfinish(impl_->conn);
    impl_->conn = nullptr;
}

bool PgConnection::connected() const
{
    // The status is checked too: a connection that broke keeps its handle but reports false.
    return impl_->conn && PQstatus(impl_->conn) == CONNECTION_OK;
}

// Takes void* so the header need not name PGresult; a null result is handled as a fatal error.
bool PgConnection::check_result(void* result)
{
    auto* r = static_cast<PGresult*>(result);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        failure_ = PgFailure::None;
        error_.clear();
        sqlstate_.clear();
        return true;
    }
    // A result without its own message falls back to the connection's.
    std::string text = one_line(r ? PQresultErrorMessage(r) : PQerrorMessage(impl_->conn));
    if (text.empty())
        text = one_line(PQerrorMessage(impl_->conn));
    // The connection's state decides between a lost connection and a refused statement; only the
    // latter keeps a SQLSTATE.
    if (PQstatus(impl_->conn) != CONNECTION_OK)
        return fail(PgFailure::ConnectionLost, text);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return fail(PgFailure::Statement, text, state ? state : "");
}

bool PgConnection::exec(const std::string& sql)
{
    if (!impl_->conn)
        return fail(PgFailure::ConnectionLost, "not connected");
    // With several statements PQexec returns the last result, stopping at the first that fails.
    ResultGuard g{PQexec(impl_->conn, sql.c_str())};
    return check_result(g.r);
}

bool PgConnection::query(const std::string& sql, const std::vector<std::string>& params,
                         PgRows& out, bool binary_results)
{
    // out is emptied even when the call then fails.
    out = PgRows{};
    if (!impl_->conn)
        return fail(PgFailure::ConnectionLost, "not connected");
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p.c_str());
    // No parameter types, lengths or formats: every parameter goes as text and the server infers
    // its type.
    ResultGuard g{PQexecParams(impl_->conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, binary_results ? 1 : 0)};
    if (!check_result(g.r))
        return false;
    const int rows = PQntuples(g.r);
    const int cols = PQnfields(g.r);
    out.rows.resize(static_cast<std::size_t>(rows));
    out.nulls.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        auto& row = out.rows[static_cast<std::size_t>(i)];
        auto& null = out.nulls[static_cast<std::size_t>(i)];
        for (int c = 0; c < cols; ++c) {
            // The value is copied with its length, so binary columns keep embedded zero bytes; a
            // NULL field is an empty string flagged in nulls.
            row.emplace_back(PQgetvalue(g.r, i, c), static_cast<std::size_t>(PQgetlength(g.r, i, c)));
            null.push_back(PQgetisnull(g.r, i, c) != 0);
        }
    }
    // Commands without a row count give empty text, which reads as 0.
    out.affected = std::strtoull(PQcmdTuples(g.r), nullptr, 10);
    return true;
}

bool PgConnection::copy_in(const std::string& copy_sql, std::string_view data, std::size_t* rows)
{
    if (!impl_->conn)
        return fail(PgFailure::ConnectionLost, "not connected");
    {
        ResultGuard g{PQexec(impl_->conn, copy_sql.c_str())};
        // A result that is not COPY IN either carries an error, which check_result reports, or was
        // a plain success, which the && turns into "COPY did not start"; the guard frees it before
        // any data goes out.
        if (!g.r || PQresultStatus(g.r) != PGRES_COPY_IN)
            return check_result(g.r) && fail(PgFailure::Statement, "COPY did not start");
    }
    // 1 MiB chunks keep each length within the int that PQputCopyData takes.
    constexpr std::size_t CHUNK = std::size_t{1} << 20;
    for (std::size_t at = 0; at < data.size(); at += CHUNK) {
        const std::size_t n = std::min(CHUNK, data.size() - at);
        if (PQputCopyData(impl_->conn, data.data() + at, static_cast<int>(n)) != 1)
            break;  // the result below says why
    }
    // The copy is ended even after a failed send so the server sends its closing result, which
    // carries the reason.
    PQputCopyEnd(impl_->conn, nullptr);
    bool ok = true;
    // Every result is drained before returning; the first failure is kept and later results are
    // only freed.
    while (PGresult* r = PQgetResult(impl_->conn)) {
        ResultGuard g{r};
        if (ok && !check_result(r))
            ok = false;
        else if (ok && rows)
            *rows = std::strtoull(PQcmdTuples(r), nullptr, 10);
        // Once the connection is down, draining stops.
        if (PQstatus(impl_->conn) != CONNECTION_OK)
            break;
    }
    // All results succeeded but the connection dropped afterwards.
    if (ok && PQstatus(impl_->conn) != CONNECTION_OK)
        return fail(PgFailure::ConnectionLost, one_line(PQerrorMessage(impl_->conn)));
    return ok;
}

std::string describe_url(const std::string& url, std::string* why)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        if (why)
            *why = "bad connection URL: " + one_line(error ? error : "out of memory");
        PQfreemem(error);
        return {};
    }
    std::string text;
    for (const char* key : {"service", "host", "hostaddr", "port", "dbname", "user", "sslmode"}) {
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (o->val && *o->val && std::string_view(o->keyword) == key)
                text += (text.empty() ? "" : " ") + std::string(key) + "=" + o->val;
        }
    }
    PQconninfoFree(options);
    return text.empty() ? std::string("(libpq defaults)") : text;
}

bool url_has_password(const std::string& url)
{
    // A string that does not parse leaves options null, so the loop is skipped and the answer is
    // false.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    PQfreemem(error);
    bool has = false;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val)
            has = true;
    PQconninfoFree(options);
    return has;
}

// Every element is quoted so that empty texts, commas, braces and the word NULL stay plain texts:
// items a and b"c give {"a","b\"c"}; no items give {}.
std::string text_array(const std::vector<std::string>& items)
{
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i ? ",\"" : "\"";
        for (char c : items[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string utc_iso_column(const std::string& column)
{
    // column is pasted into the SQL as it stands. The double-quoted T and Z are literal characters
    // in to_char's pattern.
    return "to_char(" + column + " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
}

}  // namespace kt42r::central
