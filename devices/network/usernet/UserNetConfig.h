// The user network's settings as text: the subnet specifier, the options list, and the host's
// DNS servers and search list from a resolver file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smsc {
namespace usernet {

constexpr const char* kDefaultSubnet = "172.20.51.0/24";
constexpr const char* kResolverFile = "/etc/resolv.conf";

struct Subnet {
    uint32_t network;  // host order, host bits cleared
    int32_t prefix;    // 1 to 29
};

// Tries "a.b.c.d/p", "a.b.c/p", "a.b/p" and "a/p" in turn (each number taken modulo 256 as an
// address byte, the prefix clamped); false when none matches.
bool parseSubnet(const std::string& specifier, Subnet& out);

// "k=v, k:v, flag" as a flat key, value list, lower-cased, items trimmed.
std::vector<std::string> parseOptions(const std::string& text);

struct Resolver {
    std::vector<uint32_t> servers;  // IPv4 "nameserver" entries, network order, in file order
    std::vector<std::string> searchDomains;
};

// "search" wins over "domain"; unreadable or missing: nothing. Reads at most 64 KiB.
Resolver readResolverFile(const std::string& path);

}  // namespace usernet
}  // namespace smsc
