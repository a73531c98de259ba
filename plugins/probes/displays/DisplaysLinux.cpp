// The displays probe on Linux: the DRM connectors /sys/class/drm/card<N>-*
// (writeback connectors left out), their status and their mode list, whose
// first line is the display's preferred mode. sysfs gives no refresh rate;
// the EDID would, but it also holds the display's serial number, and a
// capture copies what the probes read, so it is not read.
#include <cstdlib>

#include "../support/SysRoot.h"
#include "../support/SysTree.h"
#include "DisplaysInfo.h"

namespace DisplaysProbe {
namespace {

using InfoProbe::FirstLine;

// "card0-HDMI-A-1": a card's connector; not "card0" nor "renderD128".
bool IsConnector(const std::string& name)
{
    if (name.compare(0, 4, "card") != 0)
        return false;
    const size_t dash = name.find('-');
    return dash != std::string::npos && dash > 4 &&
           name.find_first_not_of("0123456789", 4) == dash && dash + 1 < name.size();
}

} // namespace

void Read(Info& info)
{
    if (!InfoProbe::Exists("/sys/class/drm"))
        return;  // no display driver: no outputs
    for (const std::string& entry : InfoProbe::ListFolder("/sys/class/drm")) {
        if (!IsConnector(entry) || entry.find("-Writeback-") != std::string::npos)
            continue;
        const std::string folder = InfoProbe::Resolve("/sys/class/drm/" + entry);
        Display display;
        display.connector = entry;
        const std::string status = FirstLine(folder + "/status");
        if (status == "connected")
            display.connected = 1;
        else if (status == "disconnected")
            display.connected = 0;
        if (display.connected == 1) {
            // "1920x1080", sometimes with a suffix ("1920x1080i").
            const std::string mode = FirstLine(folder + "/modes");
            char* end = nullptr;
            const unsigned long width = std::strtoul(mode.c_str(), &end, 10);
            if (end != nullptr && *end == 'x') {
                const unsigned long height = std::strtoul(end + 1, nullptr, 10);
                if (width > 0 && height > 0) {
                    display.width = width;
                    display.height = height;
                }
            }
            if (display.width == 0)
                info.missing.push_back("no mode of " + entry);
        }
        info.displays.push_back(display);
    }
}

} // namespace DisplaysProbe
