// The published port lists of the platform's components as test data (PortListData.cpp), and
// the checks that hold a described component against its list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace port_lists {

extern const char* const kPlatformPortLists[];
extern const size_t kPlatformPortListCount;

struct ExpectedPort {
    std::string name;
    PortRole role;
    std::string protocol;
    uint32_t count;  // 1 for a plain port
    bool isArray;
};
struct ExpectedComponent {
    std::string name;
    std::vector<ExpectedPort> ports;
};

// The data parsed; throws std::invalid_argument on a malformed line.
const std::vector<ExpectedComponent>& platformPortLists();
const ExpectedComponent* findPortList(const std::string& name);

// "$control", then every published name in publication order.
std::vector<std::string> publishedNames(const ExpectedComponent& expected);
// The description's port list against the expected one; empty when they agree, else what
// differs.
std::string compareDescription(const ComponentDescription& d, const ExpectedComponent& expected);
// The names of a component's port table, sorted.
std::vector<std::string> tableNames(const tq::ComponentWithPorts& component);

}  // namespace port_lists
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
