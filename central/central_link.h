// Central collection as the programs see it: central_link_pg.cpp where the
// build has libpq (central/), central_link_none.cpp where it has not; the
// choice is CMake's.
#pragma once

#include "model/machine_info.h"
#include "shell/live_state.h"
#include "shell/record_feed.h"

#include <memory>
#include <string>
#include <vector>

namespace kt42r {

// Empty when this build has central collection; otherwise the sentence the
// programs print when asked for it.
std::string central_unavailable();

// The monitor's sender, running on its own thread from creation to stop().
class CentralLink {
public:
    virtual ~CentralLink() = default;
    // The sender as a listener of the record feed.
    virtual RecordListener& listener() = 0;
    // The status bar's text and the headless program's line.
    virtual std::string status_text() = 0;
    virtual std::string status_line() = 0;
    // While records cannot be stored, why (the server's words); else "".
    virtual std::string status_tip() = 0;
    // True when the state (up to date, waiting, unreachable and why) is not
    // the one of the last call; a count alone is no change.
    virtual bool status_changed() = 0;
    // Lines for the program log (conflicts and the like), each once.
    virtual std::vector<std::string> take_notes() = 0;
    virtual void stop() = 0;
};

// What the monitor was told: --central URL and --station NAME, else the
// working folder's settings file.
struct CentralRequest {
    std::string url;
    std::string station;
};

// Starts the sender for the working folder work_dir (the process's current
// folder) when a URL is given here or in the settings file; null and no
// error when none is. Null with error when the settings cannot be used
// (a password in request.url: it would show in the process list).
// live: the pages' state the sender sends as the station's heartbeat
// (null: none); it must outlive the link.
std::unique_ptr<CentralLink> start_central_link(const CentralRequest& request, const std::string& work_dir,
                                                std::string& error, const LiveStateBoard* live = nullptr);

// True when url may be used on a command line: it parses and holds no
// password (it would show in the process list). Else false, and why.
bool usable_central_url(const std::string& url, std::string& message);

// Writes the machine's central records, in record number order, as a log
// data file at logdata_path, and gives its MachineInfo as last seen.
// 0 written; 1 the database failed (message says why); 2 a machine the
// central database does not know, or a password in the URL.
int central_log_copy(const std::string& url, const std::string& machine_id,
                     const std::string& logdata_path, MachineInfo& info, std::string& message);

}  // namespace kt42r
