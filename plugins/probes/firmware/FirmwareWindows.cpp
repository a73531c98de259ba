// The firmware probe on Windows: GetFirmwareType for the boot mode, the
// Secure Boot state Windows keeps in the registry, and the SMBIOS table
// through GetSystemFirmwareTable('RSMB'), read by the shared parser. Both
// functions are looked up at run time: Windows before 8 (and Wine) may lack
// them.
#define NOMINMAX
#include <windows.h>

#include <vector>

#include "../support/Smbios.h"
#include "FirmwareInfo.h"

namespace FirmwareProbe {
namespace {

// Through void*: a FARPROC cast straight to another function type warns.
void* Kernel32(const char* name)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != nullptr ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

void ReadBootMode(Info& info)
{
    // FIRMWARE_TYPE: 1 BIOS, 2 UEFI.
    using GetFirmwareTypeFunction = BOOL(WINAPI*)(int*);
    const auto getFirmwareType = reinterpret_cast<GetFirmwareTypeFunction>(Kernel32("GetFirmwareType"));
    int type = 0;
    if (getFirmwareType != nullptr && getFirmwareType(&type) && (type == 1 || type == 2)) {
        info.bootMode = type == 2 ? "uefi" : "bios";
        return;
    }
    // Before Windows 8: asking for a variable fails with
    // ERROR_INVALID_FUNCTION where there are no EFI variables at all.
    using GetVariableFunction = DWORD(WINAPI*)(LPCSTR, LPCSTR, PVOID, DWORD);
    const auto getVariable =
        reinterpret_cast<GetVariableFunction>(Kernel32("GetFirmwareEnvironmentVariableA"));
    if (getVariable == nullptr) {
        info.missing.push_back("no firmware type");
        return;
    }
    getVariable("", "{00000000-0000-0000-0000-000000000000}", nullptr, 0);
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION)
        info.bootMode = "bios";
    else if (error == ERROR_NOACCESS || error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_ENVVAR_NOT_FOUND)
        info.bootMode = "uefi";
    else
        info.missing.push_back("no firmware type");
}

void ReadSecureBoot(Info& info)
{
    if (info.bootMode == "bios") {
        info.secureBootEnabled = "false";
        return;
    }
    if (info.bootMode.empty())
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        info.missing.push_back("no Secure Boot state in the registry");
        return;
    }
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG got =
        RegQueryValueExA(key, "UEFISecureBootEnabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (got != ERROR_SUCCESS || type != REG_DWORD) {
        info.missing.push_back("no Secure Boot state in the registry");
        return;
    }
    // Windows writes the value only where the firmware has Secure Boot.
    info.secureBootCapable = "true";
    info.secureBootEnabled = value == 1 ? "true" : "false";
}

void ReadSmbios(Info& info)
{
    using GetTableFunction = UINT(WINAPI*)(DWORD, DWORD, PVOID, DWORD);
    const auto getTable = reinterpret_cast<GetTableFunction>(Kernel32("GetSystemFirmwareTable"));
    const DWORD rsmb = 'R' << 24 | 'S' << 16 | 'M' << 8 | 'B';
    const UINT size = getTable != nullptr ? getTable(rsmb, 0, nullptr, 0) : 0;
    if (size == 0) {
        info.missing.push_back("no SMBIOS table");
        return;
    }
    std::vector<uint8_t> buffer(size);
    const UINT got = getTable(rsmb, 0, buffer.data(), size);
    if (got == 0 || got > size) {
        info.missing.push_back("no SMBIOS table");
        return;
    }
    int major = 0, minor = 0;
    const Smbios::Table table = Smbios::ParseRawSmbiosData(buffer.data(), got, &major, &minor);
    std::vector<std::string> problems = table.problems;
    const Smbios::Identity identity = Smbios::ReadIdentity(table, &problems);
    if (major != 0)
        info.smbiosVersion = std::to_string(major) + "." + std::to_string(minor);
    const struct {
        const std::string& from;
        std::string* to;
        const char* missing;
    } fields[] = {
        {identity.firmwareVendor, &info.firmwareVendor, "no firmware vendor"},
        {identity.firmwareVersion, &info.firmwareVersion, "no firmware version"},
        {identity.firmwareDate, &info.firmwareDate, "no firmware date"},
        {identity.boardVendor, &info.boardVendor, "no board vendor"},
        {identity.boardName, &info.boardName, "no board name"},
        {identity.productVendor, &info.productVendor, "no product vendor"},
        {identity.productName, &info.productName, "no product name"},
    };
    for (const auto& field : fields) {
        *field.to = field.from;
        if (field.from.empty())
            info.missing.push_back(field.missing);
    }
    if (!problems.empty())
        info.missing.push_back("damaged SMBIOS table: " + problems.front() +
                               (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : ""));
}

} // namespace

void ReadOs(Info& info)
{
    ReadBootMode(info);
    ReadSecureBoot(info);
    ReadSmbios(info);
}

} // namespace FirmwareProbe
