// A thin hold on one PostgreSQL connection (libpq), for the central store.
// Only pg_connection.cpp includes <libpq-fe.h>. Every call blocks until the
// server answers or the connection fails; the caller decides which thread
// may wait (never the monitor's timer thread). Failures are booleans with a
// text (error()), never exceptions.
//
// The connection string is a libpq URL or "key=value" list. The password
// comes from libpq's own means (PGPASSFILE, ~/.pgpass, a service file):
// nothing here reads or prints one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r::central {

// What kind of failure the last call met, so that callers can say more than
// libpq's text.
enum class PgFailure {
    None,
    BadUrl,         // the connection string does not parse
    Unreachable,    // no server answered (refused, timed out, name unknown)
    LoginRefused,   // the server turned the user or password away
    NoDatabase,     // the server answered, but has no database of that name
    ConnectionLost, // the connection broke during a call
    Statement,      // the server refused a statement (see sqlstate())
};

// One result row set; columns as text, or as bytes when asked in binary.
struct PgRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::vector<bool>> nulls;
    std::size_t affected = 0;  // rows a command touched (INSERT, UPDATE, COPY)
};

class PgConnection {
public:
    PgConnection();
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects; the URL's own settings win over the defaults given here
    // (connect_timeout 10 s, application_name "kt42r", TCP keepalives that
    // notice a vanished server within about half a minute).
    bool connect(const std::string& url);
    void close();
    bool connected() const;

    // Runs statements without parameters (several may be given at once).
    bool exec(const std::string& sql);
    // One statement with text parameters; binary_results asks for the
    // columns as raw bytes (bytea comes back unescaped).
    bool query(const std::string& sql, const std::vector<std::string>& params, PgRows& out,
               bool binary_results = false);
    // COPY ... FROM STDIN with the data given whole.
    bool copy_in(const std::string& copy_sql, std::string_view data, std::size_t* rows = nullptr);

    PgFailure failure() const { return failure_; }
    // libpq's or the server's text of the last failure, one line.
    const std::string& error() const { return error_; }
    // The server's SQLSTATE of the last refused statement ("23505"...), or "".
    const std::string& sqlstate() const { return sqlstate_; }

private:
    struct Impl;
    bool fail(PgFailure kind, const std::string& text, const std::string& state = {});
    bool check_result(void* result);

    std::unique_ptr<Impl> impl_;
    PgFailure failure_ = PgFailure::None;
    std::string error_;
    std::string sqlstate_;
};

// The connection string without any password, for messages:
// "host=db.example port=5432 dbname=kt42r user=station sslmode=require".
// Empty when it does not parse (then *why says why, when given).
std::string describe_url(const std::string& url, std::string* why = nullptr);

// True when the connection string carries a password itself.
bool url_has_password(const std::string& url);

// A text[] parameter of the texts as given: every element quoted, '"' and
// '\' escaped.
std::string text_array(const std::vector<std::string>& items);

// A select-list expression of a timestamptz column as UTC in ISO 8601:
// "2024-03-08T09:05:07Z".
std::string utc_iso_column(const std::string& column);

}  // namespace kt42r::central
