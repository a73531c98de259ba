// The tpm probe on Linux, below the sysroot: the TPM class in sysfs. Every
// kernel since 5.5 says the major version in tpm_version_major; a TPM 1.2
// also describes itself in `caps` (in the device's folder before 4.11),
// with its vendor ID. A TPM 2.0 tells its vendor only through a command on
// /dev/tpmrm0, which the probe does not send: the key is left out there.
#include <cstdlib>
#include <sstream>

#include "../support/SysRoot.h"
#include "TpmInfo.h"

namespace TpmProbe {

namespace {

// "Manufacturer: 0x49465800" and "TCG version: 1.2" lines of `caps`.
void ReadCaps(const std::string& text, Info& info)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
            value.pop_back();
        if (name == "Manufacturer" && value.compare(0, 2, "0x") == 0)
            info.manufacturer = VendorId(std::strtoul(value.c_str() + 2, nullptr, 16));
        else if (name == "TCG version" && info.version.empty() && !value.empty())
            info.version = value;
    }
}

} // namespace

void Read(Info& info)
{
    if (!InfoProbe::Exists("/sys/class")) {
        info.unsupported = "no /sys/class (sysfs not mounted)";
        return;
    }
    // tpm0, tpm1 ...; without a TPM driver bound there is no folder at all.
    std::string chip;
    for (const std::string& name : InfoProbe::ListFolder("/sys/class/tpm")) {
        if (name.compare(0, 3, "tpm") == 0 && name.size() > 3 &&
            name.find_first_not_of("0123456789", 3) == std::string::npos) {
            chip = "/sys/class/tpm/" + name + "/";
            break;
        }
    }
    if (chip.empty()) {
        info.present = "false";
        return;
    }
    info.present = "true";
    const std::string major = InfoProbe::FirstLine(chip + "tpm_version_major");
    if (major == "2")
        info.version = "2.0";
    else if (major == "1")
        info.version = "1.2";  // the only 1.x the kernel drives
    std::string caps;
    if (InfoProbe::ReadFile(chip + "caps", &caps, 4096) || InfoProbe::ReadFile(chip + "device/caps", &caps, 4096))
        ReadCaps(caps, info);
    if (info.version.empty())
        info.missing.push_back("no version");
}

} // namespace TpmProbe
