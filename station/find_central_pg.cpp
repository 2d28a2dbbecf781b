/*
 * Runs a search of the central database. The URL is vetted first (2 when refused), then the store
 * is opened, a non-empty intake is turned into drive serials on the query, opened is called, and
 * each match is handed on as a FoundRecord. A failure to open, narrow or search gives 3.
 */
#include "station/find_central.h"

#include "central/central_link.h"
#include "central/central_search.h"
#include "central/central_store.h"

namespace kt42r {

int find_central(const std::string& url, RecordQuery query, const IntakeFilter& intake,
                 const std::function<void()>& opened, const FoundFn& each, std::string& message)
{
    if (!usable_central_url(url, message))
        return 2;
    central::CentralStore store("");
    if (!store.open(url, message))
        return 3;
    if (!intake.empty()) {
        // query is this call's own copy, so engaging serial_in here leaves the caller's query
        // unnarrowed.
        query.serial_in.emplace();
        if (!central::intake_serials(store.connection(), intake, *query.serial_in, message))
            return 3;
    }
    opened();
    const bool searched = central::search_records(
        store.connection(), query,
        [&](const central::CentralMatch& m) {
            // Central keeps these texts in the form the outputs show.
            each({m.machine_id, m.machine_name,
                  index::decode_index_row(m.record.data(), m.kind, 0, m.generation),
                  {m.record.begin(), m.record.end()}});
            return true;
        },
        message);
    return searched ? 0 : 3;
}

}  // namespace kt42r
