// The temperature sensors and fans the OS shows.
#ifndef ULMORA_PROBE_SENSORSINFO_H
#define ULMORA_PROBE_SENSORSINFO_H

#include <string>
#include <vector>

namespace SensorsProbe {

struct Temperature {
    std::string name;          // "coretemp Package id 0", "acpitz"
    double celsius = 0;
    bool hasCritical = false;
    double criticalCelsius = 0;
    bool cpu = false;          // measures the processor
};

struct Fan {
    std::string name;
    double rpm = 0;
};

struct Info {
    std::vector<Temperature> temperatures;
    std::vector<Fan> fans;
    std::string unsupported;   // why no sensor could be read at all, when so
    std::vector<std::string> missing;
};

// Never throws.
void Read(Info& info);

} // namespace SensorsProbe

#endif
