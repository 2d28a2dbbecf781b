/*
 * Keeps the portal's accounts, sessions, login throttle and audit trail in the central database
 * through one PgConnection. Passwords are checked against libsodium Argon2id strings, and session
 * cookies and CSRF values are 32 random bytes in hex; only the cookie's SHA-256 is stored. login
 * runs in a fixed order: it reads both throttle keys, fetches the stored hash and checks the
 * password, against a decoy when the name is unknown. It then counts failures per account and per
 * address, and only after a match opens a session. Writes that span tables run inside BEGIN and
 * COMMIT, with ROLLBACK on any failure.
 */
#include "portal/accounts.h"

#include "intake/intake_store.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/hex.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace kt42r::portal {

namespace {

using central::PgRows;

// Bounds on the password's size in bytes; the error text in acceptable_password repeats them.
constexpr std::size_t PASSWORD_MIN = 10, PASSWORD_MAX = 1024;

bool sodium_ready()
{
    // A function-local static, so sodium_init runs once, on the first call, and its result
    // (failure included) answers every later call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A hash to check a password against when the account does not exist, so
// that a wrong name costs the same time as a wrong password.
const std::string& decoy_hash()
{
    // Made once, on first use, with the same settings as real passwords, so verifying against it
    // costs as much as a real check.
    static const std::string hash = [] {
        std::string h;
        hash_password("no such account", h);
        return h;
    }();
    return hash;
}

}  // namespace

std::string token_hash(const std::string& token)
{
    // No salt: the same token always gives the same hex, which is what lets session and logout
    // find a row by it.
    return sha256_hex(reinterpret_cast<const std::uint8_t*>(token.data()), token.size());
}

const char* role_name(Role role)
{
    switch (role) {
    case Role::Manager: return "manager";
    case Role::Auditor: return "auditor";
    case Role::Customer: return "customer";
    }
    // Reached only for a value outside the three enumerators; it falls back to the least
    // privileged name.
    return "customer";
}

std::optional<Role> parse_role(std::string_view name)
{
    // Only the exact lower-case names that role_name gives are accepted, so "Manager" yields
    // nullopt.
    for (Role r : {Role::Manager, Role::Auditor, Role::Customer})
        if (name == role_name(r))
            return r;
    return std::nullopt;
}

bool valid_account_name(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        // Plain ASCII range tests rather than locale-dependent character classes, so bytes of
        // non-ASCII letters are refused.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '@' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool acceptable_password(std::string_view password, std::string& error)
{
    if (password.size() >= PASSWORD_MIN && password.size() <= PASSWORD_MAX)
        return true;
    error = "a password has 10 to 1024 characters";
    return false;
}

bool hash_password(std::string_view password, std::string& hash)
{
    // crypto_pwhash_STRBYTES is libsodium's fixed size for its nul-terminated hash string, so out
    // holds the whole result.
    char out[crypto_pwhash_STRBYTES];
    // The interactive limits and Argon2id are chosen only here; the resulting string carries them,
    // and crypto_pwhash_str_verify reads them back from it.
    if (!sodium_ready() ||
        crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    hash = out;
    return true;
}

bool password_matches(const std::string& hash, std::string_view password)
{
    // crypto_pwhash_str_verify returns 0 only when the password matches the hash string.
    return sodium_ready() && crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_token()
{
    std::array<unsigned char, 32> bytes{};
    // Without libsodium the token is empty, and open_session then refuses to make a session.
    if (!sodium_ready())
        return {};
    randombytes_buf(bytes.data(), bytes.size());
    return hex_text(bytes.data(), bytes.size());
}

// A correlated subquery on the outer query's alias a: the account's customer keys, sorted and
// joined with line feeds, or '' when it has none.
const char* const ACCOUNT_CUSTOMERS_SQL =
    "coalesce((SELECT string_agg(c.customer_key, E'\\n' ORDER BY c.customer_key) "
    "FROM portal_account_customers c WHERE c.account = a.name), '')";

std::vector<std::string> lines_of(const std::string& column)
{
    std::vector<std::string> out;
    // The loop runs once past the last line feed, so "a\nb" gives {a, b} and "a\n" gives {a, ""};
    // an empty column gives no entries at all.
    for (std::size_t at = 0; !column.empty() && at <= column.size();) {
        const std::size_t end = std::min(column.find('\n', at), column.size());
        out.push_back(column.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

namespace {

bool check_customers(Role role, const std::vector<std::string>& customers, std::string& message)
{
    // A comparison of two booleans: Customer with an empty list (true against false) and Manager
    // with one name (false against true) are both refused.
    if ((role == Role::Customer) != !customers.empty()) {
        message = role == Role::Customer ? "a customer account needs --customer NAME (one or more)"
                                         : "only a customer account is bound to customers";
        return false;
    }
    for (const std::string& c : customers)
        if (intake_key(c).empty() || c.size() > 200 || !printable_utf8_line(c)) {
            message = "a customer name is 1 to 200 bytes of UTF-8 text without control characters";
            return false;
        }
    return true;
}

}  // namespace

bool AccountStore::add(const std::string& name, Role role, std::string_view password, std::string& message,
                       const std::vector<std::string>& customers)
{
    std::string hash;
    // Every cheap check runs before the Argon2id hash, and the hash runs before BEGIN, so no
    // transaction is held open while it runs.
    if (!valid_account_name(name)) {
        message = "an account name has 1 to 64 of A-Z a-z 0-9 . _ @ -";
        return false;
    }
    if (!check_customers(role, customers, message))
        return false;
    if (!acceptable_password(password, message))
        return false;
    if (!hash_password(password, hash)) {
        message = "the password could not be hashed";
        return false;
    }
    PgRows rows, none;
    // ON CONFLICT DO NOTHING turns an existing name into a no-op: rows.affected is then 0.
    bool ok = db_.exec("BEGIN") &&
              db_.query("INSERT INTO portal_accounts (name, role, password_hash) VALUES ($1, $2, $3) "
                        "ON CONFLICT (name) DO NOTHING",
                        {name, role_name(role), hash}, rows);
    // Customer rows are written only when this call inserted the account. Each row keeps the
    // intake key for matching and the trimmed name for display; a repeated name is skipped by ON
    // CONFLICT.
    for (std::size_t i = 0; ok && rows.affected == 1 && i < customers.size(); ++i)
        ok = db_.query("INSERT INTO portal_account_customers (account, customer_key, customer) VALUES ($1, $2, $3) "
                       "ON CONFLICT DO NOTHING",
                       {name, intake_key(customers[i]), std::string(trim_blanks(customers[i]))}, none);
    // A failed step or a failed COMMIT is rolled back, and the database's error becomes the
    // message.
    if (!ok || !db_.exec("COMMIT")) {
        message = db_.error();
        db_.exec("ROLLBACK");
        return false;
    }
    std::string bound;
    // For customers {"Acme", "Beta"} this builds ", customer Acme, Beta"; it stays empty for the
    // other roles.
    for (const std::string& c : customers)
        bound += (bound.empty() ? ", customer " : ", ") + std::string(trim_blanks(c));
    // An existing name still commits, with nothing written, but the call returns false.
    message = rows.affected ? "account " + name + " added (" + role_name(role) + bound + ")"
                            : "account " + name + " exists already";
    return rows.affected == 1;
}

bool AccountStore::reset(const std::string& name, std::string_view password, std::string& message)
{
    std::string hash;
    if (!acceptable_password(password, message))
        return false;
    if (!hash_password(password, hash)) {
        message = "the password could not be hashed";
        return false;
    }
    PgRows rows, none;
    // A new password ends the account's sessions and its throttle.
    const bool done =
        db_.exec("BEGIN") &&
        db_.query("UPDATE portal_accounts SET password_hash = $2, changed_at = now() WHERE name = $1",
                  {name, hash}, rows) &&
        db_.query("DELETE FROM portal_sessions WHERE account = $1", {name}, none) &&
        db_.query("DELETE FROM portal_login_failures WHERE key = $1", {"account:" + name}, none) &&
        db_.exec("COMMIT");
    // The new hash and both deletions commit together or not at all; an unknown name commits with
    // no change and returns false.
    if (!done) {
        message = db_.error();
        db_.exec("ROLLBACK");
        return false;
    }
    message = rows.affected ? "password of " + name + " reset" : "no account " + name;
    return rows.affected == 1;
}

bool AccountStore::remove(const std::string& name, std::string& message)
{
    PgRows rows;
    // Only the portal_accounts row is deleted here; unlike reset, this call deletes no session or
    // throttle rows.
    if (!db_.query("DELETE FROM portal_accounts WHERE name = $1", {name}, rows)) {
        message = db_.error();
        return false;
    }
    message = rows.affected ? "account " + name + " removed" : "no account " + name;
    return rows.affected == 1;
}

bool AccountStore::audit(const std::string& account, const std::string& address, const char* event,
                         const std::string& detail)
{
    PgRows none;
    // login ignores this result, so a failed audit insert does not change a login's outcome;
    // logout does check it.
    return db_.query("INSERT INTO portal_audit (account, address, event, detail) VALUES ($1, $2, $3, $4)",
                     {account, address, event, detail}, none);
}

bool AccountStore::limited(const std::string& key, int limit, const LoginPolicy& policy, bool& over)
{
    PgRows rows;
    // Returns a row only when the key's last failure lies within window_seconds of now; the row
    // holds the comparison as "t" or "f". With limit 5, five failures, the last 100 s ago, give
    // "t" under the default 900 s window.
    if (!db_.query("SELECT failures >= $2 FROM portal_login_failures "
                   "WHERE key = $1 AND last_at > now() - make_interval(secs => $3)",
                   {key, std::to_string(limit), std::to_string(policy.window_seconds)}, rows))
        return false;
    over = !rows.rows.empty() && rows.rows[0][0] == "t";
    return true;
}

bool AccountStore::count_failure(const std::string& key, const LoginPolicy& policy)
{
    // A failure after a quiet window starts the count again.
    PgRows none;
    // An upsert: a new key starts at 1, and an existing one grows by one only if its last failure
    // lies inside the window, otherwise it restarts at 1. Either way last_at becomes now, so the
    // window is measured from the latest failure.
    return db_.query("INSERT INTO portal_login_failures AS f (key, failures) VALUES ($1, 1) "
                     "ON CONFLICT (key) DO UPDATE SET failures = CASE WHEN f.last_at > "
                     "now() - make_interval(secs => $2) THEN f.failures + 1 ELSE 1 END, last_at = now()",
                     {key, std::to_string(policy.window_seconds)}, none);
}

bool AccountStore::stored_hash(const std::string& name, std::string& hash, std::string& role, bool& found)
{
    PgRows rows;
    if (!db_.query("SELECT password_hash, role FROM portal_accounts WHERE name = $1", {name}, rows))
        return false;
    found = !rows.rows.empty();
    if (found) {
        hash = rows.rows[0][0];
        role = rows.rows[0][1];
    }
    return true;
}

bool AccountStore::open_session(const std::string& name, Role role, const LoginPolicy& policy,
                                std::string& token, Session& session)
{
    // Two independent tokens: the cookie, stored only by its hash, and the CSRF value, stored as
    // is and handed back in session.
    token = random_token();
    session = Session{name, role, random_token()};
    PgRows none;
    // The empty checks refuse a session when libsodium could not start. Expired sessions of every
    // account are swept before the insert. A successful login clears the account's failure count
    // but not the address's.
    return !token.empty() && !session.csrf.empty() &&
           db_.query("DELETE FROM portal_sessions WHERE expires_at < now()", {}, none) &&
           db_.query("INSERT INTO portal_sessions (token_hash, account, csrf, expires_at) "
                     "VALUES ($1, $2, $3, now() + make_interval(hours => $4))",
                     {token_hash(token), name, session.csrf, std::to_string(policy.session_hours)}, none) &&
           db_.query("DELETE FROM portal_login_failures WHERE key = $1", {"account:" + name}, none);
}

LoginOutcome AccountStore::login(const std::string& name, std::string_view password,
                                 const std::string& address, const LoginPolicy& policy, std::string& token,
                                 Session& session)
{
    // Both kinds of key share portal_login_failures; the prefixes keep an account name apart from
    // an address with the same text.
    const std::string account_key = "account:" + name, address_key = "address:" + address;
    bool account_over = false, address_over = false;
    // A database error reading either limit is Failed, not Wrong, and counts no failure.
    if (!limited(account_key, policy.account_limit, policy, account_over) ||
        !limited(address_key, policy.address_limit, policy, address_over))
        return LoginOutcome::Failed;
    if (account_over || address_over) {
        // Only one limit is named; when both are over, the account limit is the one recorded.
        audit(name, address, "login_refused", account_over ? "account limit" : "address limit");
        return LoginOutcome::Limited;
    }
    std::string hash, role;
    bool found = false;
    if (!stored_hash(name, hash, role, found))
        return LoginOutcome::Failed;
    // The password is verified even for an unknown name, against the decoy, and found is applied
    // only afterwards, so both cases cost one Argon2id verification.
    const bool matches = password_matches(found ? hash : decoy_hash(), password) && found;
    // A role text that does not parse is treated like a wrong password: it is counted and audited
    // as login_failed.
    const std::optional<Role> r = parse_role(role);
    if (!matches || !r) {
        // Both keys are counted; if counting the account key fails, the address key is not
        // counted.
        if (!count_failure(account_key, policy) || !count_failure(address_key, policy))
            return LoginOutcome::Failed;
        audit(name, address, "login_failed");
        return LoginOutcome::Wrong;
    }
    if (!open_session(name, *r, policy, token, session))
        return LoginOutcome::Failed;
    audit(name, address, "login");
    return LoginOutcome::Ok;
}

bool AccountStore::session(const std::string& token, Session& session)
{
    PgRows rows;
    // A token that is not 64 characters, the length random_token gives, is refused without a
    // query. The join drops sessions whose account is gone, and expired sessions are skipped but
    // not deleted here.
    if (token.size() != 64 ||
        !db_.query(std::string("SELECT s.account, a.role, s.csrf, ") + ACCOUNT_CUSTOMERS_SQL +
                   " FROM portal_sessions s "
                   "JOIN portal_accounts a ON a.name = s.account "
                   "WHERE s.token_hash = $1 AND s.expires_at > now()",
                   {token_hash(token)}, rows) ||
        rows.rows.empty())
        return false;
    const std::optional<Role> role = parse_role(rows.rows[0][1]);
    if (!role)
        return false;
    // Column 3 is ACCOUNT_CUSTOMERS_SQL, and lines_of turns an account with no customers into an
    // empty list.
    session = Session{rows.rows[0][0], *role, rows.rows[0][2], lines_of(rows.rows[0][3])};
    return true;
}

bool AccountStore::logout(const std::string& token, const std::string& address)
{
    Session s;
    // The token is resolved first, so that only a live session is deleted and the audit can name
    // its account; an unknown or expired token returns false with nothing written.
    if (!session(token, s))
        return false;
    PgRows none;
    return db_.query("DELETE FROM portal_sessions WHERE token_hash = $1", {token_hash(token)}, none) &&
           audit(s.account, address, "logout");
}

}  // namespace kt42r::portal
