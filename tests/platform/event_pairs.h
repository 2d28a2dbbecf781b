// Arrivals and removals as (arrival, path) pairs, which gtest prints
// readably when a comparison fails.
#pragma once

#include "platform/hotplug.h"

#include <string>
#include <utility>
#include <vector>

namespace kt42r {

using Events = std::vector<std::pair<bool, std::string>>;

inline Events as_pairs(const std::vector<HotplugEvent>& events)
{
    Events out;
    for (const auto& e : events)
        out.emplace_back(e.arrival, e.path);
    return out;
}

}  // namespace kt42r
