/*
 * The in-process bus keeps its devices in a map by path, each with a shared present flag and a
 * plug counter. open hands a connection copies of the info, the endpoint pointer and that flag.
 * After unplug drops the device from the map, open connections still hold the endpoint and see the
 * cleared flag, so reads return Gone and writes fail. list_interfaces returns devices in plug
 * order.
 */
#include "platform/hid_sim/sim_bus.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

// Only the front report is checked, so a later item with an earlier tick waits behind it.
bool SimReportQueue::pop_due(HidReport& out, std::uint32_t now_ms)
{
    if (q_.empty())
        return false;
    // Ticks wrap; a report is due when now is not before its due time.
    if (static_cast<std::int32_t>(now_ms - q_.front().due_ms) < 0)
        return false;
    // Wrapped tick example: due 0xFFFFFFF0 and now 5 differ by 21 as a signed value, so the report
    // is due. Now 0xFFFFFFE0 gives -16, which is not yet due.
    out = q_.front().report;
    q_.pop_front();
    return true;
}

namespace {

class SimConnection final : public HidConnection {
public:
    SimConnection(HidInterfaceInfo info, std::shared_ptr<SimEndpoint> endpoint,
                  std::shared_ptr<bool> present, Clock& clock)
        : info_(std::move(info)), endpoint_(std::move(endpoint)), present_(std::move(present)),
          clock_(clock)
    {
    }

    bool get_attributes(std::uint16_t& vendor_id, std::uint16_t& product_id) override
    {
        if (!*present_)
            return false;
        vendor_id = info_.vendor_id;
        product_id = info_.product_id;
        return true;
    }

    HidReadResult read(std::uint8_t* report) override
    {
        // The shared flag is cleared by SimBus::unplug, so every connection to that path reads
        // Gone from then on.
        if (!*present_)
            return HidReadResult::Gone;
        HidReport r;
        if (!endpoint_->next_input_report(r, clock_.tick_ms()))
            return HidReadResult::Nothing;
        std::memcpy(report, r.data(), r.size());
        // Byte 0 is forced to report id 0 whatever the endpoint put there.
        report[0] = 0;
        return HidReadResult::Report;
    }

    bool write(const std::uint8_t* report) override
    {
        if (!*present_)
            return false;
        HidReport r;
        std::memcpy(r.data(), report, r.size());
        endpoint_->on_output_report(r);
        return true;
    }

    int set_input_buffers(int count) override { return count; }

    InputWatch input_watch() const override
    {
        InputWatch w;
        // A present device whose endpoint keeps no timing returns the default, known false, and is
        // read on every look.
        if (*present_ && !endpoint_->input_timed())
            return w;
        w.known = true;
        // An unplugged device is ready at once so that the host reads Gone. A timed wake is set
        // only when present with a report queued.
        w.ready = !*present_;
        w.timed = !w.ready && endpoint_->next_input_due(w.due_ms);
        return w;
    }

private:
    HidInterfaceInfo info_;
    std::shared_ptr<SimEndpoint> endpoint_;
    std::shared_ptr<bool> present_;
    Clock& clock_;
};

}  // namespace

bool SimBus::plug(const std::string& path, std::uint16_t vendor_id, std::uint16_t product_id,
                  std::shared_ptr<SimEndpoint> endpoint)
{
    // A duplicate path is refused and the existing device is left untouched.
    if (devices_.count(path))
        return false;
    // The counter gives each plug a rising order, so a path plugged again sorts after devices
    // plugged before it.
    Device d{{path, vendor_id, product_id}, std::move(endpoint), std::make_shared<bool>(true),
             next_order_++};
    devices_.emplace(path, std::move(d));
    return true;
}

bool SimBus::unplug(const std::string& path)
{
    auto it = devices_.find(path);
    if (it == devices_.end())
        return false;
    *it->second.present = false;
    // The flag is cleared before erasing, because connections outlive this map entry through their
    // shared copy.
    devices_.erase(it);
    return true;
}

std::vector<HidInterfaceInfo> SimBus::list_interfaces()
{
    std::vector<const Device*> sorted;
    for (const auto& [path, d] : devices_)
        sorted.push_back(&d);
    // The map iterates by path, so the list is re-sorted into plug order to keep the enumeration
    // index stable.
    std::sort(sorted.begin(), sorted.end(),
              [](const Device* a, const Device* b) { return a->order < b->order; });
    std::vector<HidInterfaceInfo> out;
    for (const Device* d : sorted)
        out.push_back(d->info);
    return out;
}

std::unique_ptr<HidConnection> SimBus::open(const std::string& path)
{
    auto it = devices_.find(path);
    // An unplugged or never plugged path gives nullptr.
    if (it == devices_.end())
        return nullptr;
    const Device& d = it->second;
    return std::make_unique<SimConnection>(d.info, d.endpoint, d.present, clock_);
}

}  // namespace kt42r
