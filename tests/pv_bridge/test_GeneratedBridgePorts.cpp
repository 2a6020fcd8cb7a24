// The platform's generated adaptors of the bridge-control and 64-bit value protocols connect
// by behaviour names to the bridge's control port and to the IDAU's "invalidate_region".
#include <gtest/gtest.h>

#include <memory>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/IDAU.h"
#include "tests/pv_bridge/BridgeBench.h"

namespace test_generated_bridge_ports {

using bridgebench::BridgeBench;
using bridgebench::Range;
using bridgebench::Reader;

// The device grants 0x10000..0x1FFFF, so the read at 0x11000 gives the reader something to lose.
// The revocation of 0x11000..0x11FFF through the generated port then has to show up twice: in the
// bridge's counter and in the reader's invalidation log.
TEST(GeneratedBridgePorts, AGeneratedControlPortRevokesAndConfigures) {
    BridgeBench b;
    KDR_TQB2_QXEv8M_QKT_NMS::PVBusBridgeControl_EA control;
    ASSERT_TRUE(control.connectTo(&b.bridge->control()));
    b.device.grant = Range(0x10000, 0x1FFFF);
    Reader r(b.port(), {}, 0x11000);
    ASSERT_EQ(r.access(0x11000), pv::Tx_Result::OK);
    control.revokePrefetch(0x11000, 0x11FFF);
    EXPECT_EQ(b.stats().cRevokeFromDevice, 1u);
    EXPECT_FALSE(r.log.invalidated.empty());

    pv::slave_config_t config;
    config.supported_operations = 0;
    control.configure(&config);
    EXPECT_EQ(b.bridge->config().supported_operations, 0u);
}

struct Listener {
    KDR_TQB2_QXEv8M_QKT_NMS::Value_64_EA port;
    std::vector<uint64_t> values;
    void setValue(uint64_t v) { values.push_back(v); }
    // The delegate is bound to this object, so a Listener has to stay at its address while its
    // port is connected.
    Listener() { port.setValue.bindMember<&Listener::setValue>(this); }
};

TEST(GeneratedBridgePorts, TheIdauAnnouncesNewRegionsOnAGeneratedValuePort) {
    bridgebench::FakeSimulation sim;
    pv::IDAUFactory<256>* factory = pv::IDAU_GetFactory();
    std::unique_ptr<pv::IDAU<256>> unit(
        static_cast<pv::IDAU<256>*>(factory->instantiate("top.idau", &sim, {})));
    // The factory is let go before the unit is used; from here the unit is owned by the unique_ptr
    // alone.
    factory->release();
    Listener listener;
    ASSERT_TRUE(unit->findPort("invalidate_region")->connectTo(&listener.port));
    bridgebench::Writer w(&unit->pvbus_s());
    const uint64_t words[4] = {0x1000, 0x1FFF, 0x300, 0};
    std::memcpy(w.data, words, sizeof words);
    ASSERT_EQ(w.access(0, 4, 8), pv::Tx_Result::OK);
    // One write yields one value, packed from the first two words: 0x1000 goes to the upper 32
    // bits and 0x1FFF to the lower, giving 0x0000100000001FFF.
    EXPECT_EQ(listener.values, (std::vector<uint64_t>{0x0000100000001FFFull}));
}

}  // namespace test_generated_bridge_ports
