// The hypervisor check through CPUID, and the date form, shared by both OSes.
#include <cstdio>
#include <cstring>

#include "FirmwareInfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace FirmwareProbe {

std::string HypervisorName(const std::string& signature)
{
    static const struct {
        const char* signature;
        const char* name;
    } kKnown[] = {
        {"KVMKVMKVM", "kvm"},        {"Linux KVM Hv", "kvm"},  {"TCGTCGTCGTCG", "qemu"},
        {"Microsoft Hv", "microsoft"}, {"VMwareVMware", "vmware"}, {"XenVMMXenVMM", "xen"},
        {"VBoxVBoxVBox", "oracle"},  {" lrpepyh  vr", "parallels"}, {"bhyve bhyve ", "bhyve"},
        {"ACRNACRNACRN", "acrn"},    {"QNXQVMBSQG", "qnx"},
    };
    // Signatures shorter than twelve bytes are padded with NULs.
    const std::string text = signature.substr(0, signature.find('\0'));
    for (const auto& known : kKnown) {
        if (text == known.signature)
            return known.name;
    }
    // An unknown hypervisor is still a virtual machine: name it by its
    // signature, printable characters only.
    std::string name;
    for (char c : text) {
        if (c >= 0x21 && c <= 0x7E)
            name += c;
        else if (!name.empty() && name.back() != ' ')
            name += ' ';
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? "unknown" : name;
}

#if defined(__i386__) || defined(__x86_64__)

std::string Hypervisor()
{
    if (__get_cpuid_max(0, nullptr) < 1)
        return std::string();
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    if (((c >> 31) & 1) == 0)
        return "none";
    unsigned maxLeaf = 0;
    __cpuid(0x40000000, maxLeaf, b, c, d);
    char signature[13] = {};
    std::memcpy(signature, &b, 4);
    std::memcpy(signature + 4, &c, 4);
    std::memcpy(signature + 8, &d, 4);
    const std::string name = HypervisorName(std::string(signature, 12));
    // Hyper-V runs Windows itself in its root partition, which may create
    // partitions (leaf 0x40000003, EBX bit 0): that is the machine, not a
    // guest.
    if (name == "microsoft" && maxLeaf >= 0x40000003) {
        __cpuid(0x40000003, a, b, c, d);
        if (b & 1)
            return "none";
    }
    return name;
}

#else

std::string Hypervisor()
{
    return std::string();
}

#endif

std::string IsoDate(const std::string& text)
{
    unsigned month = 0, day = 0, year = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2u/%2u/%4u%c", &month, &day, &year, &tail) != 3)
        return text;
    const size_t yearDigits = text.size() - text.rfind('/') - 1;
    if (month < 1 || month > 12 || day < 1 || day > 31 || (yearDigits != 2 && yearDigits != 4))
        return text;
    if (yearDigits == 2)
        year += 1900;
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04u-%02u-%02u", year, month, day);
    return iso;
}

} // namespace FirmwareProbe
