// "A record was stored", as everything beside the link hears it: the
// machine pages' lists, the search index, the central sender. The core
// publishes each event to a list of listeners, in the order they were
// added. Calls come on the timers' path: a listener hands the news over
// and returns at once (never waits for a disk or a network).
#pragma once

#include "model/machine_info.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r {

// One record now whole in a machine's log data file.
struct RecordStored {
    int slot = -1;                 // the link slot that fetched it
    const MachineInfo& machine;    // the machine's state after it
    const std::string& log_data_path;
    std::uint32_t record_no = 0;   // as the machine numbers it
    std::uint32_t generation = 0;  // its log generation (0: not known)
    const std::uint8_t* record = nullptr;  // its 256 bytes as stored
};

class RecordListener {
public:
    virtual ~RecordListener() = default;
    // The database is open at start-up; its folder holds every log data file.
    virtual void store_opened(const std::string& /*database_dir*/) {}
    // A machine the monitor knows: each one of the database at start-up
    // (before store_opened), and each machine at its identification.
    virtual void machine_known(const MachineInfo& /*info*/, const std::string& /*log_data_path*/) {}
    virtual void record_stored(const RecordStored& event) = 0;
};

// The list. Listeners are not owned: each must outlive the feed or be
// removed first.
class RecordFeed {
public:
    void add(RecordListener& listener) { listeners_.push_back(&listener); }
    void remove(RecordListener& listener) { std::erase(listeners_, &listener); }

    void store_opened(const std::string& database_dir) const
    {
        for (RecordListener* l : listeners_)
            l->store_opened(database_dir);
    }
    void machine_known(const MachineInfo& info, const std::string& log_data_path) const
    {
        for (RecordListener* l : listeners_)
            l->machine_known(info, log_data_path);
    }
    void record_stored(const RecordStored& event) const
    {
        for (RecordListener* l : listeners_)
            l->record_stored(event);
    }

private:
    std::vector<RecordListener*> listeners_;
};

}  // namespace kt42r
