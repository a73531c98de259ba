// The firmware probe on Windows: GetFirmwareType for the boot mode, the
// Secure Boot state Windows keeps in the registry (and, for administrators,
// the SecureBoot and SetupMode EFI variables), and the SMBIOS table
// through GetSystemFirmwareTable('RSMB'), read by the shared parser. Both
// functions are looked up at run time: Windows before 8 (and Wine) may lack
// them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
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

const char* const kGlobalNamespace = "{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}";

enum class Variable { kValue, kAbsent, kNoPrivilege, kFailed };

// A one-byte EFI global variable. Windows lets a process read EFI variables
// only with SeSystemEnvironmentPrivilege enabled, which administrators hold
// (disabled) and others lack.
Variable ReadVariable(const char* name, unsigned char* value)
{
    using GetVariableFunction = DWORD(WINAPI*)(LPCSTR, LPCSTR, PVOID, DWORD);
    const auto getVariable =
        reinterpret_cast<GetVariableFunction>(Kernel32("GetFirmwareEnvironmentVariableA"));
    if (getVariable == nullptr)
        return Variable::kFailed;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges {};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, "SeSystemEnvironmentPrivilege", &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    unsigned char data[8] = {};
    if (getVariable(name, kGlobalNamespace, data, sizeof data) >= 1) {
        *value = data[0];
        return Variable::kValue;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ENVVAR_NOT_FOUND)
        return Variable::kAbsent;
    if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_ACCESS_DENIED)
        return Variable::kNoPrivilege;
    return Variable::kFailed;
}

void ReadSecureBoot(Info& info)
{
    if (info.bootMode == "bios") {
        info.secureBootEnabled = "false";
        return;
    }
    if (info.bootMode.empty())
        return;
    // Windows's own word on whether Secure Boot is on, readable by anyone.
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof value, type = 0;
    LONG got = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State", 0,
                             KEY_QUERY_VALUE, &key);
    if (got == ERROR_SUCCESS) {
        got = RegQueryValueExA(key, "UEFISecureBootEnabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    const bool haveState = got == ERROR_SUCCESS && type == REG_DWORD;
    if (haveState)
        info.secureBootEnabled = value == 1 ? "true" : "false";
    if (haveState && value == 1)
        info.secureBootCapable = "true";

    // Whether the firmware has Secure Boot at all, and its setup mode: the
    // EFI variables themselves, for administrators only.
    unsigned char secureBoot = 0, setupMode = 0;
    switch (ReadVariable("SecureBoot", &secureBoot)) {
    case Variable::kValue:
        info.secureBootCapable = "true";
        if (!haveState)
            info.secureBootEnabled = secureBoot == 1 ? "true" : "false";
        if (ReadVariable("SetupMode", &setupMode) == Variable::kValue)
            info.secureBootSetupMode = setupMode == 1 ? "true" : "false";
        break;
    case Variable::kAbsent:
        info.secureBootCapable = "false";
        info.secureBootEnabled = "false";
        break;
    case Variable::kNoPrivilege:
        if (info.secureBootCapable.empty())
            info.missing.push_back("needs administrator to tell whether the firmware has Secure Boot");
        break;
    case Variable::kFailed:
        if (!haveState)
            info.missing.push_back("no Secure Boot state");
        break;
    }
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
