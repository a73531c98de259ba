// network: each network nic with its kind, state, link speed, MTU
// and the number of IPv4 and IPv6 addresses it holds.
#include <cstdint>
#include <string>

#include "../support/InfoStatus.h"
#include "NetworkInfo.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class NetworkTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        NetworkProbe::Info info;
        try {
            NetworkProbe::Read(info);
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            info.missing.push_back("read failed");
        }
        if (!info.unsupported.empty()) {
            db->AddString("network.status", ("unsupported: " + info.unsupported).c_str());
            return 0;
        }
        db->AddUInt64("network.interface.count", static_cast<uint64_t>(info.interfaces.size()));
        for (size_t i = 0; i < info.interfaces.size(); ++i) {
            const NetworkProbe::Interface& nic = info.interfaces[i];
            const unsigned n = static_cast<unsigned>(i);
            db->AddString("network.interface%u.name", nic.name.c_str(), n);
            db->AddString("network.interface%u.kind", nic.kind.c_str(), n);
            if (!nic.driver.empty())
                db->AddString("network.interface%u.driver", nic.driver.c_str(), n);
            db->AddString("network.interface%u.up", nic.up ? "true" : "false", n);
            if (nic.hasSpeed)
                db->AddUInt64("network.interface%u.link_speed_bits_per_second", nic.speed, n);
            if (nic.hasMtu)
                db->AddUInt64("network.interface%u.mtu_bytes", nic.mtu, n);
            if (nic.counted) {
                db->AddUInt64("network.interface%u.ipv4_count", nic.ipv4, n);
                db->AddUInt64("network.interface%u.ipv6_count", nic.ipv6, n);
            }
        }
        db->AddString("network.status", InfoProbe::Status(info.missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(NetworkTest, "network", 1124, 1)
