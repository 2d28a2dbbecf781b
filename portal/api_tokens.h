// The API's bearer tokens, one or more per account, in central's
// portal_tokens table through the portal's accounts role. A token is 32
// random bytes as 64 hex digits, shown once when it is made; the database
// keeps only its SHA-256, as it does for session cookies. A token carries
// its account's role as the account has it when the token is used, so a
// changed role or a removed account takes effect at once.
#pragma once

#include "central/pg_connection.h"
#include "portal/accounts.h"

#include <string>

namespace kt42r::portal {

class TokenStore {
public:
    explicit TokenStore(central::PgConnection& db) : db_(db) {}

    // A new token for an existing account; message says what was done.
    bool add(const std::string& account, std::string& token, std::string& message);
    // Ends every token of the account.
    bool revoke(const std::string& account, std::string& message);
    // The account and role of an "Authorization" header's "Bearer TOKEN";
    // found false for a missing, malformed, unknown or revoked token.
    bool holder(const std::string& authorization, Session& session, bool& found);

    const std::string& error() const { return db_.error(); }

private:
    central::PgConnection& db_;
};

}  // namespace kt42r::portal
