// The tpm probe on Windows: Tbsi_GetDeviceInfo of the TPM Base Services
// (tbs.dll, Windows 8 and later), loaded at run time so that the probe
// loads where the DLL or the function is missing (older Windows, Wine).
// The vendor needs a TPM command; the probe sends none, so the key is left
// out.
#define NOMINMAX
#include <windows.h>

#include <cstdio>

#include "TpmInfo.h"

namespace TpmProbe {

namespace {

// TPM_DEVICE_INFO of tbs.h.
struct DeviceInfo {
    UINT32 structVersion;
    UINT32 tpmVersion;  // 1: TPM 1.2, 2: TPM 2.0
    UINT32 tpmInterfaceType;
    UINT32 tpmImpRevision;
};

const UINT32 kTbsSuccess = 0;
const UINT32 kTbsNoTpm = 0x8028400F;  // TBS_E_TPM_NOT_FOUND

std::string Hex(UINT32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

} // namespace

void Read(Info& info)
{
    HMODULE tbs = LoadLibraryA("tbs.dll");
    if (tbs == nullptr) {
        info.unsupported = "no TPM Base Services (tbs.dll)";
        return;
    }
    using GetDeviceInfoFunction = UINT32(WINAPI*)(UINT32, PVOID);
    const auto getDeviceInfo =
        reinterpret_cast<GetDeviceInfoFunction>(reinterpret_cast<void*>(GetProcAddress(tbs, "Tbsi_GetDeviceInfo")));
    if (getDeviceInfo == nullptr) {
        FreeLibrary(tbs);
        info.unsupported = "tbs.dll has no Tbsi_GetDeviceInfo";
        return;
    }
    DeviceInfo device {};
    device.structVersion = 1;
    const UINT32 result = getDeviceInfo(sizeof device, &device);
    FreeLibrary(tbs);
    if (result == kTbsNoTpm) {
        info.present = "false";
    } else if (result != kTbsSuccess) {
        info.unsupported = "the TPM Base Services answer " + Hex(result);
    } else {
        info.present = "true";
        if (device.tpmVersion == 2)
            info.version = "2.0";
        else if (device.tpmVersion == 1)
            info.version = "1.2";
        else
            info.missing.push_back("unknown version " + std::to_string(device.tpmVersion));
    }
}

} // namespace TpmProbe
