/*
 * Builds a board through its component factory in a shared simulation and reads back what its
 * children were given. Lookups go from a child's name to its generated component, then from a
 * parameter's name to its id and value. Failed reads are recorded as gtest failures without
 * stopping the test.
 */
#include "tests/board/BoardBench.h"

#include <gtest/gtest.h>

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace boardbench {

Board::Board(const Params& given) {
    tq::Params bag;
    for (const auto& [key, value] : given) bag[key] = value;
    tq::ComponentFactory* factory = KDR_TQB2_GetFactory();
    made.reset(
        dynamic_cast<Component__KDR_TQB2*>(factory->instantiate("top:kdr_tqb2", &context(), bag)));
    factory->release();
}

Board::~Board() = default;

tq::ComponentBase* Board::child(const std::string& name) const {
    for (tq::ComponentBase* c : made->getChildren())
        if (c->getName() == name) return c;
    ADD_FAILURE() << "no child " << name;
    return nullptr;
}

GeneratedComponent& Board::generated(const std::string& name) const {
    // A missing child comes back as null, which the cast passes on, so it also ends in the
    // exception below.
    auto* g = dynamic_cast<GeneratedComponent*>(child(name));
    if (!g) throw std::logic_error(name + " is not a generated component");
    return *g;
}

int64_t Board::parameterOf(GeneratedComponent& g, const std::string& name) {
    const uint32_t id = g.parameterIdFromName(name);
    EXPECT_NE(id, 0u) << g.getName() << "." << name;
    // The expectations don't return early, so a read that writes nothing hands -99 to the caller.
    int64_t value = -99;
    EXPECT_EQ(g.parameter_read_func(id, &value), ksnapi::SKIV_STATUS_OK) << name;
    return value;
}

int64_t Board::parameter(const std::string& childName, const std::string& name) const {
    return parameterOf(generated(childName), name);
}

std::string Board::text(const std::string& childName, const std::string& name) const {
    GeneratedComponent& g = generated(childName);
    std::string value;
    EXPECT_EQ(g.parameter_read_string_func(g.parameterIdFromName(name), value),
              ksnapi::SKIV_STATUS_OK)
        << childName << "." << name;
    return value;
}

clocktest::Simulation& Board::context() {
    // Constructed on the first call, so it exists before the first board's factory needs its
    // address.
    static clocktest::Simulation simulation;
    return simulation;
}

}  // namespace boardbench
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
