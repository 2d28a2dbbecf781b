// What the station's intake knows of a drive, as the certificates and the
// JSON export read it (the store itself lives above, in intake/).
#pragma once

#include "model/record_codec.h"

#include <functional>
#include <string>

namespace kt42r {

// What intake knows of one drive (empty texts, MediaType::Unknown where it
// knows nothing); its values come before the set's settings.
struct DriveIntake {
    std::string customer;
    std::string lot;
    std::string asset_tag;
    std::string destination;
    MediaType media = MediaType::Unknown;
    // The second person's check of a drive of its lot's verification
    // sample, as the page says it; empty: the drive is in no sample.
    std::string sample_check;

    bool empty() const
    {
        return customer.empty() && lot.empty() && asset_tag.empty() && destination.empty() &&
               media == MediaType::Unknown && sample_check.empty();
    }
};
// Looks a drive up by its serial as the reports show it; empty: no intake.
using DriveIntakeLookup = std::function<DriveIntake(const std::string& serial)>;

}  // namespace kt42r
