// The firmware probe's names for hypervisors (those systemd-detect-virt
// uses) and its form of SMBIOS dates.
#include <gtest/gtest.h>

#include <string>

#include "FirmwareInfo.h"

namespace {

TEST(FirmwareNames, HypervisorSignatures)
{
    const struct {
        std::string signature;
        const char* name;
    } cases[] = {
        {std::string("KVMKVMKVM\0\0\0", 12), "kvm"},
        {"TCGTCGTCGTCG", "qemu"},
        {"Microsoft Hv", "microsoft"},
        {"VMwareVMware", "vmware"},
        {"XenVMMXenVMM", "xen"},
        {"VBoxVBoxVBox", "oracle"},
        {" lrpepyh  vr", "parallels"},
        {"bhyve bhyve ", "bhyve"},
        {"ACRNACRNACRN", "acrn"},
        {std::string("QNXQVMBSQG\0\0", 12), "qnx"},
        // An unknown hypervisor is named by its printable signature.
        {std::string("NewHv\x01Vendor", 12), "NewHv Vendor"},
        {std::string(12, '\0'), "unknown"},
        {std::string("\x7f\x01  \t", 5) + std::string(7, '\0'), "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareProbe::HypervisorName(c.signature), c.name) << c.signature;
}

TEST(FirmwareNames, SmbiosDatesBecomeIsoDates)
{
    const struct {
        const char* text;
        const char* iso;
    } cases[] = {
        {"03/14/2023", "2023-03-14"},
        {"3/4/2021", "2021-03-04"},
        {"12/31/99", "1999-12-31"},  // two digits mean 19yy
        {"2023-03-14", "2023-03-14"},
        {"13/01/2020", "13/01/2020"},
        {"03/14/2023 x", "03/14/2023 x"},
        {"03/14/202", "03/14/202"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareProbe::IsoDate(c.text), c.iso) << c.text;
}

} // namespace
