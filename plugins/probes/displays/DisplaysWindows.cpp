// The displays probe on Windows: the outputs EnumDisplayDevicesA lists
// (mirroring drivers left out), attached when part of the desktop, with the
// current mode from EnumDisplaySettingsA.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "DisplaysInfo.h"

namespace DisplaysProbe {

void Read(Info& info)
{
    for (DWORD index = 0; index < 64; ++index) {
        DISPLAY_DEVICEA device {};
        device.cb = sizeof device;
        if (!EnumDisplayDevicesA(nullptr, index, &device, 0))
            break;
        if (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        Display display;
        display.connector = device.DeviceName;
        display.connected = (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0 ? 1 : 0;
        if (display.connected == 1) {
            DEVMODEA mode {};
            mode.dmSize = sizeof mode;
            if (EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) {
                display.width = mode.dmPelsWidth;
                display.height = mode.dmPelsHeight;
                // 0 and 1 stand for the hardware's default rate.
                if (mode.dmDisplayFrequency > 1)
                    display.refresh = mode.dmDisplayFrequency;
            } else {
                info.missing.push_back(std::string("no mode of ") + device.DeviceName);
            }
        }
        info.displays.push_back(display);
    }
}

} // namespace DisplaysProbe
