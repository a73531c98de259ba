// The network interfaces: kind, state, link speed, MTU, and how many
// addresses of each family they hold (counts only: a report may be shared,
// so no address, and no hardware address, is ever read into it).
#ifndef ULMORA_PROBE_NETWORKINFO_H
#define ULMORA_PROBE_NETWORKINFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace NetworkProbe {

struct Interface {
    std::string name;      // "eth0", "Ethernet"
    std::string kind;      // ethernet, wireless, loopback, virtual, other
    std::string driver;    // empty when unknown
    bool up = false;
    bool hasSpeed = false;
    uint64_t speed = 0;    // bits per second
    bool hasMtu = false;
    uint64_t mtu = 0;      // bytes
    bool counted = false;  // the address counts are known
    uint64_t ipv4 = 0, ipv6 = 0;
};

struct Info {
    std::vector<Interface> interfaces;
    std::string unsupported;
    std::vector<std::string> missing;
};

// Never throws.
void Read(Info& info);

} // namespace NetworkProbe

#endif
