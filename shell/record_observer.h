// Who hears of the machines and their stored log records besides the page:
// the central sender. Calls come on the timer thread and must return at
// once (hand the news over, never wait for a network or a disk).
#pragma once

#include "model/machine_info.h"

namespace kt42r {

class StoredRecordObserver {
public:
    virtual ~StoredRecordObserver() = default;
    // A machine the monitor knows: each one of the database at start, and
    // each machine at its identification.
    virtual void machine_known(const MachineInfo& info) = 0;
    // A record of the machine is now whole in its log data file.
    virtual void record_stored(const MachineInfo& info) = 0;
};

}  // namespace kt42r
