// Bytes as an SMBIOS structure table, as firmware hands it over (Linux) and
// behind the Windows header. The parser must never read past the bytes, and
// the copy a capture keeps must read as the original for every field the
// probes report.
#include <cstdint>
#include <string>
#include <vector>

#include "../plugins/probes/support/Smbios.h"
#include "FuzzCheck.h"

namespace {

std::string Describe(const Smbios::Identity& a)
{
    return a.firmwareVendor + '\n' + a.firmwareVersion + '\n' + a.firmwareDate + '\n' + a.productVendor + '\n' +
           a.productName + '\n' + a.boardVendor + '\n' + a.boardName;
}

std::string Describe(const std::vector<Smbios::MemoryDevice>& devices)
{
    std::string text;
    for (const Smbios::MemoryDevice& d : devices) {
        text += std::to_string(d.installed) + std::to_string(d.sizeKnown) + ' ' + std::to_string(d.sizeBytes) + ' ' +
                d.type + '|' + d.formFactor + '|' + std::to_string(d.speed) + '|' +
                std::to_string(d.configuredSpeed) + '|' + d.locator + '|' + d.bankLocator + '|' + d.manufacturer +
                '|' + d.partNumber + '\n';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so that reading past them is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const Smbios::Table table = Smbios::Parse(bytes.data(), bytes.size());
    std::vector<std::string> problems;
    const Smbios::Identity identity = Smbios::ReadIdentity(table, &problems);
    const std::vector<Smbios::MemoryDevice> devices = Smbios::ReadMemoryDevices(table, &problems);
    for (const Smbios::MemoryDevice& device : devices)
        FUZZ_CHECK(device.installed || (!device.sizeKnown && device.sizeBytes == 0));

    const std::string copy = Smbios::WithoutPrivateData(std::string(bytes.begin(), bytes.end()));
    const Smbios::Table again = Smbios::Parse(copy);
    FUZZ_CHECK(again.problems.empty());
    if (table.problems.empty()) {
        FUZZ_CHECK(Describe(Smbios::ReadIdentity(again, nullptr)) == Describe(identity));
        FUZZ_CHECK(Describe(Smbios::ReadMemoryDevices(again, nullptr)) == Describe(devices));
    }
    FUZZ_CHECK(Smbios::WithoutPrivateData(copy) == copy);

    int major = 0, minor = 0;
    Smbios::ParseRawSmbiosData(bytes.data(), bytes.size(), &major, &minor);
    Smbios::EntryPointVersion(std::string(bytes.begin(), bytes.end()), &major, &minor);
    return 0;
}
