// The firmware probe on Linux, below the sysroot: /sys/firmware/efi for the
// boot mode, the SecureBoot and SetupMode EFI variables, and the
// world-readable files of /sys/class/dmi/id (the kernel's copy of the
// SMBIOS identity strings; the serial and UUID files are root's and never
// read).
#include "../support/Smbios.h"
#include "../support/SysRoot.h"
#include "FirmwareInfo.h"

namespace FirmwareProbe {
namespace {

// The EFI global variable namespace.
const std::string kGlobal = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

enum class Variable { kValue, kAbsent, kUnreadable, kNoAccess };

// A one-byte EFI variable of the global namespace: efivarfs puts the
// variable's four attribute bytes before its data; the older sysfs
// interface has the data alone in `data`.
Variable ReadVariable(const std::string& name, unsigned char* value)
{
    const std::string efivars = "/sys/firmware/efi/efivars/" + name + kGlobal;
    const std::string legacy = "/sys/firmware/efi/vars/" + name + kGlobal + "/data";
    std::string bytes;
    if (InfoProbe::ReadFile(efivars, &bytes, 64) && bytes.size() >= 5) {
        *value = static_cast<unsigned char>(bytes[4]);
        return Variable::kValue;
    }
    if (InfoProbe::ReadFile(legacy, &bytes, 64) && !bytes.empty()) {
        *value = static_cast<unsigned char>(bytes[0]);
        return Variable::kValue;
    }
    if (InfoProbe::Exists(efivars) || InfoProbe::Exists(legacy))
        return Variable::kUnreadable;
    // Without efivarfs mounted (and no older interface) nothing can be said.
    if (InfoProbe::ListFolder("/sys/firmware/efi/efivars").empty() &&
        InfoProbe::ListFolder("/sys/firmware/efi/vars").empty())
        return Variable::kNoAccess;
    // A capture holds only the files read: one variable every boot manager
    // sets shows a replay that the variables were there.
    std::string ignored;
    InfoProbe::ReadFile("/sys/firmware/efi/efivars/BootCurrent" + kGlobal, &ignored, 64);
    return Variable::kAbsent;
}

void ReadSecureBoot(Info& info)
{
    unsigned char secureBoot = 0, setupMode = 0;
    switch (ReadVariable("SecureBoot", &secureBoot)) {
    case Variable::kValue:
        info.secureBootCapable = "true";
        info.secureBootEnabled = secureBoot == 1 ? "true" : "false";
        break;
    case Variable::kAbsent:
        // UEFI firmware without the variable has no Secure Boot.
        info.secureBootCapable = "false";
        info.secureBootEnabled = "false";
        break;
    case Variable::kUnreadable:
        info.missing.push_back("needs root for the Secure Boot state");
        return;
    case Variable::kNoAccess:
        info.missing.push_back("no EFI variables (efivarfs not mounted)");
        return;
    }
    if (ReadVariable("SetupMode", &setupMode) == Variable::kValue)
        info.secureBootSetupMode = setupMode == 1 ? "true" : "false";
}

void ReadDmi(Info& info)
{
    const std::string folder = "/sys/class/dmi/id/";
    if (!InfoProbe::Exists(folder)) {
        info.missing.push_back("no DMI information");
        return;
    }
    const struct {
        const char* file;
        std::string* value;
        const char* missing;
    } fields[] = {
        {"bios_vendor", &info.firmwareVendor, "no firmware vendor"},
        {"bios_version", &info.firmwareVersion, "no firmware version"},
        {"bios_date", &info.firmwareDate, "no firmware date"},
        {"board_vendor", &info.boardVendor, "no board vendor"},
        {"board_name", &info.boardName, "no board name"},
        {"sys_vendor", &info.productVendor, "no product vendor"},
        {"product_name", &info.productName, "no product name"},
    };
    for (const auto& field : fields) {
        std::string text = InfoProbe::FirstLine(folder + field.file);
        const size_t first = text.find_first_not_of(' ');
        *field.value = first == std::string::npos ? std::string() : text.substr(first);
        if (field.value->empty())
            info.missing.push_back(field.missing);
    }
}

void ReadSmbiosVersion(Info& info)
{
    std::string bytes;
    int major = 0, minor = 0;
    if (InfoProbe::ReadFile("/sys/firmware/dmi/tables/smbios_entry_point", &bytes, 64) &&
        Smbios::EntryPointVersion(bytes, &major, &minor))
        info.smbiosVersion = std::to_string(major) + "." + std::to_string(minor);
}

} // namespace

void ReadOs(Info& info)
{
    if (InfoProbe::Exists("/sys/firmware/efi")) {
        info.bootMode = "uefi";
        ReadSecureBoot(info);
    } else if (InfoProbe::Exists("/sys/firmware")) {
        // Secure Boot needs UEFI boot; whether the firmware could do it in
        // another boot mode the OS cannot tell.
        info.bootMode = "bios";
        info.secureBootEnabled = "false";
    } else {
        info.missing.push_back("no /sys/firmware");
    }
    ReadDmi(info);
    ReadSmbiosVersion(info);
}

} // namespace FirmwareProbe
