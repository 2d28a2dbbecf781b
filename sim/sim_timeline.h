// Plugs virtual machines in and unplugs them as their settings say: each
// at its plug time, and out again when its unplug is due (the machine
// swallows the first command after its unplug time and the device goes at
// once, in the middle of that exchange; an idle machine goes at the time).
// Where they are plugged in is a SimPlugPoint: the in-process SimBus of
// --simulate, or kt42r-sim's socket folder. Several settings with the
// same id give one machine that comes and goes; each plug is a new machine
// built from its own settings.
#pragma once

#include "platform/hid_sim/sim_bus.h"
#include "sim/sim_machine.h"
#include "sim/sim_settings.h"
#include "util/clock.h"

#include <memory>
#include <string>
#include <vector>

namespace kt42r {

class SimPlugPoint {
public:
    virtual ~SimPlugPoint() = default;
    // The device's path for a machine of these settings.
    virtual std::string path(const SimSettings& settings) const = 0;
    virtual bool present(const std::string& path) const = 0;
    // A new machine from settings (its times counted from start_ms), now
    // present at path(settings); null when it cannot be plugged in.
    virtual std::shared_ptr<SimMachine> plug(const SimSettings& settings, std::uint32_t start_ms) = 0;
    virtual void unplug(const std::string& path) = 0;
};

class SimTimeline {
public:
    enum class State { Waiting, Plugged, Gone };
    struct Entry {
        SimSettings settings;
        std::string path;  // the plug point's, "sim:<id>" on the bus
        State state = State::Waiting;
        std::shared_ptr<SimMachine> machine;  // from its plug on
    };

    // Plug and unplug times count from start_ms. The bus (or plug point)
    // and clock must outlive the timeline.
    SimTimeline(SimBus& bus, Clock& clock, std::uint32_t start_ms);
    SimTimeline(SimPlugPoint& point, Clock& clock, std::uint32_t start_ms);
    ~SimTimeline();

    void add(const SimSettings& settings);
    // Plugs what is due and unplugs idle machines whose unplug time has
    // passed. Call it from the host's loop (every 10 ms is plenty); returns
    // true when a device came or went, so the host can look for arrivals.
    bool update();

    const std::vector<std::unique_ptr<Entry>>& entries() const { return entries_; }

private:
    void unplug(Entry& entry);

    std::unique_ptr<SimPlugPoint> own_point_;  // the bus's, when given a bus
    SimPlugPoint& point_;
    Clock& clock_;
    std::uint32_t start_ms_;
    std::vector<std::unique_ptr<Entry>> entries_;
    bool changed_ = false;
};

}  // namespace kt42r
