#include "platform/hid_win32/hid_win32.h"

#include "platform/hid_win32/hid_dll.h"

#include <setupapi.h>

#include <cstring>

namespace kt42r {

namespace {

using win32::HidAttributes;

// Handles are created inheritable, with no security descriptor.
SECURITY_ATTRIBUTES inheritable()
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = nullptr;
    sa.bInheritHandle = TRUE;
    return sa;
}

HANDLE open_path(const std::string& path, DWORD access, DWORD flags)
{
    SECURITY_ATTRIBUTES sa = inheritable();
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       flags, nullptr);
}

bool read_attributes(HANDLE handle, std::uint16_t& vendor_id, std::uint16_t& product_id)
{
    HidAttributes attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(handle, &attributes))
        return false;
    vendor_id = attributes.VendorID;
    product_id = attributes.ProductID;
    return true;
}

HidReportLengths read_caps(HANDLE handle)
{
    HidReportLengths lengths;
    win32::HidPreparsedData data = nullptr;
    if (!HidD_GetPreparsedData(handle, &data))
        return lengths;
    win32::HidCaps caps{};
    if (HidP_GetCaps(data, &caps) == win32::HIDP_STATUS_SUCCESS) {
        lengths.input = caps.InputReportByteLength;
        lengths.output = caps.OutputReportByteLength;
        lengths.feature = caps.FeatureReportByteLength;
    }
    HidD_FreePreparsedData(data);
    return lengths;
}

// One opened device. Reads go through the overlapped handle into a buffer
// of the connection's own: a read is either complete or cancelled (and the
// cancel finished) before read() returns, so no I/O is ever left pending
// on a buffer that could go away.
class Win32Connection final : public HidConnection {
public:
    Win32Connection(HANDLE sync, HANDLE overlapped, HANDLE event, HidReportLengths lengths)
        : sync_(sync), overlapped_(overlapped), event_(event), lengths_(lengths)
    {
        ov_.hEvent = event_;
    }
    ~Win32Connection() override
    {
        CloseHandle(overlapped_);
        CloseHandle(sync_);
        CloseHandle(event_);
    }
    Win32Connection(const Win32Connection&) = delete;
    Win32Connection& operator=(const Win32Connection&) = delete;

    bool get_attributes(std::uint16_t& vendor_id, std::uint16_t& product_id) override
    {
        return read_attributes(sync_, vendor_id, product_id);
    }

    HidReadResult read(std::uint8_t* report) override;

    bool write(const std::uint8_t* report) override
    {
        DWORD written = 0;
        return WriteFile(sync_, report, HID_REPORT_SIZE, &written, nullptr) != FALSE;
    }

    // The count is per handle: it is set on the handle that reads.
    int set_input_buffers(int count) override
    {
        HidD_SetNumInputBuffers(overlapped_, static_cast<ULONG>(count));
        ULONG now = 0;
        if (!HidD_GetNumInputBuffers(overlapped_, &now))
            return 0;
        return static_cast<int>(now);
    }

    HidReportLengths lengths() const { return lengths_; }

private:
    HidReadResult finished(BOOL ok, DWORD bytes, std::uint8_t* report);

    HANDLE sync_;
    HANDLE overlapped_;
    HANDLE event_;
    HidReportLengths lengths_;
    OVERLAPPED ov_{};
    std::uint8_t buffer_[HID_REPORT_SIZE] = {};
};

// The outcome of one read: a report when it completed with data; Gone when
// the device was unplugged; otherwise nothing.
HidReadResult Win32Connection::finished(BOOL ok, DWORD bytes, std::uint8_t* report)
{
    if (ok && bytes > 0) {
        std::memcpy(report, buffer_, HID_REPORT_SIZE);
        return HidReadResult::Report;
    }
    if (!ok && GetLastError() == ERROR_DEVICE_NOT_CONNECTED)
        return HidReadResult::Gone;
    return HidReadResult::Nothing;
}

// ReadFile returns at once with a report the driver has queued; otherwise
// the read is pending and a 0 ms wait tells whether one came meanwhile. A
// read still pending is cancelled; a report that completed it before the
// cancel took effect is kept.
HidReadResult Win32Connection::read(std::uint8_t* report)
{
    std::memset(buffer_, 0, sizeof buffer_);
    ov_.Offset = 0;
    ov_.OffsetHigh = 0;
    DWORD bytes = 0;
    if (ReadFile(overlapped_, buffer_, HID_REPORT_SIZE, &bytes, &ov_))
        return finished(TRUE, bytes, report);
    if (GetLastError() != ERROR_IO_PENDING)
        return finished(FALSE, 0, report);
    DWORD wait = WaitForSingleObject(event_, 0);
    if (wait == WAIT_OBJECT_0)
        return finished(GetOverlappedResult(overlapped_, &ov_, &bytes, FALSE), bytes, report);
    if (!CancelIo(overlapped_))
        return HidReadResult::Nothing;
    // Waits only for the cancel to finish, which the driver does at once.
    BOOL ok = GetOverlappedResult(overlapped_, &ov_, &bytes, TRUE);
    return finished(ok, bytes, report);
}

}  // namespace

std::vector<HidInterfaceInfo> HidWin32Backend::list_interfaces()
{
    std::vector<HidInterfaceInfo> out;
    GUID hid{};
    HidD_GetHidGuid(&hid);
    HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return out;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, index, &data))
            break;
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
            continue;
        std::vector<std::uint8_t> buffer(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // The size of the fixed part, which differs between 32 and 64 bit.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
            continue;
        HidInterfaceInfo info;
        info.path = detail->DevicePath;
        // Access 0 asks for the attributes only; it works on devices that
        // the system keeps for itself, such as keyboards.
        HANDLE query = open_path(info.path, 0, 0);
        if (query != INVALID_HANDLE_VALUE) {
            read_attributes(query, info.vendor_id, info.product_id);
            CloseHandle(query);
        }
        out.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

std::unique_ptr<HidConnection> HidWin32Backend::open(const std::string& path)
{
    HANDLE sync = open_path(path, GENERIC_READ | GENERIC_WRITE, 0);
    if (sync == INVALID_HANDLE_VALUE)
        return nullptr;
    HidReportLengths lengths = read_caps(sync);
    HANDLE overlapped = open_path(path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    if (overlapped == INVALID_HANDLE_VALUE) {
        CloseHandle(sync);
        return nullptr;
    }
    // Manual reset, created signalled, unnamed: one per device.
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (!event) {
        CloseHandle(overlapped);
        CloseHandle(sync);
        return nullptr;
    }
    return std::make_unique<Win32Connection>(sync, overlapped, event, lengths);
}

HidReportLengths report_lengths(const HidConnection& connection)
{
    if (const auto* c = dynamic_cast<const Win32Connection*>(&connection))
        return c->lengths();
    return {};
}

InterfaceClass hid_interface_class()
{
    GUID hid{};
    HidD_GetHidGuid(&hid);
    InterfaceClass bytes{};
    static_assert(sizeof hid == bytes.size());
    std::memcpy(bytes.data(), &hid, bytes.size());
    return bytes;
}

}  // namespace kt42r
