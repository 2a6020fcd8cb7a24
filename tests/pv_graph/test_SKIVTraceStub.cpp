// The trace-only debug interface: identity texts and its registration with the owner.
#include <gtest/gtest.h>

#include <string>

#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/component/Component.h"

namespace test_skiv_trace_stub {

TEST(SKIVTraceStub, IdentityTextsAndTargetRegistration) {
    tq::Component owner("top.mapper", nullptr);
    const std::string longType(1500, 'T');
    {
        tv::SKIVTraceStub stub(nullptr, longType, "top.mapper", &owner);
        EXPECT_EQ(std::string(stub.targetFeatures().targetName), longType.substr(0, 1023));
        EXPECT_STREQ(stub.targetFeatures().targetVersion, "11.8.59");
        EXPECT_FALSE(owner.getControlPort().populateSKIVMap.isUnbound());
        EXPECT_NE(owner.unregisterSKIVTarget(""), nullptr);
        owner.registerSKIVTarget("", stub.ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    }
    EXPECT_EQ(owner.unregisterSKIVTarget(""), nullptr);  // the stub took its entry away
}

}  // namespace test_skiv_trace_stub
