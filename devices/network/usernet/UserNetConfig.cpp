/*
 * Turns the user network's settings from text into numbers and lists. The functions keep no state
 * and report nothing: pieces that cannot be read are skipped, and only parseSubnet tells its
 * caller of a failure, by returning false with its output untouched.
 */
#include "devices/network/usernet/UserNetConfig.h"

#include <arpa/inet.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace smsc {
namespace usernet {

namespace {

// A decimal number as scanf's %d reads it: blanks, a sign, digits.
bool scanNumber(const std::string& s, size_t& at, int64_t& value) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    // On failure the position may already be past blanks and a sign, so the caller has to give up
    // this attempt, as scanForm does.
    if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
    int64_t v = 0;
    // From 2^40 on further digits are passed over but no longer added, so a number of any length
    // cannot overflow and the scan still ends behind its last digit.
    for (; at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])); ++at)
        if (v < INT64_C(1) << 40) v = v * 10 + (s[at] - '0');
    value = negative ? -v : v;
    return true;
}

// `parts` numbers separated by '.', then '/', then the prefix; trailing text is ignored.
bool scanForm(const std::string& s, int parts, int64_t bytes[4], int64_t& prefix) {
    size_t at = 0;
    for (int i = 0; i < parts; ++i) {
        if (!scanNumber(s, at, bytes[i])) return false;
        const char separator = i + 1 < parts ? '.' : '/';
        if (at >= s.size() || s[at] != separator) return false;
        ++at;
    }
    return scanNumber(s, at, prefix);
}

std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool parseSubnet(const std::string& specifier, Subnet& out) {
    // For "10.1/16" the tries with four and three parts fail, since '/' stands where '.' is due;
    // the one with two gives the bytes 10, 1, 0, 0. The bytes start from zero in each try because
    // a failed one may have filled some.
    for (int parts = 4; parts >= 1; --parts) {
        int64_t bytes[4] = {0, 0, 0, 0};
        int64_t prefix = 0;
        if (!scanForm(specifier, parts, bytes, prefix)) continue;
        uint32_t address = 0;
        for (int i = 0; i < 4; ++i) address = address << 8 | (uint32_t(bytes[i]) & 0xFF);
        if (prefix < 1) prefix = 24;
        if (prefix > 29) prefix = 29;
        out.prefix = static_cast<int32_t>(prefix);
        out.network = address & ~(0xFFFFFFFFu >> out.prefix);
        return true;
    }
    return false;
}

std::vector<std::string> parseOptions(const std::string& text) {
    std::vector<std::string> pairs;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        item = trim(item);
        if (item.empty()) continue;
        for (char& c : item)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The first separator splits the item, so the value may contain more of them: "a=b:c"
        // gives "a" and "b:c". A flag gets an empty value, which keeps keys at even positions.
        const size_t separator = item.find_first_of("=:");
        if (separator == std::string::npos) {
            pairs.push_back(item);
            pairs.push_back("");
        } else {
            pairs.push_back(item.substr(0, separator));
            pairs.push_back(item.substr(separator + 1));
        }
    }
    return pairs;
}

Resolver readResolverFile(const std::string& path) {
    constexpr std::streamsize kLimit = 65536;
    Resolver r;
    std::ifstream file(path, std::ios::binary);
    if (!file) return r;
    std::string text(size_t(kLimit), '\0');
    file.read(&text[0], kLimit);
    // A file shorter than the limit ends the read early; gcount tells how much of the text is
    // real.
    text.resize(size_t(file.gcount()));
    std::vector<std::string> search, domain;
    bool haveSearch = false;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#' || keyword[0] == ';') continue;
        std::vector<std::string> rest;
        for (std::string w; words >> w;) {
            if (w[0] == '#' || w[0] == ';') break;
            rest.push_back(w);
        }
        if (keyword == "nameserver" && !rest.empty()) {
            in_addr a{};
            // Entries that are not dotted IPv4 addresses, such as IPv6 servers, are passed over.
            if (inet_pton(AF_INET, rest[0].c_str(), &a) == 1) r.servers.push_back(a.s_addr);
        } else if (keyword == "search") {
            // The last line of a kind counts, as for the host's own resolver.
            search = rest;
            // Set even when the line names no domain, so an empty "search" still overrides
            // "domain".
            haveSearch = true;
        } else if (keyword == "domain" && !rest.empty()) {
            domain = {rest[0]};
        }
    }
    r.searchDomains = haveSearch ? search : domain;
    return r;
}

}  // namespace usernet
}  // namespace smsc
