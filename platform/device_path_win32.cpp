#include "platform/device_path.h"

#include <algorithm>
#include <cctype>

namespace kt42r {

// Interface names differ in letter case between the enumeration and the
// device-change message; Windows treats them as one name.
bool same_device_path(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace kt42r
