// Checks of sampled drives recorded in the portal by auditors and
// managers, kept in central's portal_verifications (schema 7): a row per
// check, never changed, the latest shown beside the stations' checks
// (lot_store.h). The lot and its sample are read through the pages' role,
// the check and its audit row are written through the accounts' role, in
// one transaction. Blocks on the database.
#pragma once

#include "central/pg_connection.h"
#include "portal/accounts.h"

#include <cstddef>
#include <string>

namespace kt42r::portal {

// The most bytes of a check's note.
inline constexpr std::size_t CHECK_NOTE_MAX = 500;

// The lot page's form of one sampled drive.
struct CheckForm {
    std::string csrf, lot, serial, method, result, note;
};

enum class CheckOutcome {
    Recorded,
    Refused,      // the form's token is not the session's (403)
    NotFound,     // no such lot, or the account may not record: "No such lot." (404)
    Invalid,      // a drive outside the sample or a field at fault; message says which (400)
    Unavailable,  // the database failed (503)
};

struct CheckAnswer {
    CheckOutcome outcome = CheckOutcome::Unavailable;
    std::string message;
    std::string lot;  // the lot's name as the intake writes it, once found
};

// Whether the role may record checks of the sample.
constexpr bool records_checks(Role role)
{
    return role == Role::Manager || role == Role::Auditor;
}

// Records the form's check as who, dated now (check_time_now(): the
// portal's clock in UTC); address goes to the audit trail.
CheckAnswer record_sample_check(central::PgConnection& pages, central::PgConnection& accounts, const Session& who,
                                const CheckForm& form, const std::string& address, const std::string& now);

}  // namespace kt42r::portal
