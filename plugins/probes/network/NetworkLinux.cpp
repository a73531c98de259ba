// The network probe on Linux: /sys/class/net, each interface read below the
// /sys/devices folder its entry links to (type, operstate, carrier, flags,
// speed in Mb/s, mtu, the wireless folder, the device and driver links),
// and the address counts from getifaddrs. The hardware address file is
// never read.
//
// getifaddrs asks the running kernel, not files: in a replay the counts
// would describe this machine, not the captured one, so they are left out.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <map>

#include "../support/SysRoot.h"
#include "../support/SysTree.h"
#include "NetworkInfo.h"

namespace NetworkProbe {
namespace {

using InfoProbe::BaseName;
using InfoProbe::FirstLine;
using InfoProbe::ReadInteger;
using InfoProbe::Resolve;

constexpr int64_t kTypeEther = 1;        // ARPHRD_ETHER
constexpr int64_t kTypeLoopback = 772;   // ARPHRD_LOOPBACK

Interface ReadInterface(const std::string& name)
{
    Interface nic;
    nic.name = name;
    const std::string folder = Resolve("/sys/class/net/" + name);
    // Read the links first (SysRoot.h: a captured link must come before the
    // files below it).
    const std::string deviceLink = InfoProbe::ReadLink(folder + "/device");
    std::string driver;
    if (!deviceLink.empty()) {
        const std::string device = Resolve(folder + "/device");
        driver = BaseName(InfoProbe::ReadLink(device + "/driver"));
    }
    const bool hasDevice = !deviceLink.empty() || InfoProbe::Exists(folder + "/device");
    const bool wireless = InfoProbe::Exists(folder + "/wireless") || !InfoProbe::ReadLink(folder + "/phy80211").empty();
    int64_t type = 0;
    ReadInteger(folder + "/type", &type);
    if (type == kTypeLoopback || name == "lo")
        nic.kind = "loopback";
    else if (wireless)
        nic.kind = "wireless";
    else if (!hasDevice)
        nic.kind = "virtual";  // bridges, bonds, veth, tun, ifb ...: no hardware below
    else if (type == kTypeEther)
        nic.kind = "ethernet";
    else
        nic.kind = "other";
    nic.driver = driver;

    // "up" as ip shows it: operstate UP, or UNKNOWN (drivers that do not
    // track it, such as loopback) with the interface up and a carrier.
    const std::string operstate = FirstLine(folder + "/operstate");
    int64_t carrier = 0;
    const bool hasCarrier = ReadInteger(folder + "/carrier", &carrier) && carrier == 1;
    const unsigned long flags = std::strtoul(FirstLine(folder + "/flags").c_str(), nullptr, 16);
    nic.up = operstate == "up" || (operstate == "unknown" && (flags & IFF_UP) != 0 && hasCarrier);

    // The driver's link speed in Mb/s; -1 or an error when down or unknown.
    int64_t speed = 0;
    if (nic.up && ReadInteger(folder + "/speed", &speed) && speed > 0) {
        nic.hasSpeed = true;
        nic.speed = static_cast<uint64_t>(speed) * 1000000u;
    }
    int64_t mtu = 0;
    if (ReadInteger(folder + "/mtu", &mtu) && mtu > 0) {
        nic.hasMtu = true;
        nic.mtu = static_cast<uint64_t>(mtu);
    }
    return nic;
}

void CountAddresses(Info& info)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        info.missing.push_back("no address counts");
        return;
    }
    std::map<std::string, std::pair<uint64_t, uint64_t>> counts;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET)
            ++counts[entry->ifa_name].first;
        else if (entry->ifa_addr->sa_family == AF_INET6)
            ++counts[entry->ifa_name].second;
    }
    freeifaddrs(list);
    for (Interface& nic : info.interfaces) {
        nic.counted = true;
        const auto found = counts.find(nic.name);
        if (found != counts.end()) {
            nic.ipv4 = found->second.first;
            nic.ipv6 = found->second.second;
        }
    }
}

} // namespace

void Read(Info& info)
{
    if (!InfoProbe::Exists("/sys/class/net")) {
        info.unsupported = "no /sys/class/net";
        return;
    }
    for (const std::string& name : InfoProbe::ListFolder("/sys/class/net")) {
        if (name == "bonding_masters")
            continue;  // a control file of the bonding driver, no interface
        info.interfaces.push_back(ReadInterface(name));
    }
    if (!InfoProbe::SysRoot().empty())
        info.missing.push_back("address counts are not captured");
    else
        CountAddresses(info);
}

} // namespace NetworkProbe
