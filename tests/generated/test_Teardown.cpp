// Teardown of a generated composite: terminate releases the proxies and then the component's
// debug interface once; deleting the component destroys its filters, then its ports, then its
// children, first added first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/generated/TestComponents.h"

using namespace KDR_TQB2_QXEv8M_QKT_NMS;
using namespace KDR_TQB2_QXEv8M_QKT_NMS::test_components;

namespace teardown_test {

class LoggedDebugInterface : public ParameterDebugDouble {
  public:
    explicit LoggedDebugInterface(const char* name) : ParameterDebugDouble({}, name) {}
};
class LoggedProxy : public GeneratedParameterProxy {
  public:
    LoggedProxy(ksnapi::SKIV* target, const GeneratedParameterFilter* filter, std::string name)
        : GeneratedParameterProxy(target, filter), name(std::move(name)) {}
    ~LoggedProxy() override { teardownLog().push_back(name); }

  private:
    std::string name;
};

TEST(Teardown, FiltersThenPortsThenChildren) {
    tq::ComponentFactory* factory = TestComposite_GetFactory();
    tq::ComponentBase* made = factory->instantiate("c", nullptr, tq::Params());
    factory->release();
    teardownLog().clear();
    delete made;
    EXPECT_EQ(teardownLog(),
              (std::vector<std::string>{"composite body", "filter f1", "filter f0", "port p1",
                                        "port p0", "child leaf0", "child leaf1"}));
}

TEST(Teardown, TerminateReleasesProxiesThenTheDebugInterfaceOnce) {
    Component__TestComposite composite("c", tq::Params());
    composite.cleanup.adoptProxy(new LoggedProxy(&composite.leaf0->skiv, &composite.f0, "proxy 0"));
    composite.cleanup.adoptProxy(new LoggedProxy(&composite.leaf1->skiv, &composite.f1, "proxy 1"));
    composite.adoptOwnDebugInterface(new LoggedDebugInterface("own debug interface"));
    teardownLog().clear();
    composite.terminate();
    EXPECT_EQ(teardownLog(),
              (std::vector<std::string>{"proxy 0", "proxy 1", "own debug interface"}));
    EXPECT_EQ(composite.cleanup.debugInterface(), nullptr);
    for (ksnapi::SKIV* proxy : composite.cleanup.heldProxies()) EXPECT_EQ(proxy, nullptr);

    teardownLog().clear();
    composite.terminate();
    EXPECT_TRUE(teardownLog().empty()) << "a second terminate deletes nothing";

    // The children and the filters outlive the proxies.
    GeneratedParameterProxy* proxy = composite.makeLeafProxy();
    ksnapi::SKIVParameterInfo_t listed[4];
    uint32_t count = 0;
    EXPECT_EQ(proxy->SKIVGetParameters(0, 4, &count, listed), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(count, 1u);
}

TEST(Teardown, WhatTerminateDidNotReleaseGoesWithTheComponent) {
    auto* composite = new Component__TestComposite("c", tq::Params());
    composite->cleanup.adoptProxy(
        new LoggedProxy(&composite->leaf0->skiv, &composite->f0, "proxy"));
    composite->adoptOwnDebugInterface(new LoggedDebugInterface("own debug interface"));
    teardownLog().clear();
    delete composite;
    EXPECT_EQ(teardownLog(), (std::vector<std::string>{
                                 "composite body", "proxy", "own debug interface", "filter f1",
                                 "filter f0", "port p1", "port p0", "child leaf0", "child leaf1"}));
}

}  // namespace teardown_test
