// The few functions of the system's HID library (hid.dll) that the backend
// calls, declared here from their documented signatures. Only the backend's
// own sources include this header.
#pragma once

#include <windows.h>

namespace kt42r::win32 {

// HIDD_ATTRIBUTES: 12 bytes.
struct HidAttributes {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
static_assert(sizeof(HidAttributes) == 12);

// HIDP_CAPS: 64 bytes; the report lengths include the report id byte.
struct HidCaps {
    USHORT Usage;
    USHORT UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};
static_assert(sizeof(HidCaps) == 64);

// The parser's data of one device: opaque, freed with HidD_FreePreparsedData.
using HidPreparsedData = void*;

inline constexpr LONG HIDP_STATUS_SUCCESS = 0x00110000;

}  // namespace kt42r::win32

extern "C" {
__declspec(dllimport) void __stdcall HidD_GetHidGuid(GUID* hid_guid);
__declspec(dllimport) BOOLEAN __stdcall HidD_GetAttributes(HANDLE device,
                                                           kt42r::win32::HidAttributes* attributes);
__declspec(dllimport) BOOLEAN __stdcall HidD_GetPreparsedData(HANDLE device,
                                                              kt42r::win32::HidPreparsedData* data);
__declspec(dllimport) BOOLEAN __stdcall HidD_FreePreparsedData(kt42r::win32::HidPreparsedData data);
__declspec(dllimport) LONG __stdcall HidP_GetCaps(kt42r::win32::HidPreparsedData data,
                                                  kt42r::win32::HidCaps* caps);
__declspec(dllimport) BOOLEAN __stdcall HidD_SetNumInputBuffers(HANDLE device, ULONG count);
__declspec(dllimport) BOOLEAN __stdcall HidD_GetNumInputBuffers(HANDLE device, ULONG* count);
}
