#include "central/central_link.h"

#include "central/central_settings.h"  // the file's name only: nothing to link
#include "util/file_io.h"

namespace kt42r {

std::string central_unavailable()
{
    return "central collection is not in this build (it was built without libpq)";
}

std::unique_ptr<CentralLink> start_central_link(const CentralRequest& request, const std::string& work_dir,
                                                std::string& error, const LiveStateBoard*)
{
    // A settings file is reported too, but only the command line makes
    // the caller refuse to start.
    if (!request.url.empty() ||
        file_exists(join_path(work_dir, central::CENTRAL_SETTINGS_FILE)))
        error = central_unavailable();
    return nullptr;
}

bool usable_central_url(const std::string&, std::string& message)
{
    message = central_unavailable();
    return false;
}

int central_log_copy(const std::string&, const std::string&, const std::string&, MachineInfo&,
                     std::string& message)
{
    message = central_unavailable();
    return 1;
}

}  // namespace kt42r
