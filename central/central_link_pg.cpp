/*
 * Connects the programs to a PostgreSQL central database. start_central_link merges the working
 * folder's settings file with the command line and starts a CentralSender inside SenderLink, which
 * hands on the sender's listener, status and notes. usable_central_url checks a URL for
 * command-line use. central_log_copy rebuilds one machine's log data file from its central
 * records. All three refuse a URL holding a password before doing anything else.
 */
#include "central/central_link.h"

#include "central/central_sender.h"
#include "central/central_settings.h"
#include "central/central_store.h"
#include "central/pg_connection.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "util/file_io.h"

namespace kt42r {

namespace {

const char* const PASSWORD_IN_URL =
    "--central: keep the password out of the URL (it would show in the process list); "
    "put it in ~/.pgpass, PGPASSFILE or a service file";

class SenderLink final : public CentralLink {
public:
    // The sender starts at construction, so the link is already running when start_central_link
    // returns it.
    explicit SenderLink(central::SenderSettings settings) : sender_(std::move(settings))
    {
        sender_.start();
    }
    RecordListener& listener() override { return sender_.listener(); }
    std::string status_text() override { return central::state_text(sender_.state()); }
    std::string status_line() override { return central::state_line(sender_.state()); }
    std::string status_tip() override { return sender_.state().problem; }
    std::vector<std::string> take_notes() override { return sender_.take_notes(); }
    void stop() override { sender_.stop(); }
    bool status_changed() override
    {
        const central::SenderState s = sender_.state();
        // The first call always reports a change so the first status is shown. Only phase and
        // problem are compared, so a count that changes alone is no change.
        const bool changed = s.phase != last_.phase || s.problem != last_.problem || first_;
        last_ = s;
        first_ = false;
        return changed;
    }

private:
    central::CentralSender sender_;
    central::SenderState last_;
    bool first_ = true;
};

}  // namespace

std::string central_unavailable()
{
    return {};
}

std::unique_ptr<CentralLink> start_central_link(const CentralRequest& request, const std::string& work_dir,
                                                std::string& error, const LiveStateBoard* live)
{
    if (central::url_has_password(request.url)) {
        error = PASSWORD_IN_URL;
        return nullptr;
    }
    central::CentralSettings settings;
    std::vector<std::string> problems;
    if (!central::read_central_settings(join_path(work_dir, central::CENTRAL_SETTINGS_FILE),
                                        settings, problems)) {
        // The settings file cannot be used; its first problem becomes the error.
        error = problems.front();
        return nullptr;
    }
    // Non-empty command-line values override the settings file; empty ones leave the file's values
    // in place.
    if (!request.url.empty())
        settings.url = request.url;
    if (!request.station.empty())
        settings.station = request.station;
    // No URL anywhere means central collection is not wanted: null, with error left untouched.
    if (settings.url.empty())
        return nullptr;
    // describe_url gives an empty result for a URL that cannot be used and puts the reason into
    // error.
    if (central::describe_url(settings.url, &error).empty())
        return nullptr;
    central::SenderSettings s;
    s.url = settings.url;
    // Without a station name from either source, a default is derived from the working folder.
    s.station = settings.station.empty() ? central::default_station_name(work_dir) : settings.station;
    s.database_dir = join_path(work_dir, LOG_DATABASE_DIR);
    s.cursor_dir = join_path(work_dir, central::CURSOR_DIR);
    s.live = live;
    s.intake_dir = work_dir;
    return std::make_unique<SenderLink>(std::move(s));
}

bool usable_central_url(const std::string& url, std::string& message)
{
    if (central::url_has_password(url)) {
        message = PASSWORD_IN_URL;
        return false;
    }
    return !central::describe_url(url, &message).empty();
}

int central_log_copy(const std::string& url, const std::string& machine_id,
                     const std::string& logdata_path, MachineInfo& info, std::string& message)
{
    if (central::url_has_password(url)) {
        message = PASSWORD_IN_URL;
        return 2;
    }
    central::CentralStore store("");
    bool found = false;
    std::vector<std::uint8_t> records;
    // Failing to open the store or to look up the machine returns 1 with the store's own message.
    if (!store.open(url, message) || !store.fetch_machine(machine_id, info, found, message))
        return 1;
    if (!found) {
        message = "unknown machine \"" + machine_id + "\": the central database has no record of it";
        return 2;
    }
    if (!store.fetch_records(machine_id, records, message))
        return 1;
    // The file is the log data header followed by the fetched records exactly as they came.
    std::vector<std::uint8_t> file = logdata_header();
    file.insert(file.end(), records.begin(), records.end());
    if (!write_file_atomic(logdata_path, file.data(), file.size())) {
        message = "cannot write " + logdata_path;
        return 1;
    }
    return 0;
}

}  // namespace kt42r
