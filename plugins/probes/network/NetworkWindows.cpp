// The network probe on Windows: GetAdaptersAddresses (iphlpapi), which
// gives each adapter's type, state, speeds, MTU and unicast addresses. Only
// the friendly name is kept of its identity; addresses are counted.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "NetworkInfo.h"

namespace NetworkProbe {

void Read(Info& info)
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result == ERROR_NO_DATA)
        return;  // no adapters at all
    if (result != NO_ERROR) {
        info.unsupported = "GetAdaptersAddresses failed (error " + std::to_string(result) + ")";
        return;
    }
    for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        Interface nic;
        char name[256] = "";
        if (adapter->FriendlyName != nullptr)
            WideCharToMultiByte(CP_UTF8, 0, adapter->FriendlyName, -1, name, sizeof name, nullptr, nullptr);
        nic.name = name[0] != '\0' ? name : "adapter" + std::to_string(adapter->IfIndex);
        switch (adapter->IfType) {
        case IF_TYPE_ETHERNET_CSMACD: nic.kind = "ethernet"; break;
        case IF_TYPE_IEEE80211: nic.kind = "wireless"; break;
        case IF_TYPE_SOFTWARE_LOOPBACK: nic.kind = "loopback"; break;
        case IF_TYPE_TUNNEL:
        case IF_TYPE_PPP:
        case IF_TYPE_PROP_VIRTUAL: nic.kind = "virtual"; break;
        default: nic.kind = "other"; break;
        }
        nic.up = adapter->OperStatus == IfOperStatusUp;
        // The larger of the two directions; all ones means unknown.
        const ULONG64 speed = adapter->TransmitLinkSpeed > adapter->ReceiveLinkSpeed ? adapter->TransmitLinkSpeed
                                                                                     : adapter->ReceiveLinkSpeed;
        if (nic.up && speed != 0 && speed != ~0ULL) {
            nic.hasSpeed = true;
            nic.speed = speed;
        }
        if (adapter->Mtu != 0 && adapter->Mtu != 0xFFFFFFFFu) {
            nic.hasMtu = true;
            nic.mtu = adapter->Mtu;
        }
        nic.counted = true;
        for (const IP_ADAPTER_UNICAST_ADDRESS* address = adapter->FirstUnicastAddress; address != nullptr;
             address = address->Next) {
            const sockaddr* socket = address->Address.lpSockaddr;
            if (socket == nullptr)
                continue;
            if (socket->sa_family == AF_INET)
                ++nic.ipv4;
            else if (socket->sa_family == AF_INET6)
                ++nic.ipv6;
        }
        info.interfaces.push_back(nic);
    }
}

} // namespace NetworkProbe
