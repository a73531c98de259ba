// The tpm probe on Windows: Tbsi_GetDeviceInfo of the TPM Base Services
// (tbs.dll, Windows 8 and later), loaded at run time so that the probe
// loads where the DLL or the function is missing (older Windows, Wine).
// A TPM 2.0 names its vendor in answer to TPM2_GetCapability, which the
// TPM Base Services pass on for any user.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "../support/Tpm2.h"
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

template <typename Function>
Function Lookup(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// TBS_CONTEXT_PARAMS2: version 2, and the flag that admits a TPM 2.0.
struct ContextParams {
    UINT32 version;
    UINT32 flags;
};
const UINT32 kIncludeTpm20 = 1u << 2;

// Sends TPM2_GetCapability for the manufacturer through a TBS context.
// Empty on success, else why not.
std::string ReadManufacturer(HMODULE tbs, Info& info)
{
    using CreateFunction = UINT32(WINAPI*)(const ContextParams*, void**);
    using SubmitFunction = UINT32(WINAPI*)(void*, UINT32, UINT32, const BYTE*, UINT32, BYTE*, UINT32*);
    using CloseFunction = UINT32(WINAPI*)(void*);
    const auto create = Lookup<CreateFunction>(tbs, "Tbsi_Context_Create");
    const auto submit = Lookup<SubmitFunction>(tbs, "Tbsip_Submit_Command");
    const auto close = Lookup<CloseFunction>(tbs, "Tbsip_Context_Close");
    if (create == nullptr || submit == nullptr || close == nullptr)
        return "tbs.dll cannot send TPM commands";
    const ContextParams params = {2, kIncludeTpm20};
    void* context = nullptr;
    UINT32 result = create(&params, &context);
    if (result != kTbsSuccess)
        return "the TPM Base Services answer " + Hex(result);
    const std::vector<uint8_t> command = Tpm2::ManufacturerCommand();
    BYTE answer[256];
    UINT32 size = sizeof answer;
    // Locality 0, normal priority (200).
    result = submit(context, 0, 200, command.data(), static_cast<UINT32>(command.size()), answer, &size);
    close(context);
    if (result != kTbsSuccess)
        return "the TPM Base Services answer " + Hex(result);
    uint32_t vendor = 0;
    std::string problem;
    if (!Tpm2::ParseManufacturer(answer, size <= sizeof answer ? size : sizeof answer, &vendor, &problem))
        return problem;
    info.manufacturer = VendorId(vendor);
    return info.manufacturer.empty() ? "the TPM names no vendor" : std::string();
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
    if (result == kTbsSuccess && device.tpmVersion == 2) {
        const std::string why = ReadManufacturer(tbs, info);
        if (!why.empty())
            info.missing.push_back("no manufacturer (" + why + ")");
    }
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
