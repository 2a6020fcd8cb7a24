// The control protocol port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tq/component/TQControlProtocol.h"

using namespace tq;

TEST(TQControlProtocol, BehavioursKindsAndProtocolId) {
    TQControlProtocol port;
    EXPECT_EQ(port.getProtocolID(), "ZYL::Builtin.ControlProtocol");
    // Listed in the order in which the port holds its behaviours, since the loop compares by
    // position. A behaviour added or moved in the port needs the same change here.
    struct Expected {
        const char* name;
        char kind;  // S slave, M master, P peer
    } expected[] = {{"configure", 'S'},
                    {"init", 'S'},
                    {"interconnect", 'S'},
                    {"reset", 'S'},
                    {"loadApplicationFile", 'S'},
                    {"serializeState", 'S'},
                    {"interrupt", 'S'},
                    {"disconnect", 'S'},
                    {"terminate", 'S'},
                    {"populateSKIVMap", 'S'},
                    {"step", 'S'},
                    {"getProperty", 'S'},
                    {"bypass", 'S'},
                    {"callSimEngine", 'M'},
                    {"run", 'S'},
                    {"stop", 'S'},
                    {"idle", 'P'},
                    {"quit", 'M'},
                    {"setSimulationEngine", 'S'},
                    {"message", 'M'},
                    {"setParameterAttribute", 'S'}};
    const auto& table = port.getBehaviours();
    // Stops the test on a different size, because the loop runs to the table's size and would
    // otherwise index past the end of expected.
    ASSERT_EQ(table.size(), 21u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i].name);
        ConnectorBase* c = table[i].connector;
        EXPECT_EQ(c->getName(), expected[i].name);
        EXPECT_EQ(c->getParent(), &port);
        EXPECT_TRUE(c->isUnbound());
        // The peer question comes first, so the role is asked only of connectors that have no peer
        // view.
        char kind = c->asPeerConnector()                                                   ? 'P'
                    : c->asDirectedConnector()->getRole() == DirectedConnectorBase::Master ? 'M'
                                                                                           : 'S';
        EXPECT_EQ(kind, expected[i].kind) << expected[i].name;
    }
}

TEST(TQControlProtocol, UnboundStringBehaviourAnswersEmpty) {
    TQControlProtocol port;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // With nothing bound, the call returns an empty string. The fixed line goes to stderr; the
    // text on stdout is captured to keep it out of the test output and is not compared.
    EXPECT_EQ(port.getProperty("x"), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
}

TEST(TQControlProtocol, IdleWorksBothWays) {
    struct Side {
        int idles = 0;
        void onIdle() { ++idles; }
    } parent, child;
    TQControlProtocol up, down;
    up.idle.bindMember<&Side::onIdle>(&parent);
    down.idle.bindMember<&Side::onIdle>(&child);
    // Connecting the ports links their idle connectors. As peers, either side's call runs the
    // handlers of both, so two calls leave each counter at 2.
    up.connectTo(&down);
    up.idle();
    down.idle();
    EXPECT_EQ(parent.idles, 2);
    EXPECT_EQ(child.idles, 2);
}
