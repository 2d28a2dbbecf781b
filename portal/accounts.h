// The portal's accounts, sessions, login throttle and audit trail, in the
// central database's portal_* tables (central/central_store.cpp, migration
// 3), reached only through the portal's accounts role.
//
// Passwords are kept as libsodium Argon2id strings (crypto_pwhash_str_alg);
// a session cookie is a random token of which the database keeps only the
// SHA-256, so a copy of the table opens no session. Every call blocks on
// the database; failures are booleans with a message.
#pragma once

#include "central/pg_connection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r::portal {

// manager: everything; auditor: reads everything; customer: only the
// drives and lots the stations' intake binds to one of the customers the
// account is bound to (portal_account_customers).
enum class Role { Manager, Auditor, Customer };
const char* role_name(Role role);
std::optional<Role> parse_role(std::string_view name);
// Whether the role may see every drive.
constexpr bool sees_all_drives(Role role)
{
    return role != Role::Customer;
}
// Whether the role may see the fleet board (stations, machines, ports).
constexpr bool sees_fleet_board(Role role)
{
    return role != Role::Customer;
}

// 1 to 64 of A-Z a-z 0-9 . _ @ -
bool valid_account_name(std::string_view name);
// At least 10 bytes, at most 1024.
bool acceptable_password(std::string_view password, std::string& error);

// Argon2id hash string of the password; false when libsodium fails.
bool hash_password(std::string_view password, std::string& hash);
bool password_matches(const std::string& hash, std::string_view password);

// 32 random bytes as 64 hex digits; "" when libsodium cannot start (no
// session or form token is ever made then).
std::string random_token();
// What the database keeps of a session or API token: its SHA-256 in hex.
std::string token_hash(const std::string& token);

// Failed logins: after account_limit failures of one account name, or
// address_limit from one address, within window_seconds of the last one,
// logins there are refused until the window has passed; every failure is
// answered only after failure_delay_ms.
struct LoginPolicy {
    int account_limit = 5;
    int address_limit = 20;
    int window_seconds = 900;
    int failure_delay_ms = 1000;
    int session_hours = 12;
};

struct Session {
    std::string account;
    Role role = Role::Customer;
    std::string csrf;
    // A customer account's customers, as the intake compares them
    // (intake_key); empty for the other roles.
    std::vector<std::string> customers = {};
};

// The drives a session may see: nullopt every one, else those of its
// customers (DriveFilter::scope).
inline std::optional<std::vector<std::string>> drive_scope(const Session& s)
{
    if (sees_all_drives(s.role))
        return std::nullopt;
    return s.customers;
}

// The column of a session's query that reads the account a's customers,
// and what it reads into Session::customers.
extern const char* const ACCOUNT_CUSTOMERS_SQL;
// The texts of a column that string_agg joined with line feeds.
std::vector<std::string> lines_of(const std::string& column);

enum class LoginOutcome { Ok, Wrong, Limited, Failed };

class AccountStore {
public:
    explicit AccountStore(central::PgConnection& db) : db_(db) {}

    // A customer account is bound to one or more customer names (as the
    // stations' intake writes them, letter case and outer blanks aside);
    // the other roles to none.
    bool add(const std::string& name, Role role, std::string_view password, std::string& message,
             const std::vector<std::string>& customers = {});
    bool reset(const std::string& name, std::string_view password, std::string& message);
    bool remove(const std::string& name, std::string& message);

    // Checks the throttle, then the password. On Ok, token receives the new
    // session's cookie value and session what it is. Every attempt lands in
    // the audit trail.
    LoginOutcome login(const std::string& name, std::string_view password, const std::string& address,
                       const LoginPolicy& policy, std::string& token, Session& session);
    // The session of a cookie value; false when unknown or expired.
    bool session(const std::string& token, Session& session);
    bool logout(const std::string& token, const std::string& address);
    bool audit(const std::string& account, const std::string& address, const char* event,
               const std::string& detail = {});

    const std::string& error() const { return db_.error(); }

private:
    bool limited(const std::string& key, int limit, const LoginPolicy& policy, bool& over);
    bool count_failure(const std::string& key, const LoginPolicy& policy);
    bool stored_hash(const std::string& name, std::string& hash, std::string& role, bool& found);
    bool open_session(const std::string& name, Role role, const LoginPolicy& policy, std::string& token,
                      Session& session);

    central::PgConnection& db_;
};

}  // namespace kt42r::portal
