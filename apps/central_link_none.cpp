#include "apps/central_link.h"

namespace kt42r {

std::string central_unavailable()
{
    return "central collection is not in this build (it was built without libpq)";
}

std::unique_ptr<CentralLink> start_central_link(const CentralRequest& request, const std::string&,
                                                std::string& error)
{
    // A settings file alone does not stop the monitor: it may be shared by
    // builds with and without central collection.
    if (!request.url.empty())
        error = central_unavailable();
    return nullptr;
}

int central_log_copy(const std::string&, const std::string&, const std::string&, MachineInfo&,
                     std::string& message)
{
    message = central_unavailable();
    return 1;
}

}  // namespace kt42r
