// Small fixtures for tests that drive a DeviceTable with virtual devices.
#pragma once

#include "platform/hid_sim/sim_bus.h"
#include "transport/device_table.h"

#include <set>
#include <vector>

namespace kt42r::test {

// A virtual device that never answers.
struct NullEndpoint : SimEndpoint {
    void on_output_report(const HidReport&) override {}
    bool next_input_report(HidReport&, std::uint32_t) override { return false; }
};

// Accepts every probe and binds each device to the next slot, recording
// which FM_NO were attached and detached.
struct AcceptAllHost : DeviceTableHost {
    std::vector<int> attached;
    std::vector<int> detached;
    int free_link_slot(const std::set<int>&) override { return static_cast<int>(attached.size()); }
    bool probe_machine(HidDevice&) override { return true; }
    void attach_machine(int, int fm_no, HidDevice&) override { attached.push_back(fm_no); }
    void detach_machine(int fm_no) override { detached.push_back(fm_no); }
    void device_notice(const std::string&) override {}
};

}  // namespace kt42r::test
