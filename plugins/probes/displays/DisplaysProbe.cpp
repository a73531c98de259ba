// displays: the display outputs, which have a display connected, and its
// resolution and refresh rate where the OS says.
#include <cstdint>
#include <string>

#include "../support/InfoStatus.h"
#include "DisplaysInfo.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class DisplaysTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        DisplaysProbe::Info info;
        try {
            DisplaysProbe::Read(info);
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            info.missing.push_back("read failed");
        }
        if (!info.unsupported.empty()) {
            db->AddString("display.status", ("unsupported: " + info.unsupported).c_str());
            return 0;
        }
        // A server without outputs is a full answer: count 0, status ok.
        db->AddUInt64("display.count", static_cast<uint64_t>(info.displays.size()));
        uint64_t connected = 0;
        for (size_t i = 0; i < info.displays.size(); ++i) {
            const DisplaysProbe::Display& display = info.displays[i];
            const unsigned n = static_cast<unsigned>(i);
            db->AddString("display%u.connector", display.connector.c_str(), n);
            if (display.connected >= 0)
                db->AddString("display%u.connected", display.connected ? "true" : "false", n);
            connected += display.connected == 1 ? 1 : 0;
            if (display.width > 0 && display.height > 0) {
                db->AddUInt64("display%u.width_pixels", display.width, n);
                db->AddUInt64("display%u.height_pixels", display.height, n);
            }
            if (display.refresh > 0)
                db->AddDouble("display%u.refresh_hertz", display.refresh, n);
        }
        db->AddUInt64("display.connected_count", connected);
        db->AddString("display.status", InfoProbe::Status(info.missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(DisplaysTest, "displays", 1125, 1)
