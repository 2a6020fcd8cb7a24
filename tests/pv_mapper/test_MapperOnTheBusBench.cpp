// The mapper's routing where a second mapper sits behind the shared bench's decoder: when the
// decisions are recorded, and what a controller that takes the transaction does to the path that
// the access runs through.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/pv/mapper/BusMapper.h"
#include "tests/bus_bench/BusBench.h"

namespace test_mapper_on_the_bus_bench {

using busbench::BusBench;
using busbench::Modifier;
using busbench::RecordingMemory;
using pv::Tx_Result;

// A path node that counts the accesses running through it.
struct Watcher : pv::Channel<pv::AccessRead>::Handler {
    uint32_t seen = 0;
    void handle(Tx_Result& out, pv::DownstreamRequest<pv::AccessRead>* request) override {
        ++seen;
        request->passOn(out);
    }
};

// The bench's mapper puts a watcher on every read channel; behind the decoder, a window onto a
// second mapper (with a controller of its own) in front of a recording memory:
//
//   master -> bench mapper (watcher) -> decoder -> [kWindow, +0x2000) -> inner mapper -> memory
//
// The window's upper page has a target that passes the top of the address space, so its
// channels reach the inner mapper already empty.
struct Behind {
    static constexpr uint64_t kWindow = 0x20000000;
    static constexpr uint64_t kWrapping = kWindow + 0x1000;

    Behind() {
        b.remapHook = [this](pv::RemapRequest& r) {
            r.readChannelObserver = &watcher;
            return 0u;
        };
        auto* factory = pv::PVBusModifier_GetFactory();
        inner.reset(static_cast<Modifier*>(factory->instantiate("top.inner", &b.context, {})));
        factory->release();
        inner->controlPort().remap.bindFunction(this, &Behind::remap);
        tq::Port* port =
            b.decoder->mapRange(kWindow, kWindow + 0x1FFF, 0xFFFFFFFFFFFFE800, 0xFFFFFFFFFFFFFFFE);
        EXPECT_TRUE(port && port->connectTo(&inner->slavePort(0)));
        EXPECT_TRUE(inner->masterPort(0).connectTo(&memory));
        inner->resetPort().setValue(tq::Signal::Set);
        inner->resetPort().setValue(tq::Signal::Clear);
    }
    ~Behind() { b.master.reset(); }  // the master's channels go before the inner mapper

    static uint32_t remap(void* self, pv::RemapRequest& r) {
        auto* me = static_cast<Behind*>(self);
        ++me->innerRemaps;
        return me->innerDecide ? me->innerDecide(r) : 0u;
    }

    BusBench b;
    Watcher watcher;
    RecordingMemory memory{0x10000};
    std::unique_ptr<Modifier> inner;
    std::function<uint32_t(pv::RemapRequest&)> innerDecide;
    uint32_t innerRemaps = 0;
};

// A channel that is empty when the inner mapper decides cannot be kept, and the inner mapper's
// group revokes it as it records the decision. Recorded before the access goes on, that
// revocation would also empty the path in front of it, and the access would reach the memory
// without passing the watcher the bench's mapper put there. So the decisions are recorded once
// the access is through.
TEST(MapperOnTheBusBench, AChannelEmptiedUpstreamStillRunsThroughTheUpstreamPath) {
    Behind t;
    for (uint64_t offset : {0x910, 0x10, 0x914}) {
        SCOPED_TRACE(offset);
        const uint32_t before = t.watcher.seen;
        t.memory.seen.clear();
        t.b.read32(Behind::kWrapping + offset);
        EXPECT_EQ(t.memory.seen.size(), 1u);
        EXPECT_EQ(t.watcher.seen, before + 1);
    }
    EXPECT_EQ(t.innerRemaps, 3u);  // nothing kept: each read decided again
    const pv::RemapDecisionGroup::Census census = t.inner->remapGroup()->census();
    EXPECT_EQ(census.liveReadDecisions + census.parkedReadDecisions, 0u);
    EXPECT_EQ(census.openTickets, 0u);

    // The page below keeps its channel, and its decision lives in the group.
    t.b.read32(Behind::kWindow + 0x10);
    t.b.read32(Behind::kWindow + 0x14);
    EXPECT_EQ(t.innerRemaps, 4u);
    EXPECT_EQ(t.inner->remapGroup()->census().liveReadDecisions, 1u);
}

// A controller that takes the transaction sees the access itself (its address, width and data)
// while deciding, and the access then runs through the path once: the watcher in front sees each
// access once, the memory serves it, and later reads of the page use the kept channel. Sending
// the access down the path to a stand-in end while deciding would run the path's nodes twice for
// one access, and leave the stand-in, which lives only as long as the decision, at the end of a
// path that nobody else replaces.
TEST(MapperOnTheBusBench, ATakenTransactionRunsThroughThePathOnce) {
    Behind t;
    uint64_t addressSeen = 0;
    uint32_t widthSeen = 0;
    t.innerDecide = [&](pv::RemapRequest& r) {
        const pv::RemapTransactionView* view = r.takeTransaction();
        addressSeen = view->address;
        widthSeen = uint32_t(view->transaction->width());
        return 0u;
    };
    t.memory.bytes[0xE810] = 0x5C;
    EXPECT_EQ(t.b.read32(Behind::kWindow + 0x10) & 0xFF, 0x5Cu);
    EXPECT_EQ(addressSeen, 0xFFFFFFFFFFFFE810u);
    EXPECT_EQ(widthSeen, 4u);
    EXPECT_EQ(t.watcher.seen, 1u);
    ASSERT_EQ(t.memory.seen.size(), 1u);
    EXPECT_EQ(t.memory.seen[0].address, 0xFFFFFFFFFFFFE810u);

    t.b.read32(Behind::kWindow + 0x14);
    EXPECT_EQ(t.innerRemaps, 1u);
    EXPECT_EQ(t.watcher.seen, 2u);
    ASSERT_EQ(t.memory.seen.size(), 2u);
    EXPECT_EQ(t.memory.seen[1].address, 0xFFFFFFFFFFFFE814u);

    // A controller that takes the transaction and then answers it sends nothing down: no end
    // is reached, so the path in front does not run either.
    t.innerDecide = [&](pv::RemapRequest& r) {
        r.takeTransaction();
        r.respond(Tx_Result::ABORT);
        return 0u;
    };
    uint32_t value = 0;
    EXPECT_FALSE(t.b.generator->read32(Behind::kWindow + 0x800, &value));
    EXPECT_EQ(t.watcher.seen, 2u);
    EXPECT_EQ(t.memory.seen.size(), 2u);
}

}  // namespace test_mapper_on_the_bus_bench
