#include "transport/device_table.h"

#include "platform/device_path.h"
#include "util/text.h"

#include <algorithm>

namespace kt42r {

namespace {

// What the operator is told of a device the table cannot use.
constexpr const char* NOT_IDENTIFIED_TEXT =
    "Device %s did not answer as a machine: it stays unused until it is plugged in again";
constexpr const char* TABLE_FULL_TEXT = "Device %s is not used: the table of 10 devices is full";
constexpr const char* NO_SLOT_TEXT = "Device %s is not used: every machine slot is in use";

// Reports an unidentified device may have queued, read in one look.
constexpr int MAX_DROPPED_READS = 64;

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

int DeviceTable::entry_of(const std::string& path, int except) const
{
    for (int i = 0; i < MAX_DEVICES; ++i) {
        const Entry& e = entries_[static_cast<std::size_t>(i)];
        if (i != except && e.device && same_device_path(e.device->path, path))
            return i;
    }
    return -1;
}

void DeviceTable::notice(const char* format, const std::string& path)
{
    host_.device_notice(strprintf(format, path.c_str()));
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
            if (fm_no >= MAX_DEVICES) {
                tell_table_full(pid, index);
                return;
            }
            Entry& e = entries_[static_cast<std::size_t>(fm_no)];
            e.device = std::make_unique<HidDevice>();
            if (!find_next_device(backend_, *e.device, MACHINE_VENDOR_ID, pid, index)) {
                clear_entry(fm_no);
                break;
            }
            if (entry_of(e.device->path, fm_no) >= 0) {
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

// The scan stopped at ten devices: names the next machine it leaves out.
void DeviceTable::tell_table_full(std::uint16_t pid, std::uint8_t index)
{
    HidDevice next;
    for (auto it = std::find(MACHINE_PRODUCT_IDS.begin(), MACHINE_PRODUCT_IDS.end(), pid);
         it != MACHINE_PRODUCT_IDS.end(); ++it, index = 0) {
        if (find_next_device(backend_, next, MACHINE_VENDOR_ID, *it, index)) {
            notice(TABLE_FULL_TEXT, next.path);
            close_device(next);
            return;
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
    if (slot < 0) {
        notice(NO_SLOT_TEXT, dev->path);
        return;
    }
    Entry& e = entries_[static_cast<std::size_t>(fm_no)];
    e.probing = true;
    reserved_slots_.insert(slot);
    bool accepted = host_.probe_machine(*dev);
    reserved_slots_.erase(slot);
    e.probing = false;
    if (e.remove_pending || dev->gone) {
        // Unplugged while the probe waited: finish the removal now that
        // nothing uses the device any more.
        remove_entry(fm_no);
        return;
    }
    if (!accepted) {
        notice(NOT_IDENTIFIED_TEXT, dev->path);
        return;
    }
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
        arrive(path);
        return;
    }
    const int fm_no = entry_of(path, -1);
    if (fm_no < 0)
        return;
    Entry& e = entries_[static_cast<std::size_t>(fm_no)];
    if (e.probing) {
        // The probe's wait ends at once; the removal follows its return.
        e.remove_pending = true;
        e.device->gone = true;
        return;
    }
    remove_entry(fm_no);
}

// A device the table already holds is not opened twice (the start-up scan
// found it before its arrival was reported); one whose device went without
// a removal being reported makes room for the new one.
void DeviceTable::arrive(const std::string& path)
{
    if (const int held = entry_of(path, -1); held >= 0) {
        if (!found_gone(held, false))
            return;
        remove_entry(held);
    }
    const int fm_no = first_empty_entry();
    if (fm_no >= MAX_DEVICES) {
        notice(TABLE_FULL_TEXT, path);
        return;
    }
    if (!open_into(fm_no, path))
        return;
    high_water_ = std::max(high_water_, fm_no + 1);
    ++connected_;
    identify_machine(fm_no);
}

void DeviceTable::close_all_devices()
{
    for (int fm_no = 0; fm_no < high_water_; ++fm_no)
        if (entries_[static_cast<std::size_t>(fm_no)].device)
            clear_entry(fm_no);
}

// Reads what the device has sent, which also tells whether it has gone. An
// identified device gathers its input (Timer1 looks only while it waits for
// a reply; an arrival of its path looks at once); an unidentified one is
// never answered, so its reports are dropped.
bool DeviceTable::found_gone(int fm_no, bool awaiting_only)
{
    Entry& e = entries_[static_cast<std::size_t>(fm_no)];
    if (e.probing)
        return e.device->gone;
    if (e.identified) {
        if (e.device->awaiting_reply || !awaiting_only)
            poll_receive(*e.device);
    } else {
        std::uint8_t report[HID_REPORT_SIZE];
        for (int n = 0; n < MAX_DROPPED_READS && read_report(*e.device, report); ++n) {
        }
    }
    return e.device->gone;
}

void DeviceTable::poll_identified(DeviceSet which)
{
    for (int fm_no = 0; fm_no < high_water_; ++fm_no) {
        Entry& e = entries_[static_cast<std::size_t>(fm_no)];
        if (which[static_cast<std::size_t>(fm_no)] && e.device && !e.probing &&
            found_gone(fm_no, true))
            remove_entry(fm_no);
    }
}

void DeviceTable::watched_devices(std::vector<WatchedDevice>& out) const
{
    out.clear();
    for (int fm_no = 0; fm_no < high_water_; ++fm_no) {
        const Entry& e = entries_[static_cast<std::size_t>(fm_no)];
        if (!e.device || e.probing || (e.identified && !e.device->awaiting_reply))
            continue;
        WatchedDevice w{fm_no, {}};
        // A device that is not open has nothing to read.
        w.watch.known = !e.device->connection;
        if (e.device->connection)
            w.watch = e.device->connection->input_watch();
        out.push_back(w);
    }
}

}  // namespace kt42r
