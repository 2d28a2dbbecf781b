/*
 * Fails every central search with 3 and the central link's unavailable message, ignoring all other
 * arguments.
 */
#include "central/central_link.h"
#include "station/find_central.h"

namespace kt42r {

int find_central(const std::string&, RecordQuery, const IntakeFilter&, const std::function<void()>&,
                 const FoundFn&, std::string& message)
{
    message = central_unavailable();
    return 3;
}

}  // namespace kt42r
