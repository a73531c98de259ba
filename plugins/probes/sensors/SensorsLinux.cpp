// The sensors probe on Linux: the hwmon chips of /sys/class/hwmon
// (temp<k>_input, _label, _crit in millidegrees Celsius; fan<k>_input in
// RPM) and the thermal zones of /sys/class/thermal that no hwmon chip
// already shows (the kernel exports many zones as hwmon chips named after
// the zone's type).
#include <cstdlib>
#include <set>

#include "../support/SysRoot.h"
#include "../support/SysTree.h"
#include "SensorsInfo.h"

namespace SensorsProbe {
namespace {

using InfoProbe::FirstLine;
using InfoProbe::ReadInteger;
using InfoProbe::Resolve;

// Chips and zones that measure the processor package or its cores.
bool IsCpuChip(const std::string& name)
{
    for (const char* chip : {"coretemp", "k10temp", "k8temp", "zenpower", "cpu_thermal", "cpu-thermal"}) {
        if (name == chip)
            return true;
    }
    return false;
}

bool IsCpuZone(const std::string& type)
{
    return type == "x86_pkg_temp" || type == "cpu-thermal" || type == "cpu_thermal" ||
           type.compare(0, 4, "cpu0") == 0;
}

// "temp3_input" -> 3 for the prefix "temp" and suffix "_input"; 0 otherwise.
int Channel(const std::string& file, const std::string& prefix, const std::string& suffix)
{
    if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string digits = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(digits.c_str());
}

// A temperature that no working sensor reports; a reading outside it is an
// unconnected input or an error code.
bool Plausible(int64_t millidegrees)
{
    return millidegrees > -100000 && millidegrees < 250000;
}

void ReadChip(const std::string& entry, Info& info, std::set<std::string>& chips)
{
    const std::string folder = Resolve("/sys/class/hwmon/" + entry);
    const std::string chip = FirstLine(folder + "/name");
    if (!chip.empty())
        chips.insert(chip);
    const std::string prefix = chip.empty() ? entry : chip;
    std::set<int> temperatures, fans;
    // Drivers of older kernels keep the inputs in the device's folder.
    std::string inputs = folder;
    for (const std::string& place : {folder, Resolve(folder + "/device")}) {
        for (const std::string& file : InfoProbe::ListFolder(place)) {
            if (const int k = Channel(file, "temp", "_input"))
                temperatures.insert(k);
            if (const int k = Channel(file, "fan", "_input"))
                fans.insert(k);
        }
        inputs = place;
        if (!temperatures.empty() || !fans.empty())
            break;
    }
    for (const int k : temperatures) {
        const std::string base = inputs + "/temp" + std::to_string(k);
        int64_t value = 0;
        if (!ReadInteger(base + "_input", &value) || !Plausible(value))
            continue;  // a sensor that is switched off answers with an error
        Temperature sensor;
        const std::string label = FirstLine(base + "_label");
        sensor.name = prefix + " " + (label.empty() ? "temp" + std::to_string(k) : label);
        sensor.celsius = value / 1000.0;
        int64_t critical = 0;
        if (ReadInteger(base + "_crit", &critical) && Plausible(critical) && critical > 0) {
            sensor.hasCritical = true;
            sensor.criticalCelsius = critical / 1000.0;
        }
        sensor.cpu = IsCpuChip(chip);
        info.temperatures.push_back(sensor);
    }
    for (const int k : fans) {
        const std::string base = inputs + "/fan" + std::to_string(k);
        int64_t rpm = 0;
        if (!ReadInteger(base + "_input", &rpm) || rpm < 0)
            continue;
        const std::string label = FirstLine(base + "_label");
        info.fans.push_back({prefix + " " + (label.empty() ? "fan" + std::to_string(k) : label),
                             static_cast<double>(rpm)});
    }
}

void ReadZone(const std::string& entry, Info& info, const std::set<std::string>& chips)
{
    const std::string folder = Resolve("/sys/class/thermal/" + entry);
    const std::string type = FirstLine(folder + "/type");
    if (chips.count(type) != 0)
        return;  // already read as a hwmon chip
    int64_t value = 0;
    if (!ReadInteger(folder + "/temp", &value) || !Plausible(value))
        return;
    Temperature sensor;
    sensor.name = (type.empty() ? entry : type) + " zone";
    sensor.celsius = value / 1000.0;
    for (int k = 0; k < 32; ++k) {
        const std::string trip = folder + "/trip_point_" + std::to_string(k);
        const std::string kind = FirstLine(trip + "_type");
        if (kind.empty())
            break;
        int64_t critical = 0;
        if (kind == "critical" && ReadInteger(trip + "_temp", &critical) && Plausible(critical) && critical > 0) {
            sensor.hasCritical = true;
            sensor.criticalCelsius = critical / 1000.0;
        }
    }
    sensor.cpu = IsCpuZone(type);
    info.temperatures.push_back(sensor);
}

} // namespace

void Read(Info& info)
{
    const std::vector<std::string> hwmon = InfoProbe::ListFolder("/sys/class/hwmon");
    std::vector<std::string> zones;
    for (const std::string& entry : InfoProbe::ListFolder("/sys/class/thermal")) {
        if (entry.compare(0, 12, "thermal_zone") == 0)
            zones.push_back(entry);
    }
    std::set<std::string> chips;
    for (const std::string& entry : hwmon)
        ReadChip(entry, info, chips);
    for (const std::string& entry : zones)
        ReadZone(entry, info, chips);
    if (info.temperatures.empty()) {
        info.unsupported = hwmon.empty() && zones.empty()
                               ? "the kernel shows no sensors (no /sys/class/hwmon chips, no thermal zones)"
                               : "no sensor gave a reading";
    }
}

} // namespace SensorsProbe
