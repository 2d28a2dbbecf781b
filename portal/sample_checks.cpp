/*
 * Validates one check of a sampled drive sent from the lot page and stores it with its audit row.
 * record_sample_check passes the form through a fixed order of gates: the form token, the role and
 * lot name, the lot read through the pages connection, membership in the sample, the check's
 * fields, and the note. Only after all of them does it write through the accounts connection.
 * Every exit returns a CheckAnswer whose outcome names the gate that stopped it.
 */
#include "portal/sample_checks.h"

#include "intake/intake_store.h"
#include "portal/lot_store.h"
#include "util/text.h"

#include <algorithm>

namespace kt42r::portal {

namespace {

using central::PgConnection;
using central::PgRows;

// The lot stays empty for answers given before the lot was found.
CheckAnswer answer(CheckOutcome outcome, std::string message, std::string lot = {})
{
    return {outcome, std::move(message), std::move(lot)};
}

// The check and its audit row, both or neither.
bool insert_check(PgConnection& accounts, const SampleVerification& v, const std::string& note,
                  const std::string& address)
{
    PgRows rows;
    const bool ok =
        accounts.exec("BEGIN") &&
        accounts.query("INSERT INTO portal_verifications (lot_key, serial_key, lot, serial, verifier, method, result, "
                       "note, checked) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9::timestamptz)",
                       {intake_key(v.lot), intake_key(v.serial), v.lot, v.serial, v.verifier, v.method, v.result, note,
                        v.when},
                       rows) &&
        AccountStore(accounts).audit(v.verifier, address, "sample_check",
                                     "lot " + v.lot + ", drive " + v.serial + ": " + v.result) &&
        accounts.exec("COMMIT");
    // ROLLBACK is sent only while the connection is up; it also ends a transaction that PostgreSQL
    // aborted on an error, so later statements on this shared connection are not refused.
    if (!ok && accounts.connected())
        accounts.exec("ROLLBACK");
    return ok;
}

}  // namespace

CheckAnswer record_sample_check(PgConnection& pages, PgConnection& accounts, const Session& who,
                                const CheckForm& form, const std::string& address, const std::string& now)
{
    // The empty test matters: an empty form token would otherwise match a session whose token is
    // empty.
    if (form.csrf.empty() || form.csrf != who.csrf)
        return answer(CheckOutcome::Refused, "The form has expired or did not come from this portal.");
    // A customer is told what a missing lot tells: nothing.
    if (!records_checks(who.role) || form.lot.empty() || form.lot.size() > LOT_NAME_MAX)
        return answer(CheckOutcome::NotFound, "No such lot.");
    LotView lot;
    bool found = false;
    // A read that fails gives Unavailable with the pages connection's error; a read that succeeds
    // but finds nothing gives NotFound.
    if (!LotReader(pages).read(form.lot, drive_scope(who), lot, found))
        return answer(CheckOutcome::Unavailable, pages.error());
    if (!found)
        return answer(CheckOutcome::NotFound, "No such lot.");
    // Matching goes through same_key, and the row stores the sample's own spelling (*sampled), not
    // the form's.
    const auto sampled = std::find_if(lot.sample.begin(), lot.sample.end(),
                                      [&](const std::string& s) { return same_key(s, form.serial); });
    if (sampled == lot.sample.end())
        return answer(CheckOutcome::Invalid, "This drive is not in the lot's verification sample.", lot.lot);
    const SampleVerification v{lot.lot, *sampled, who.account, form.method, form.result, now};
    std::string error;
    if (!check_verification(v, error))
        return answer(CheckOutcome::Invalid, error, lot.lot);
    // The limit is in bytes, so 500 bytes hold fewer characters of multi-byte UTF-8.
    if (form.note.size() > CHECK_NOTE_MAX || !printable_utf8_line(form.note))
        return answer(CheckOutcome::Invalid,
                      "note: at most " + std::to_string(CHECK_NOTE_MAX) +
                          " bytes of UTF-8 text without control characters",
                      lot.lot);
    // address reaches only the audit row.
    if (!insert_check(accounts, v, form.note, address))
        return answer(CheckOutcome::Unavailable, accounts.error(), lot.lot);
    return answer(CheckOutcome::Recorded, {}, lot.lot);
}

}  // namespace kt42r::portal
