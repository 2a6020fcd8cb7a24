// A controller that uses the platform's generated control-port adaptor: connected by behaviour
// names, it decides remaps and reaches the mapper's behaviours.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/BusMapper.h"
#include "tests/pv_mapper/MapperBench.h"

namespace test_generated_control_port {

// Answers remaps through the generated adaptor instead of a function bound directly to the mapper.
// Router binds its own method to the adaptor, and connecting the adaptor to the mapper's control
// port joins both directions: remap requests come up, while reset, map-change notices and DVM
// queries go down. The target port is read at each decision, so changing it affects new decisions
// only.
struct Router {
    KDR_TQB2_QXEv8M_QKT_NMS::PVBusMapperControl_EA control;
    uint32_t target = 1;
    uint32_t remap(pv::RemapRequest& request) {
        (void)request;
        return target;
    }
    Router() { control.remap.bindMember<&Router::remap>(this); }
};

TEST(GeneratedControlPort, ConnectsByNameAndCarriesBothDirections) {
    pv::PVBusMapperFactory* factory = pv::PVBusMapper_GetFactory();
    std::unique_ptr<pv::PVBusMapper<1, 64>> mapper(
        static_cast<pv::PVBusMapper<1, 64>*>(factory->instantiate("top.bus", nullptr, {})));
    factory->release();
    Router router;
    ASSERT_TRUE(mapper->controlPort().connectTo(&router.control));
    pvmapper::Endpoint a(0x1A), b(0x1B);
    mapper->masterPort(0).connectTo(&a.port);
    mapper->masterPort(1).connectTo(&b.port);
    router.control.reset();
    EXPECT_NE(mapper->remapGroup(), nullptr);
    pvmapper::Requester requester(&mapper->slavePort(0));
    EXPECT_EQ(requester.read(0x4000), pv::Tx_Result::OK);
    EXPECT_EQ(requester.data[0], 0x1B);

    // The controller changes its mind and says so.
    router.target = 0;
    router.control.allBusMapChanging();
    // The notice for the whole map also settles the widening owed since the first read.
    EXPECT_FALSE(mapper->widensNextMapChange());
    // A new requester has no channel yet, so its read asks for a decision and gets port 0.
    pvmapper::Requester again(&mapper->slavePort(0));
    EXPECT_EQ(again.read(0x4000), pv::Tx_Result::OK);
    EXPECT_EQ(again.data[0], 0x1A);

    std::vector<pv::DVMNodeRecord> up, down;
    EXPECT_FALSE(router.control.getDVMNodesCanSendTo(up, down));
    EXPECT_EQ(router.control.getMyArcIdentifier(), mapper->dvmNode()->getDVMNodeIdentity());
    std::ostringstream listing;
    router.control.printDVMNodes(listing, "");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(listing.str().rfind("top.bus: dvm_from_upstream:forward", 0), 0u);
}

}  // namespace test_generated_control_port
