// Whether two device paths name one device, as the system compares them:
// exactly on Linux (hidraw nodes, socket files), ignoring letter case on
// Windows (device interface names). The device table asks only this.
#pragma once

#include <string_view>

namespace kt42r {

bool same_device_path(std::string_view a, std::string_view b);

}  // namespace kt42r
