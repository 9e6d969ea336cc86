/*
 * Tests chooseIpv4Address on fixed interface lists and localIpv4Address on the real host.
 */
#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace v5::platform {
namespace {

TEST(HostAddress, PicksTheFirstInterfaceThatIsUpAndNotLoopback) {
    struct Case {
        const char* what;
        std::vector<Ipv4Interface> interfaces;
        std::string expected;
    };
    const Case cases[] = {
        {"no interfaces", {}, "127.0.0.1"},
        {"loopback only", {{"lo", "127.0.0.1", true, true}}, "127.0.0.1"},
        {"loopback listed first",
         {{"lo", "127.0.0.1", true, true}, {"eth0", "192.168.1.20", true, false}},
         "192.168.1.20"},
        {"first of two networks",
         {{"eth0", "10.0.0.5", true, false}, {"wlan0", "192.168.1.20", true, false}},
         "10.0.0.5"},
        {"interface that is down",
         {{"eth0", "10.0.0.5", false, false}, {"wlan0", "192.168.1.20", true, false}},
         "192.168.1.20"},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseIpv4Address(c.interfaces), c.expected) << c.what;
}

TEST(HostAddress, LocalAddressIsDottedIpv4Text) {
    in_addr parsed{};
    // inet_pton returns 1 only for a valid dotted IPv4 address.
    EXPECT_EQ(inet_pton(AF_INET, localIpv4Address().c_str(), &parsed), 1);
}

}  // namespace
}  // namespace v5::platform
