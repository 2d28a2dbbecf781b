// The Linux HID backend: hidapi's hidraw library for report I/O.
#pragma once

#include "platform/hid_backend.h"

namespace kt42r {

class HidLinuxBackend final : public HidBackend {
public:
    HidLinuxBackend();
    ~HidLinuxBackend() override;
    HidLinuxBackend(const HidLinuxBackend&) = delete;
    HidLinuxBackend& operator=(const HidLinuxBackend&) = delete;

    bool ok() const { return ok_; }
    std::vector<HidInterfaceInfo> list_interfaces() override;
    std::unique_ptr<HidConnection> open(const std::string& path) override;

private:
    bool ok_ = false;
};

}  // namespace kt42r
