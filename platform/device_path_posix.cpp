/*
 * Exact comparison: two paths match only when every byte is equal.
 */
#include "platform/device_path.h"

namespace kt42r {

bool same_device_path(std::string_view a, std::string_view b)
{
    return a == b;
}

}  // namespace kt42r
