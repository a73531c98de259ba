// What the firmware probe learns. Text fields are empty when unknown; the
// yes/no facts are "true", "false" or empty.
#ifndef ULMORA_PROBE_FIRMWAREINFO_H
#define ULMORA_PROBE_FIRMWAREINFO_H

#include <string>
#include <vector>

namespace FirmwareProbe {

struct Info {
    std::string bootMode;           // "uefi" or "bios"
    std::string secureBootCapable;  // the firmware has Secure Boot (UEFI boot only)
    std::string secureBootEnabled;
    std::string secureBootSetupMode;  // no platform key enrolled yet
    std::string firmwareVendor, firmwareVersion, firmwareDate;
    std::string boardVendor, boardName;
    std::string productVendor, productName;
    std::string smbiosVersion;      // "3.3"
    std::string virtualMachine;     // the hypervisor's name, or "none"
    std::vector<std::string> missing;
};

// The OS's view: boot mode, Secure Boot, and the SMBIOS identity strings.
// Never throws.
void ReadOs(Info& info);

// The hypervisor the processor reports (CPUID leaf 0x40000000), under the
// names systemd-detect-virt uses; "none" on bare metal, and in the root
// partition of Hyper-V, which runs the host OS itself. Empty where there is
// no CPUID (not x86).
std::string Hypervisor();

// The name for a hypervisor's twelve-byte CPUID signature.
std::string HypervisorName(const std::string& signature);

// An SMBIOS date ("mm/dd/yyyy", or "mm/dd/yy" for 19yy) as "yyyy-mm-dd";
// other text unchanged.
std::string IsoDate(const std::string& text);

} // namespace FirmwareProbe

#endif
