/*
 * Issues, revokes and resolves the API's bearer tokens, and every query matches on token_hash of a
 * token, not on its text. holder checks the header's form first and queries only for a well-formed
 * token.
 */
#include "portal/api_tokens.h"

#include <cctype>

namespace kt42r::portal {

namespace {

using central::PgRows;

// The token of "Bearer TOKEN" (the scheme in any letter case); "" when
// the header is not that.
std::string bearer_token(const std::string& header)
{
    constexpr std::string_view scheme = "bearer ";
    // "bearer " plus exactly 64 digits is 71 characters, so any other length is refused before
    // either loop runs.
    if (header.size() != scheme.size() + 64)
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return {};
    std::string token = header.substr(scheme.size());
    // Only lowercase hex passes, so a token written with capital A to F is refused.
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return token;
}

}  // namespace

bool TokenStore::add(const std::string& account, std::string& token, std::string& message)
{
    token = random_token();
    PgRows rows;
    if (token.empty()) {
        message = "no random token could be made";
        return false;
    }
    // INSERT ... SELECT inserts nothing when no account has that name, so affected 0 means an
    // unknown account and the call returns false; token is to be shown only when it returns true.
    if (!db_.query("INSERT INTO portal_tokens (token_hash, account) "
                   "SELECT $1, name FROM portal_accounts WHERE name = $2",
                   {token_hash(token), account}, rows)) {
        message = db_.error();
        return false;
    }
    message = rows.affected ? "token for " + account + " made; it is shown this once" : "no account " + account;
    return rows.affected == 1;
}

bool TokenStore::revoke(const std::string& account, std::string& message)
{
    PgRows rows;
    if (!db_.query("DELETE FROM portal_tokens WHERE account = $1", {account}, rows)) {
        message = db_.error();
        return false;
    }
    message = std::to_string(rows.affected) + " token(s) of " + account + " revoked";
    // Revoking an account that has no tokens still succeeds and reports 0.
    return true;
}

bool TokenStore::holder(const std::string& authorization, Session& session, bool& found)
{
    found = false;
    const std::string token = bearer_token(authorization);
    // A malformed header is not a failure: the answer is true with found false, and no query is
    // made.
    if (token.empty())
        return true;
    PgRows rows;
    if (!db_.query(std::string("SELECT a.name, a.role, ") + ACCOUNT_CUSTOMERS_SQL +
                   " FROM portal_tokens t JOIN portal_accounts a ON a.name = t.account "
                   "WHERE t.token_hash = $1",
                   {token_hash(token)}, rows))
        return false;
    // An unknown token gives no row, and a role that parse_role refuses also leaves found false.
    const std::optional<Role> role = rows.rows.empty() ? std::nullopt : parse_role(rows.rows[0][1]);
    if (role) {
        session = Session{rows.rows[0][0], *role, {}, lines_of(rows.rows[0][2])};
        found = true;
    }
    return true;
}

}  // namespace kt42r::portal
