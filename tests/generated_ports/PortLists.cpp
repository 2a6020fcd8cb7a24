/*
 * Turns the text lines of expected ports into records and compares them with what a component
 * declares or publishes. The lines are parsed once, at the first request, and kept for the life of
 * the program; look-ups hand out pointers into that list. One comparison works on a component's
 * description, position by position, while two other functions give flat lists of names, one from
 * the expected ports and one from a live component.
 */
#include "tests/generated_ports/PortLists.h"

#include <sstream>
#include <stdexcept>

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace port_lists {

namespace {

// Empty pieces in the middle are kept, but a separator at the very end adds none: "a;b;" gives two
// parts, and an empty text gives an empty list.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Strips blanks alone, not tabs. For "  ab " the first letter is at 2 and the last at 3, so the
// length is 3 - 2 + 1 = 2.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Splits at the first colon, then at semicolons. "OrGate: output M Signal; input S Signal x16"
// becomes the single port "output" and the array "input" with count 16. A missing colon or an
// unknown role throws, so a mistyped line is not passed over.
ExpectedComponent parseLine(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) throw std::invalid_argument("no name: " + line);
    ExpectedComponent c;
    c.name = line.substr(0, colon);
    for (const std::string& rawGroup : split(line.substr(colon + 1), ';')) {
        const std::string group = trim(rawGroup);
        if (group.empty()) continue;
        std::istringstream in(group);
        std::string names, role, protocol, times;
        in >> names >> role >> protocol >> times;
        if (role != "S" && role != "M") throw std::invalid_argument("bad role: " + group);
        uint32_t count = 1;
        bool isArray = false;
        if (!times.empty()) {
            if (times[0] != 'x') throw std::invalid_argument("bad count: " + group);
            // A count without digits makes stoul throw. "x1" still marks an array, so that port is
            // published as "name[0]" and not as "name".
            count = static_cast<uint32_t>(std::stoul(times.substr(1)));
            isArray = true;
        }
        for (const std::string& name : split(names, ','))
            c.ports.push_back({name, role == "S" ? Slave : Master, protocol, count, isArray});
    }
    return c;
}

}  // namespace

const std::vector<ExpectedComponent>& platformPortLists() {
    // If a line fails to parse, the exception leaves the list uninitialised and the next call
    // tries again.
    static const std::vector<ExpectedComponent> lists = [] {
        std::vector<ExpectedComponent> all;
        for (size_t i = 0; i < kPlatformPortListCount; ++i)
            all.push_back(parseLine(kPlatformPortLists[i]));
        return all;
    }();
    return lists;
}

// Exact match, null when there is none. The pointer stays valid because the list is not changed
// once built.
const ExpectedComponent* findPortList(const std::string& name) {
    for (const ExpectedComponent& c : platformPortLists())
        if (c.name == name) return &c;
    return nullptr;
}

// "$control" comes first, ahead of the declared ports. For OrGate that makes 18 names: "$control",
// "output" and input[0] to input[15].
std::vector<std::string> publishedNames(const ExpectedComponent& expected) {
    std::vector<std::string> names{"$control"};
    for (const ExpectedPort& p : expected.ports) {
        if (!p.isArray) {
            names.push_back(p.name);
            continue;
        }
        for (uint32_t k = 0; k < p.count; ++k)
            names.push_back(p.name + "[" + std::to_string(k) + "]");
    }
    return names;
}

// An empty result means a match. Order counts: a port inserted near the start shifts those behind
// it, and each shifted position that differs is reported. With unequal lengths the difference is
// stated first, and then the part common to both is compared.
std::string compareDescription(const ComponentDescription& d, const ExpectedComponent& expected) {
    std::ostringstream out;
    if (d.portTable.size() != expected.ports.size())
        out << d.portTable.size() << " ports declared, " << expected.ports.size() << " expected; ";
    for (size_t i = 0; i < d.portTable.size() && i < expected.ports.size(); ++i) {
        const PortSpec& got = d.portTable.items[i];
        const ExpectedPort& want = expected.ports[i];
        if (got.name != want.name || got.role != want.role || got.protocol != want.protocol ||
            got.count != want.count || got.isArray != want.isArray)
            out << "port " << i << ": " << got.name << (got.role == Slave ? " S " : " M ")
                << got.protocol << " x" << got.count << ", expected " << want.name
                << (want.role == Slave ? " S " : " M ") << want.protocol << " x" << want.count
                << "; ";
    }
    return out.str();
}

// Keeps the order of the component's entries, so the result can be set directly against
// publishedNames().
std::vector<std::string> tableNames(const tq::ComponentWithPorts& component) {
    std::vector<std::string> names;
    for (const auto& entry : component.publishedPorts().entries()) names.push_back(entry.first);
    return names;
}

}  // namespace port_lists
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
