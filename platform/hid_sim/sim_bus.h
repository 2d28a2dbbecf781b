// The virtual USB bus: devices that live in this process, registered and
// used exactly like real ones through the HidBackend interface.
#pragma once

#include "platform/hid_backend.h"
#include "util/clock.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace kt42r {

using HidReport = std::array<std::uint8_t, HID_REPORT_SIZE>;

// The device side of a virtual device: it takes output reports and hands
// out input reports when they are due.
class SimEndpoint {
public:
    virtual ~SimEndpoint() = default;
    virtual void on_output_report(const HidReport& report) = 0;
    // The next input report due at tick now_ms, if any.
    virtual bool next_input_report(HidReport& out, std::uint32_t now_ms) = 0;
    // Whether the endpoint tells when its reports become readable; if so,
    // next_input_due gives the tick of the next one (false: none queued).
    virtual bool input_timed() const { return false; }
    virtual bool next_input_due(std::uint32_t&) const { return false; }
};

// A helper queue for endpoints: reports with the tick they become readable.
class SimReportQueue {
public:
    void push(const HidReport& report, std::uint32_t due_ms) { q_.push_back({report, due_ms}); }
    bool pop_due(HidReport& out, std::uint32_t now_ms);
    // The tick at which the first report becomes readable; false when empty.
    bool first_due(std::uint32_t& due_ms) const
    {
        if (q_.empty())
            return false;
        due_ms = q_.front().due_ms;
        return true;
    }
    void clear() { q_.clear(); }
    std::size_t size() const { return q_.size(); }

private:
    struct Item {
        HidReport report;
        std::uint32_t due_ms;
    };
    std::deque<Item> q_;
};

class SimBus final : public HidBackend {
public:
    explicit SimBus(Clock& clock) : clock_(clock) {}

    // Plugs a device in at path (the path must be new). Returns false when
    // the path is taken.
    bool plug(const std::string& path, std::uint16_t vendor_id, std::uint16_t product_id,
              std::shared_ptr<SimEndpoint> endpoint);
    // Unplugs it: open connections read Gone from then on.
    bool unplug(const std::string& path);
    bool present(const std::string& path) const { return devices_.count(path) != 0; }

    std::vector<HidInterfaceInfo> list_interfaces() override;
    std::unique_ptr<HidConnection> open(const std::string& path) override;

private:
    struct Device {
        HidInterfaceInfo info;
        std::shared_ptr<SimEndpoint> endpoint;
        std::shared_ptr<bool> present;
        std::uint64_t order;
    };
    Clock& clock_;
    std::map<std::string, Device> devices_;
    std::uint64_t next_order_ = 0;
};

}  // namespace kt42r
