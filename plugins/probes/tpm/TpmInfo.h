// What the tpm probe learns.
#ifndef ULMORA_PROBE_TPMINFO_H
#define ULMORA_PROBE_TPMINFO_H

#include <string>
#include <vector>

namespace TpmProbe {

struct Info {
    std::string present;       // "true", "false"; empty when it cannot be told
    std::string version;       // "2.0", "1.2"
    std::string manufacturer;  // the TCG vendor ID, e.g. "IFX", "NTC", "MSFT"
    std::string unsupported;   // why nothing could be asked, when so
    std::vector<std::string> missing;
};

// Never throws.
void Read(Info& info);

// The four-character TCG vendor ID packed big-endian in `value`
// (0x49465800 is "IFX"), without its NUL and space padding.
inline std::string VendorId(unsigned long value)
{
    std::string id;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((value >> shift) & 0xFF);
        if (c >= 0x21 && c <= 0x7E)
            id += c;
    }
    return id;
}

} // namespace TpmProbe

#endif
