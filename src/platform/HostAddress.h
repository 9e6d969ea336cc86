#pragma once
// This computer's IPv4 address as the tablets reach it.

#include <string>
#include <vector>

namespace v5::platform {

struct Ipv4Interface {
    std::string name;       // as the system names it ("eth0")
    std::string address;    // dotted text
    bool up = false;        // the interface is up
    bool loopback = false;  // the loopback interface
};

// The address tablets use to reach this computer: the first interface that is up and not
// loopback, else "127.0.0.1".
std::string chooseIpv4Address(const std::vector<Ipv4Interface>& interfaces);

// This computer's IPv4 interfaces, in the order the system lists them.
std::vector<Ipv4Interface> ipv4Interfaces();

// chooseIpv4Address over this computer's interfaces.
std::string localIpv4Address();

}  // namespace v5::platform
