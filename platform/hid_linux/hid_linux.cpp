#include "platform/hid_linux/hid_linux.h"

#include <hidapi/hidapi.h>

#include <cstring>

namespace kt42r {

namespace {

class HidrawConnection final : public HidConnection {
public:
    HidrawConnection(hid_device* dev, std::uint16_t vid, std::uint16_t pid)
        : dev_(dev), vid_(vid), pid_(pid)
    {
    }
    ~HidrawConnection() override { hid_close(dev_); }
    HidrawConnection(const HidrawConnection&) = delete;
    HidrawConnection& operator=(const HidrawConnection&) = delete;

    bool get_attributes(std::uint16_t& vendor_id, std::uint16_t& product_id) override
    {
        vendor_id = vid_;
        product_id = pid_;
        return true;
    }

    // hidraw hands a device without numbered reports its 64 data bytes
    // without the report id; put them behind a 0 to make the 65-byte
    // report the transport expects.
    HidReadResult read(std::uint8_t* report) override
    {
        unsigned char data[HID_REPORT_SIZE] = {};
        int n = hid_read_timeout(dev_, data, HID_REPORT_SIZE - 1, 0);
        if (n < 0)
            return HidReadResult::Gone;
        if (n == 0)
            return HidReadResult::Nothing;
        report[0] = 0;
        std::memcpy(report + 1, data, static_cast<std::size_t>(n));
        return HidReadResult::Report;
    }

    // The kernel drops byte 0 (report id 0) of the 65 written.
    bool write(const std::uint8_t* report) override
    {
        return hid_write(dev_, report, HID_REPORT_SIZE) >= 0;
    }

    // hidraw keeps its own queue per open file (64 reports in the kernel);
    // it cannot be set from user space, so the count asked for stands.
    int set_input_buffers(int count) override { return count; }

private:
    hid_device* dev_;
    std::uint16_t vid_;
    std::uint16_t pid_;
};

}  // namespace

HidLinuxBackend::HidLinuxBackend() : ok_(hid_init() == 0) {}

HidLinuxBackend::~HidLinuxBackend()
{
    if (ok_)
        hid_exit();
}

std::vector<HidInterfaceInfo> HidLinuxBackend::list_interfaces()
{
    std::vector<HidInterfaceInfo> out;
    if (!ok_)
        return out;
    // NULL means nothing matched, which is no error.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* p = list; p; p = p->next) {
        if (p->path)
            out.push_back({p->path, p->vendor_id, p->product_id});
    }
    hid_free_enumeration(list);
    return out;
}

std::unique_ptr<HidConnection> HidLinuxBackend::open(const std::string& path)
{
    if (!ok_)
        return nullptr;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    bool found = false;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* p = list; p; p = p->next) {
        if (p->path && path == p->path) {
            vid = p->vendor_id;
            pid = p->product_id;
            found = true;
            break;
        }
    }
    hid_free_enumeration(list);
    if (!found)
        return nullptr;
    hid_device* dev = hid_open_path(path.c_str());
    if (!dev)
        return nullptr;
    hid_set_nonblocking(dev, 1);
    return std::make_unique<HidrawConnection>(dev, vid, pid);
}

}  // namespace kt42r
