// Teardown of described components: the debug objects and child filters first (last first),
// then the ports in reverse declaration order (an array from its last element), then the
// children in the order they were added; the holder's ports before its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/generated_ports/PortFixtures.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace teardown {

using namespace port_fixtures;

// "~input[15]" .. "~input[0]" then "~output": a gate's own ports after its destructor's body.
std::vector<std::string> gateParts(const std::string& name) {
    std::vector<std::string> parts{"~gate " + name};
    for (int k = 15; k >= 0; --k) parts.push_back("~input[" + std::to_string(k) + "]");
    parts.push_back("~output");
    return parts;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST(Teardown, AGateDestroysItsInputsFromTheLastThenItsOutput) {
    NullContext context;
    auto* gate = new Component__TestGate("top.gate", &context, tq::Params());
    teardownLog().clear();
    delete gate;
    EXPECT_EQ(teardownLog(), gateParts("top.gate"));
}

TEST(Teardown, ACompositeGoesFiltersFirstThenItsPortsThenItsChildrenInOrder) {
    NullContext context;
    testing::internal::CaptureStdout();  // the bank reports its one missing child port
    auto* bank = new Component__TestGateBank("top.bank", &context, tq::Params());
    testing::internal::GetCapturedStdout();
    std::vector<std::string> children;
    for (tq::ComponentBase* c : bank->getChildren()) children.push_back(c->getName());
    ASSERT_EQ(children.size(), 3u);
    ASSERT_NE(bank->childFilter(1), nullptr);
    teardownLog().clear();
    delete bank;

    std::vector<std::string> expected{"~bank top.bank", "~filter spare",
                                      "~filter right",  "~(unpublished port)",
                                      "~out",           "~fan[3]",
                                      "~fan[2]",        "~fan[1]",
                                      "~fan[0]",        "~in"};
    for (const std::string& child : children) append(expected, gateParts(child));
    EXPECT_EQ(teardownLog(), expected);
}

TEST(Teardown, DeletingThroughTheSerializableInterfaceFreesTheWholeComponentOnce) {
    NullContext context;
    auto* gate = new Component__TestGate("top.gate", &context, tq::Params());
    cp::Serializable* asSerializable = gate;
    teardownLog().clear();
    delete asSerializable;  // ASan reports a mismatched or double free
    EXPECT_EQ(teardownLog(), gateParts("top.gate"));
}

TEST(Teardown, TheHolderDestroysItsPortsLastFirstThenItsTarget) {
    NullContext context;
    auto* holder =
        new MT::Component__TestGate(new Component__TestGate("top.held", &context, tq::Params()));
    teardownLog().clear();
    delete holder;
    std::vector<std::string> expected;
    for (int k = 15; k >= 0; --k) expected.push_back("~input[" + std::to_string(k) + "]");
    expected.push_back("~output");
    append(expected, gateParts("top.held"));
    EXPECT_EQ(teardownLog(), expected);
}

// A constructor that throws destroys what was built: the memory, the members and the children
// already added (ASan's leak check covers the memory).
TEST(Teardown, AFailedConstructionReleasesTheChildrenAlreadyMade) {
    NullContext context;
    tq::Params params;
    params["right.fail"] = "true";
    tq::ComponentFactory* factory = TestGateBank_GetFactory();
    teardownLog().clear();
    testing::internal::CaptureStdout();
    EXPECT_THROW(factory->instantiate("top.bank", &context, params), std::runtime_error);
    testing::internal::GetCapturedStdout();
    factory->release();
    const std::vector<std::string>& log = teardownLog();
    ASSERT_FALSE(log.empty());
    // The right gate's ports (no destructor body: it was never complete), then the bank's
    // members, its filter first, and the left gate it had already added.
    const std::vector<std::string> right = gateParts("right");
    std::vector<std::string> expected(right.begin() + 1, right.end());
    expected.push_back("~filter right");
    for (int i = 0; i < 7; ++i) expected.push_back("~(unpublished port)");
    append(expected, gateParts("left"));
    const auto rightFails = std::search(log.begin(), log.end(), expected.begin(), expected.end());
    EXPECT_NE(rightFails, log.end()) << testing::PrintToString(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "~gate right"), 0);
}

}  // namespace teardown
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
