// The display outputs (connectors) and what is connected to them.
#ifndef ULMORA_PROBE_DISPLAYSINFO_H
#define ULMORA_PROBE_DISPLAYSINFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace DisplaysProbe {

struct Display {
    std::string connector;  // "card0-HDMI-A-1" on Linux, "\\.\DISPLAY1" on Windows
    int connected = -1;     // 1, 0, or -1 when the OS cannot tell
    uint64_t width = 0, height = 0;  // pixels of the preferred (Linux) or current (Windows) mode; 0 unknown
    double refresh = 0;     // hertz; 0 unknown
};

struct Info {
    std::vector<Display> displays;
    std::string unsupported;
    std::vector<std::string> missing;
};

// Never throws.
void Read(Info& info);

} // namespace DisplaysProbe

#endif
