/*
 * ipv4Interfaces lists each IPv4 address from getifaddrs together with its up and loopback flags.
 * chooseIpv4Address picks the first address that is up and not loopback, and localIpv4Address
 * joins the two.
 */
#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace v5::platform {

std::string chooseIpv4Address(const std::vector<Ipv4Interface>& interfaces) {
    for (const auto& i : interfaces)
        if (i.up && !i.loopback && !i.address.empty()) return i.address;
    return "127.0.0.1";
}

std::vector<Ipv4Interface> ipv4Interfaces() {
    std::vector<Ipv4Interface> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Entries with no address or a non-IPv4 address are skipped; an interface with several
        // IPv4 addresses appears once for each.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        result.push_back(
            {a->ifa_name ? a->ifa_name : "", text, (a->ifa_flags & IFF_UP) != 0, (a->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return result;
}

std::string localIpv4Address() {
    return chooseIpv4Address(ipv4Interfaces());
}

}  // namespace v5::platform
