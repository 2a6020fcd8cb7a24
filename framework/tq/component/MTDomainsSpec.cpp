/*
 * Turns the tool configuration into a list of domains and checks the domain property, gathering
 * readable error text on the way. The tool configuration has its parameters substituted before it
 * is parsed, and its calls become the domains, with their arguments as members. The other property
 * is parsed as written and adds no domain, only errors. A failure in one property doesn't stop the
 * check of the other, and an absent property is no error.
 */
#include "framework/tq/component/MTDomainsSpec.h"

#include <sstream>

#include "framework/checkpoint/CallList.h"

namespace tq {

const char* const kMTToolConfigSubstitution =
    "Couldn't substitute parameters into mtdomains_tool_config:-\n";
const char* const kMTToolConfigParse = "Couldn't parse the mtdomains_tools_config property:-\n";
const char* const kMTToolConfigAfterSubstitution = "which after substituting parameters is:-\n";
const char* const kMTDomainsParse = "Having difficulty parsing the mtdomains property:-\n";
const char* const kMTDomainsNameSubstitution =
    "Substituting parameters into domain names in the mtdomain property failed:-\n";

namespace {

constexpr const char* kIndent = "    ";

// Puts the caret under character `offset` of a text printed above with the same indent: offset 3
// gives 4 + 3 = 7 spaces before it.
std::string caretLine(uint64_t offset) {
    return std::string(kIndent) + std::string(offset, ' ') + cp::kCallListCaret;
}

}  // namespace

bool parseMTDomains(MTDomainsSpec& spec, const std::map<std::string, std::string>& properties,
                    const Params& params, std::string& text) {
    spec.hasErrors = false;
    bool error = false;

    auto toolIt = properties.find("mtdomains_tool_config");
    if (toolIt != properties.end()) {
        const std::string& raw = toolIt->second;
        spec.toolConfigText = raw;
        Params::SubstitutionErrors problems;
        spec.toolConfig = params.substituteParameters(raw, problems);
        if (!problems.empty()) {
            text += kMTToolConfigSubstitution;
            text += kIndent + raw + "\n";
            for (const auto& problem : problems) text += caretLine(problem.second);
            error = true;
        }
        std::vector<cp::CallElement> calls;
        std::ostringstream parserDiagnostic;
        const cp::ParseResult parsed = cp::parseCallList(spec.toolConfig, calls, &parserDiagnostic);
        if (!parsed.ok) {
            text += kMTToolConfigParse;
            text += kIndent + raw + "\n";
            // The parser read the substituted text, so when that differs it is printed last and
            // stands directly above the parser's diagnostic.
            if (raw != spec.toolConfig) {
                text += kMTToolConfigAfterSubstitution;
                text += kIndent + spec.toolConfig + "\n";
            }
            text += parserDiagnostic.str();
            error = true;
        }
        for (const cp::CallElement& call : calls) {
            MTDomainsSpec::Domain domain;
            domain.name = call.name;
            domain.position = call.nameStart;
            for (const cp::CallArgument& argument : call.arguments)
                domain.members.push_back({argument.text, argument.start});
            spec.domains.push_back(std::move(domain));
        }
    }

    auto domainsIt = properties.find("mtdomains");
    if (domainsIt != properties.end()) {
        const std::string& value = domainsIt->second;
        std::vector<cp::CallElement> calls;
        std::ostringstream parserDiagnostic;
        const cp::ParseResult parsed = cp::parseCallList(value, calls, &parserDiagnostic);
        if (!parsed.ok) {
            text += kMTDomainsParse;
            text += kIndent + value + "\n";
            text += parserDiagnostic.str();
            text += "\n";
            error = true;
        } else {
            bool reported = false;
            for (const cp::CallElement& call : calls) {
                Params::SubstitutionErrors problems;
                // Only the problems matter here; the substituted name is thrown away.
                params.substituteParameters(call.name, problems);
                for (const auto& problem : problems) {
                    // The heading and the property are printed once, and the carets of all bad
                    // names follow beneath.
                    if (!reported) {
                        text += kMTDomainsNameSubstitution;
                        text += kIndent + value + "\n";
                        reported = true;
                    }
                    // The problem's offset counts from the start of the name: 2 in a name starting
                    // at 5 gives 7 in the whole value.
                    text += caretLine(problem.second + call.nameStart);
                    error = true;
                }
            }
        }
    }

    spec.hasErrors = error;
    return error;
}

std::ostream& operator<<(std::ostream& os, MTDomainId id) {
    // A uint8_t would print as a character, 65 as "A"; the cast makes it print as "65".
    return os << "MTDomain:" << static_cast<unsigned>(id.value);
}

}  // namespace tq
