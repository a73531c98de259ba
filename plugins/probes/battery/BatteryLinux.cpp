// The battery probe on Linux: /sys/class/power_supply. Batteries of type
// "Battery" whose scope is not "Device" (a mouse's or headset's battery is
// not the machine's), with energy_* (µWh) or else charge_* (µAh) figures;
// mains power from the "Mains" and "USB" supplies' online flags. The serial
// number file is never read.
#include <cctype>

#include "../support/SysRoot.h"
#include "../support/SysTree.h"
#include "BatteryInfo.h"

namespace BatteryProbe {
namespace {

using InfoProbe::FirstLine;
using InfoProbe::ReadInteger;
using InfoProbe::Resolve;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first of the files that holds a number, as a double; -1 when none.
double Figure(const std::string& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        int64_t value = 0;
        if (ReadInteger(folder + "/" + name, &value) && value >= 0)
            return static_cast<double>(value);
    }
    return -1;
}

} // namespace

void Read(Info& info)
{
    if (!InfoProbe::Exists("/sys/class/power_supply")) {
        info.unsupported = "no /sys/class/power_supply";
        return;
    }
    bool sawMains = false, mainsOnline = false;
    for (const std::string& entry : InfoProbe::ListFolder("/sys/class/power_supply")) {
        const std::string folder = Resolve("/sys/class/power_supply/" + entry);
        const std::string type = FirstLine(folder + "/type");
        if (type == "Mains" || type == "USB") {
            int64_t online = 0;
            if (ReadInteger(folder + "/online", &online)) {
                sawMains = true;
                mainsOnline = mainsOnline || online == 1;
            }
            continue;
        }
        if (type != "Battery" || FirstLine(folder + "/scope") == "Device")
            continue;
        int64_t present = 1;
        if (ReadInteger(folder + "/present", &present) && present == 0)
            continue;  // an empty battery bay
        Battery battery;
        battery.name = entry;
        battery.model = FirstLine(folder + "/model_name");
        // Both figures of a pair must come from the same family of files.
        const bool energy = !FirstLine(folder + "/energy_full").empty();
        battery.now = Figure(folder, {energy ? "energy_now" : "charge_now"});
        battery.full = Figure(folder, {energy ? "energy_full" : "charge_full"});
        battery.design = Figure(folder, {energy ? "energy_full_design" : "charge_full_design"});
        battery.percent = Figure(folder, {"capacity"});
        const double cycles = Figure(folder, {"cycle_count"});
        battery.cycles = cycles > 0 ? static_cast<uint64_t>(cycles) : 0;
        battery.state = Lower(FirstLine(folder + "/status"));
        info.batteries.push_back(battery);
    }
    if (sawMains) {
        info.onAc = mainsOnline ? 1 : 0;
    } else {
        // No mains supply listed: a charging or full battery still tells.
        for (const Battery& battery : info.batteries) {
            if (battery.state == "charging" || battery.state == "full" || battery.state == "not charging")
                info.onAc = 1;
            else if (battery.state == "discharging" && info.onAc != 1)
                info.onAc = 0;
        }
    }
}

} // namespace BatteryProbe
