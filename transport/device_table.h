// The device table: up to ten opened machine devices indexed by FM_NO,
// their discovery at start-up, and their arrival and removal afterwards.
//
// Every device that opens with the machine ids is probed; one that answers
// as a supported machine is attached to the first free link slot. While a
// probe waits (it pumps the host's events), a nested arrival can neither
// take the probed device's entry nor its chosen slot, and a nested removal
// of the probed device ends the probe's wait and is carried out once the
// probe has returned. A device that cannot be used (no answer as a machine,
// a full table, no free slot) is told to the host with its path.
#pragma once

#include "platform/hid_backend.h"
#include "platform/hotplug.h"
#include "transport/hid_device.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kt42r {

inline constexpr int MAX_DEVICES = 10;

// One bit per FM_NO.
using DeviceSet = std::bitset<MAX_DEVICES>;

// A device that Timer1 reads, and how to tell that it has input.
struct WatchedDevice {
    int fm_no = 0;
    InputWatch watch;
};

// What the device table needs of the main window and the link manager.
class DeviceTableHost {
public:
    virtual ~DeviceTableHost() = default;
    // The first link slot (0..19) that is not active and not in reserved;
    // -1 when there is none.
    virtual int free_link_slot(const std::set<int>& reserved) = 0;
    // Asks the device who it is ('A', 10 000 ms; pumps events while it
    // waits). True when it answered as a supported machine (is_supported_kind).
    virtual bool probe_machine(HidDevice& device) = 0;
    // Binds the device to the slot (the tab control is shown first).
    virtual void attach_machine(int slot, int fm_no, HidDevice& device) = 0;
    // Detaches the active slot bound to fm_no, if any.
    virtual void detach_machine(int fm_no) = 0;
    // The operator is told: a device that cannot be used, named by its path.
    virtual void device_notice(const std::string& text) = 0;
};

class DeviceTable {
public:
    DeviceTable(HidBackend& backend, DeviceTableHost& host);
    ~DeviceTable();
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    // Opens every matching device present, product id 0x2001 first, and
    // identifies each; stops at ten devices.
    void scan_devices();
    // Arrival or removal of the device at path.
    void on_device_change(DeviceChange change, const std::string& path);
    void identify_machine(int fm_no);
    void detach_device(int fm_no);
    void close_all_devices();

    // Timer1: gathers input reports of identified devices that await a
    // reply, and drops those of devices that failed their probe. A device
    // found gone is removed as if the system had said so, which frees its
    // entry.
    void poll_identified() { poll_identified(DeviceSet().set()); }
    // The same for the devices in which alone: a host that knows which
    // devices have input reads only those.
    void poll_identified(DeviceSet which);
    // The devices poll_identified reads (identified ones awaiting a reply,
    // and those that failed their probe) and how each tells of its input.
    void watched_devices(std::vector<WatchedDevice>& out) const;

    HidDevice* device(int fm_no) const;
    bool identified(int fm_no) const;
    int high_water() const { return high_water_; }
    int connected() const { return connected_; }

private:
    struct Entry {
        std::unique_ptr<HidDevice> device;
        bool identified = false;
        bool probing = false;
        bool remove_pending = false;
    };
    int first_empty_entry() const;
    // The entry holding the device at path (other than except), or -1.
    int entry_of(const std::string& path, int except) const;
    void arrive(const std::string& path);
    bool found_gone(int fm_no, bool awaiting_only);
    void tell_table_full(std::uint16_t pid, std::uint8_t index);
    void notice(const char* format, const std::string& path);
    bool open_into(int fm_no, const std::string& path);
    void remove_entry(int fm_no);
    void clear_entry(int fm_no);

    HidBackend& backend_;
    DeviceTableHost& host_;
    std::array<Entry, MAX_DEVICES> entries_{};
    int high_water_ = 0;
    int connected_ = 0;
    std::set<int> reserved_slots_;
};

}  // namespace kt42r
