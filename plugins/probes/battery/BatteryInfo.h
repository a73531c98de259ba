// The system's batteries (not those of a mouse or headset) and whether the
// machine runs on mains power.
#ifndef ULMORA_PROBE_BATTERYINFO_H
#define ULMORA_PROBE_BATTERYINFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace BatteryProbe {

struct Battery {
    std::string name;        // "BAT0"
    std::string model;       // empty when the battery does not say
    // Capacities in one unit per battery (µWh or µAh on Linux, mWh on
    // Windows); now -1, full and design 0 or below when unknown.
    double now = -1, full = 0, design = 0;
    double percent = -1;     // the OS's own charge percentage, -1 when unknown
    uint64_t cycles = 0;     // 0 when unknown (many firmwares never count)
    std::string state;       // charging, discharging, full, not charging, unknown
};

struct Info {
    std::vector<Battery> batteries;
    int onAc = -1;           // 1 on mains, 0 on battery, -1 unknown
    std::string unsupported; // why the OS could not be asked, when so
    std::vector<std::string> missing;
};

// Never throws.
void Read(Info& info);

} // namespace BatteryProbe

#endif
