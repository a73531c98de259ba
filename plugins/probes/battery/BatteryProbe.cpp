// battery: each system battery's charge, wear (1 - full/design), cycle
// count and state, and whether the machine is on mains power.
#include <algorithm>
#include <cstdint>
#include <string>

#include "../support/InfoStatus.h"
#include "BatteryInfo.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class BatteryTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        BatteryProbe::Info info;
        try {
            BatteryProbe::Read(info);
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            info.missing.push_back("read failed");
        }
        if (!info.unsupported.empty()) {
            db->AddString("battery.status", ("unsupported: " + info.unsupported).c_str());
            return 0;
        }
        // A desktop without a battery is a full answer: count 0, status ok.
        db->AddUInt64("battery.count", static_cast<uint64_t>(info.batteries.size()));
        for (size_t i = 0; i < info.batteries.size(); ++i) {
            const BatteryProbe::Battery& battery = info.batteries[i];
            const unsigned n = static_cast<unsigned>(i);
            db->AddString("battery%u.name", battery.name.c_str(), n);
            if (!battery.model.empty())
                db->AddString("battery%u.model", battery.model.c_str(), n);
            // A battery may read a little over full right after charging.
            if (battery.full > 0 && battery.now >= 0)
                db->AddDouble("battery%u.charge_ratio", std::min(1.0, battery.now / battery.full), n);
            else if (battery.percent >= 0)
                db->AddDouble("battery%u.charge_ratio", std::min(1.0, battery.percent / 100.0), n);
            else
                info.missing.push_back("no charge of " + battery.name);
            // A new battery may hold more than its design: no wear, not less.
            if (battery.full > 0 && battery.design > 0)
                db->AddDouble("battery%u.wear_ratio", std::max(0.0, 1.0 - battery.full / battery.design), n);
            else
                info.missing.push_back("no wear of " + battery.name);
            if (battery.cycles > 0)
                db->AddUInt64("battery%u.cycle_count", battery.cycles, n);
            if (!battery.state.empty())
                db->AddString("battery%u.state", battery.state.c_str(), n);
        }
        if (info.onAc >= 0)
            db->AddString("battery.on_ac", info.onAc ? "true" : "false");
        db->AddString("battery.status", InfoProbe::Status(info.missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(BatteryTest, "battery", 1123, 1)
