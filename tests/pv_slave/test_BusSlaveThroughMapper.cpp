// The bus slave behind a bus mapper: a remapped page reaches the slave's memory, grants come
// back through the mapper's channel, and the mapper's reset takes its decisions back.
#include <gtest/gtest.h>

#include <memory>

#include "framework/pv/mapper/BusMapper.h"
#include "tests/pv_slave/SlaveBench.h"

namespace test_bus_slave_through_mapper {

using pv::Tx_Result;
using namespace pvslave;
using Modifier = pv::PVBusMapper<1, 1>;

struct MapperBench {
    MapperBench() {
        auto* factory = pv::PVBusModifier_GetFactory();
        mapper.reset(static_cast<Modifier*>(factory->instantiate("top.map", nullptr, {})));
        factory->release();
        mapper->controlPort().remap.bindMember<&MapperBench::remap>(this);
        EXPECT_TRUE(master.connectTo(&mapper->slavePort(0)));
        EXPECT_TRUE(mapper->masterPort(0).connectTo(&slave.pvbus_s()));
        slave.setAccess(0, 0x100000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    }
    // Requester page 0x80000000 + n goes to slave page 0x10000 + n.
    uint32_t remap(pv::RemapRequest& request) {
        ++remaps;
        request.remappedAddress = (request.remappedAddress & 0xFFFFF) + 0x10000;
        return 0;
    }

    std::unique_ptr<Modifier> mapper;
    pv::BusSlave slave{"top.ram", nullptr, 0, 3};
    pv::Bus master;
    pv::forward_downstream_handler_t<pv::AccessRead> toRead{&master};
    pv::forward_downstream_handler_t<pv::AccessWrite> toWrite{&master};
    uint32_t remaps = 0;
    MasterLog log;
};

template <class Access>
Tx_Result channelSend(pv::Channel<Access>* c, pv::TransactionRecord& record, uint64_t address) {
    c->acquire();
    pv::DownstreamRequest<Access> request(c->toTarget(address), &record, c);
    Tx_Result out = Tx_Result::Undefined;
    c->access(out, &request, false);
    c->release();
    return out;
}

TEST(BusSlaveThroughMapper, RemappedPagesReachMemoryAndGrantThroughTheMapper) {
    MapperBench b;
    b.mapper->resetPort().setValue(tq::Signal::Set);
    b.mapper->resetPort().setValue(tq::Signal::Clear);
    auto* w = WriteChannel::create();
    w->reset({}, &b.toWrite);
    uint32_t word = 0xFEEDFACE;
    pv::TransactionRecord wr = makeRecord(&word, 4);
    channelSend(w, wr, 0x80000010);
    EXPECT_EQ(b.slave.getReadStorage(0x10010, nullptr)[0], 0xCE);

    auto* r = ReadChannel::create();
    r->reset({}, &b.toRead);
    r->addMasterObserver(&b.log);
    uint32_t got = 0;
    pv::TransactionRecord rr = makeRecord(&got, 4);
    rr.requestGrant(true, false);
    EXPECT_EQ(channelSend(r, rr, 0x80000010), Tx_Result::OK);
    EXPECT_EQ(got, 0xFEEDFACEu);
    EXPECT_EQ(rr.grantRange, Range(0x80000000, 0x80000FFF));
    ASSERT_NE(rr.readHostPointer, nullptr);
    EXPECT_EQ(rr.readHostPointer[0x10], 0xCE);
    EXPECT_EQ(r->range, Range(0x80000000, 0x80000FFF));
    const uint32_t remapsBefore = b.remaps;
    EXPECT_EQ(channelSend(r, rr, 0x80000014), Tx_Result::OK);  // straight to the page
    EXPECT_EQ(b.remaps, remapsBefore);

    // A mode change in the slave revokes the grant through the mapper's channel.
    b.slave.setAccess(0x10000, 0x11000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    ASSERT_EQ(b.log.invalidated.size(), 1u);
    EXPECT_EQ(b.log.invalidated[0], Range(0x80000000, 0x80000FFF));
    r->removeMasterObserver(&b.log);
    r->release();
    w->release();
}

}  // namespace test_bus_slave_through_mapper
