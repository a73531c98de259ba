// sensors: temperatures (with their critical points), the processor's
// hottest reading, and fan speeds.
#include <algorithm>
#include <cstdint>
#include <string>

#include "../support/InfoStatus.h"
#include "SensorsInfo.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class SensorsTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        SensorsProbe::Info info;
        try {
            SensorsProbe::Read(info);
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            info.missing.push_back("read failed");
        }
        if (info.temperatures.empty() && info.fans.empty() && !info.unsupported.empty()) {
            db->AddString("sensors.status", ("unsupported: " + info.unsupported).c_str());
            return 0;
        }
        db->AddUInt64("sensors.temperature.count", static_cast<uint64_t>(info.temperatures.size()));
        bool cpu = false;
        double hottest = 0;
        for (size_t i = 0; i < info.temperatures.size(); ++i) {
            const SensorsProbe::Temperature& sensor = info.temperatures[i];
            const unsigned n = static_cast<unsigned>(i);
            db->AddString("sensors.temperature%u.name", sensor.name.c_str(), n);
            db->AddDouble("sensors.temperature%u.celsius", sensor.celsius, n);
            if (sensor.hasCritical)
                db->AddDouble("sensors.temperature%u.critical_celsius", sensor.criticalCelsius, n);
            if (sensor.cpu) {
                hottest = cpu ? std::max(hottest, sensor.celsius) : sensor.celsius;
                cpu = true;
            }
        }
        if (cpu)
            db->AddDouble("sensors.cpu.max_celsius", hottest);
        else if (!info.temperatures.empty())
            info.missing.push_back("no processor sensor");
        db->AddUInt64("sensors.fan.count", static_cast<uint64_t>(info.fans.size()));
        for (size_t i = 0; i < info.fans.size(); ++i) {
            db->AddString("sensors.fan%u.name", info.fans[i].name.c_str(), static_cast<unsigned>(i));
            db->AddDouble("sensors.fan%u.rpm", info.fans[i].rpm, static_cast<unsigned>(i));
        }
        if (info.temperatures.empty() && !info.unsupported.empty())
            info.missing.push_back(info.unsupported);
        db->AddString("sensors.status", InfoProbe::Status(info.missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(SensorsTest, "sensors", 1122, 1)
