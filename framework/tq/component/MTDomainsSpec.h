// Multi-threading domains of a generated component: the check of its "mtdomains" and
// "mtdomains_tool_config" properties and the domains the tool configuration declares.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "framework/tq/param/Params.h"

namespace tq {

struct MTDomainsSpec {
    struct Member {
        std::string text;
        uint64_t position = 0;  // offset in toolConfig
    };
    struct Domain {
        std::string name;
        uint64_t position = 0;  // offset of the name in toolConfig
        std::vector<Member> members;
    };

    std::string toolConfigText;  // the raw property value
    std::string toolConfig;      // after parameter substitution
    std::vector<Domain> domains;
    bool hasErrors = false;
};

// Texts of the diagnostic (the property names are written as the system always wrote them).
extern const char* const kMTToolConfigSubstitution;  // "Couldn't substitute parameters into ..."
extern const char* const kMTToolConfigParse;  // "Couldn't parse the mtdomains_tools_config ..."
extern const char* const kMTToolConfigAfterSubstitution;  // "which after substituting ..."
extern const char* const kMTDomainsParse;                 // "Having difficulty parsing ..."
extern const char* const kMTDomainsNameSubstitution;      // "Substituting parameters into ..."

// Fills the domain list from the properties. Problems are appended to `diagnostic` (which the
// caller starts with the component's path and ": "); the result is spec.hasErrors.
bool parseMTDomains(MTDomainsSpec& spec, const std::map<std::string, std::string>& properties,
                    const Params& params, std::string& diagnostic);

// A domain identifier shown on a text stream: "MTDomain:" and the number in decimal.
struct MTDomainId {
    uint8_t value;
};
std::ostream& operator<<(std::ostream& os, MTDomainId id);

}  // namespace tq
