#include "transport/device_table.h"

#include <algorithm>
#include <cctype>

namespace kt42r {

namespace {

// Device paths are compared ignoring letter case, as the system treats them.
bool same_path(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

DeviceTable::DeviceTable(HidBackend& backend, DeviceTableHost& host) : backend_(backend), host_(host)
{
}

DeviceTable::~DeviceTable()
{
    close_all_devices();
}

HidDevice* DeviceTable::device(int fm_no) const
{
    if (fm_no < 0 || fm_no >= MAX_DEVICES)
        return nullptr;
    return entries_[static_cast<std::size_t>(fm_no)].device.get();
}

bool DeviceTable::identified(int fm_no) const
{
    return fm_no >= 0 && fm_no < MAX_DEVICES && entries_[static_cast<std::size_t>(fm_no)].identified;
}

// Entries are reused lowest first. An entry at or above the high-water
// count can be taken only by a device being probed during the start-up
// scan, so looking past the count skips it as well.
int DeviceTable::first_empty_entry() const
{
    for (int i = 0; i < MAX_DEVICES; ++i)
        if (!entries_[static_cast<std::size_t>(i)].device)
            return i;
    return MAX_DEVICES;
}

void DeviceTable::clear_entry(int fm_no)
{
    Entry& e = entries_[static_cast<std::size_t>(fm_no)];
    e.identified = false;
    if (e.device)
        close_device(*e.device);
    e.device.reset();
    e.remove_pending = false;
}

bool DeviceTable::path_in_table(const std::string& path, int except) const
{
    for (int i = 0; i < MAX_DEVICES; ++i) {
        const Entry& e = entries_[static_cast<std::size_t>(i)];
        if (i != except && e.device && same_path(e.device->path, path))
            return true;
    }
    return false;
}

// The high-water count is not reset here: a device that arrived while the
// start-up sequence ran may be in the middle of its probe (the scan itself
// can run inside that probe's wait), and Timer1 and removal look only below
// the count.
void DeviceTable::scan_devices()
{
    for (std::uint16_t pid : MACHINE_PRODUCT_IDS) {
        std::uint8_t index = 0;
        for (;;) {
            int fm_no = first_empty_entry();
            if (fm_no >= MAX_DEVICES)
                return;
            Entry& e = entries_[static_cast<std::size_t>(fm_no)];
            e.device = std::make_unique<HidDevice>();
            if (!find_next_device(backend_, *e.device, MACHINE_VENDOR_ID, pid, index)) {
                clear_entry(fm_no);
                break;
            }
            if (path_in_table(e.device->path, fm_no)) {
                // Arrived while an earlier probe of this scan waited and
                // already opened through its arrival: one entry per device.
                clear_entry(fm_no);
                continue;
            }
            ++connected_;
            high_water_ = std::max(high_water_, fm_no + 1);
            identify_machine(fm_no);
        }
    }
}

void DeviceTable::identify_machine(int fm_no)
{
    HidDevice* dev = device(fm_no);
    if (!dev)
        return;
    const std::uint8_t raw[] = {0x52};
    send_raw_report(*dev, sizeof raw, raw);
    int slot = host_.free_link_slot(reserved_slots_);
    if (slot < 0)
        return;
    Entry& e = entries_[static_cast<std::size_t>(fm_no)];
    e.probing = true;
    reserved_slots_.insert(slot);
    bool accepted = host_.probe_machine(*dev);
    reserved_slots_.erase(slot);
    e.probing = false;
    if (e.remove_pending) {
        // Unplugged while the probe waited: finish the removal now that
        // nothing uses the device any more.
        remove_entry(fm_no);
        return;
    }
    if (!accepted)
        return;
    host_.attach_machine(slot, fm_no, *dev);
    e.identified = true;
}

void DeviceTable::detach_device(int fm_no)
{
    if (fm_no < 0 || fm_no >= MAX_DEVICES)
        return;
    entries_[static_cast<std::size_t>(fm_no)].identified = false;
    host_.detach_machine(fm_no);
}

bool DeviceTable::open_into(int fm_no, const std::string& path)
{
    Entry& e = entries_[static_cast<std::size_t>(fm_no)];
    e.device = std::make_unique<HidDevice>();
    for (std::uint16_t pid : MACHINE_PRODUCT_IDS) {
        if (open_device_path(backend_, *e.device, path, MACHINE_VENDOR_ID, pid))
            return true;
    }
    clear_entry(fm_no);
    return false;
}

void DeviceTable::remove_entry(int fm_no)
{
    detach_device(fm_no);
    clear_entry(fm_no);
    --connected_;
}

void DeviceTable::on_device_change(DeviceChange change, const std::string& path)
{
    if (change == DeviceChange::Arrival) {
        int fm_no = first_empty_entry();
        if (fm_no >= MAX_DEVICES)
            return;
        if (!open_into(fm_no, path))
            return;
        high_water_ = std::max(high_water_, fm_no + 1);
        ++connected_;
        identify_machine(fm_no);
        return;
    }
    for (int fm_no = 0; fm_no < high_water_; ++fm_no) {
        Entry& e = entries_[static_cast<std::size_t>(fm_no)];
        if (!e.device || !same_path(e.device->path, path))
            continue;
        if (e.probing) {
            e.remove_pending = true;
            return;
        }
        remove_entry(fm_no);
        return;
    }
}

void DeviceTable::close_all_devices()
{
    for (int fm_no = 0; fm_no < high_water_; ++fm_no)
        if (entries_[static_cast<std::size_t>(fm_no)].device)
            clear_entry(fm_no);
}

void DeviceTable::poll_identified()
{
    for (int fm_no = 0; fm_no < high_water_; ++fm_no) {
        Entry& e = entries_[static_cast<std::size_t>(fm_no)];
        if (!e.device || !e.identified || !e.device->awaiting_reply)
            continue;
        poll_receive(*e.device);
        if (e.device->gone)
            on_device_change(DeviceChange::Removal, e.device->path);
    }
}

}  // namespace kt42r
