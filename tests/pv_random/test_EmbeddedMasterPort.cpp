// The embedded master port: the master (and logger) it builds and names, accesses through its
// generator, snoops from downstream to the owner, and the DVM form's node.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "framework/pv/ace/SnoopRequest.h"
#include "framework/pv/bridge/BusLogger.h"
#include "framework/pv/bus/EmbeddedMasterPort.h"
#include "framework/pv/dvm/DVMMessages.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/Component.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_random/ScriptedSlave.h"

namespace embedded_master_port_test {

using pv::pvbusmaster_t;
using pv::RandomContextParams;
using pv::RequestHead;
using pv::TransactionAttributes;
using pv::Tx_Result;

// Records each snoop with the port index it came with, so that tests can check both the routing
// and which of the two entry points was used. Entries keep the request's pointer, not a copy, so
// they can be compared with the address of the request that was sent.
struct Snoops : pvbusmaster_t::device_if {
    void snoopFromDownstream(uint32_t port, ACE::SnoopRequest* request, bool flag) override {
        log.push_back({port, request, flag, false});
    }
    void debugSnoopFromDownstream(uint32_t port, ACE::SnoopRequest* request) override {
        log.push_back({port, request, false, true});
    }
    struct Entry {
        uint32_t port;
        ACE::SnoopRequest* request;
        bool flag, debug;
    };
    std::vector<Entry> log;
};

// Counts the events of one trace source.
struct EventCount {
    // Registers this object's address as the callback argument, so it must not move while it
    // counts. The destructor removes the same pair of function and pointer, which is why a counter
    // has to be destroyed before the trace source it watches.
    explicit EventCount(tq::EventSourceBase& s) {
        cls = s.MakeEventClass(1);
        cls->AddCallback(&EventCount::callback, this);
    }
    ~EventCount() { cls->RemoveCallback(&EventCount::callback, this); }
    static void callback(void* self, const PXT::v1::EventClass*, const uint8_t*) {
        ++static_cast<EventCount*>(self)->count;
    }
    PXT::v1::EventClass* cls;
    int count = 0;
};

Tx_Result readWord(pvbusmaster_t& port, uint64_t address, uint32_t* value) {
    const TransactionAttributes attributes;
    RequestHead head;
    RandomContextParams p;
    // The width is a power of two: 2 means 1 << 2 = 4 bytes, the size of the uint32_t that data
    // points to.
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(value);
    return port.contextRead(&attributes, &head, address, &p);
}

Tx_Result writeWord(pvbusmaster_t& port, uint64_t address, uint32_t value) {
    const TransactionAttributes attributes;
    RequestHead head;
    RandomContextParams p;
    p.log2Width = 2;
    // Points at this function's own copy of the value, so the pointer is good only until writeWord
    // returns.
    p.data = reinterpret_cast<uint8_t*>(&value);
    return port.contextWrite(&attributes, &head, address, p);
}

TEST(EmbeddedMasterPort, OwnedPartsAreNamedAndParentedByTheOwner) {
    busbench::NullContext context;
    tq::GroupComponent cache("cache");
    pvbusmaster_t port;
    // The index becomes part of the name: 3 with "downstream" gives "downstream[3].pvbusmaster".
    // The owner adds its own name in front only in the hierarchical form, and master and logger
    // carry the same name. As the owner is declared before the port, it is destroyed after it.
    port.setup(3, "downstream", &cache, &context, nullptr, true);
    ASSERT_NE(port.master, nullptr);
    ASSERT_NE(port.logger, nullptr);
    EXPECT_NE(dynamic_cast<pv::PVBusLogger*>(port.logger), nullptr);
    for (tq::ComponentBase* part : {static_cast<tq::ComponentBase*>(port.master), port.logger}) {
        EXPECT_EQ(part->getHierarchicalName(), "cache.downstream[3].pvbusmaster");
        EXPECT_EQ(part->getName(), "downstream[3].pvbusmaster");
        const auto& children = cache.getChildren();
        EXPECT_NE(std::find(children.begin(), children.end(), part), children.end());
    }
    EXPECT_EQ(port.portIndex, 3u);
    ASSERT_NE(port.generator, nullptr);
    EXPECT_EQ(port.master->randomContextFactory().generators().size(), 1u);
}

TEST(EmbeddedMasterPort, WithoutOwnerThePortOwnsItsParts) {
    pvbusmaster_t port;
    port.setup(0, "downstream", nullptr, nullptr, nullptr, false);
    ASSERT_NE(port.master, nullptr);
    EXPECT_EQ(port.logger, nullptr);
    // Without an owner there is no prefix, so the hierarchical name is just the part's own name.
    EXPECT_EQ(port.master->getHierarchicalName(), "downstream[0].pvbusmaster");
}

class PortOnMemory : public ::testing::TestWithParam<bool> {
  protected:
    PortOnMemory() : ram("top.ram", nullptr, 0x10000, 3) {
        ram.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        port.setup(1, "down", &owner, &context, nullptr, GetParam());
        // ASSERT_TRUE can't be used in a constructor, because it returns from the function, so a
        // failed connection is reported but doesn't stop the test.
        EXPECT_TRUE(port.connectTo(&ram.pvbus_s()));
    }

    // Members are destroyed in reverse order, so the port goes first, while the owner, memory and
    // context it was set up with still exist. Keep it last.
    busbench::NullContext context;
    pv::BusSlave ram;
    tq::GroupComponent owner{"owner"};
    pvbusmaster_t port;
};

TEST_P(PortOnMemory, AccessesReachTheMemory) {
    EXPECT_EQ(writeWord(port, 0x120, 0xFEEDBEEF), Tx_Result::OK);
    uint32_t value = 0;
    EXPECT_EQ(readWord(port, 0x120, &value), Tx_Result::OK);
    EXPECT_EQ(value, 0xFEEDBEEFu);
    uint64_t limit = 0;
    // Looks at the memory's own storage, past the port and any logger, so a write and a read that
    // are wrong in the same way can't hide each other. The byte at the lowest address is the low
    // byte of 0xFEEDBEEF, 0xEF.
    const uint8_t* storage = ram.getReadStorage(0x120, &limit);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage[0], 0xEF);
}

INSTANTIATE_TEST_SUITE_P(Logger, PortOnMemory, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "with" : "without");
                         });

TEST(EmbeddedMasterPort, EveryAccessPassesTheLogger) {
    busbench::NullContext context;
    pvrandom::ScriptedSlave slave;
    tq::GroupComponent owner("owner");
    pvbusmaster_t port;
    port.setup(0, "down", &owner, &context, nullptr, true);
    ASSERT_TRUE(port.connectTo(&slave.port));
    // The cast is valid because setup was asked for a logger; the first test checks the actual
    // type with dynamic_cast.
    auto* logger = static_cast<pv::PVBusLogger*>(port.logger);
    EventCount reads(logger->readAccess());
    EventCount writes(logger->writeAccess());

    // The value read isn't checked, since the slave's default answer marks the beats as done
    // without touching the data.
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(writeWord(port, 0x40 + 4 * i, uint32_t(i)), Tx_Result::OK);
        EXPECT_EQ(readWord(port, 0x40 + 4 * i, &value), Tx_Result::OK);
    }
    EXPECT_EQ(reads.count, 3);
    EXPECT_EQ(writes.count, 3);
    // The slave ends each channel's path, so later accesses may use a cached channel. Three reads
    // and three writes must still be counted one by one, both in the logger and at the slave.
    EXPECT_EQ(slave.seen.size(), 6u);
}

// Snoops sent up by whatever is below the port, with and without a logger between.
class Snooping : public ::testing::TestWithParam<bool> {
  protected:
    busbench::NullContext context;
    pvrandom::ScriptedSlave below;
    tq::GroupComponent owner{"owner"};
    pvbusmaster_t port;
};

TEST_P(Snooping, ReachTheOwnerWithThePortIndex) {
    Snoops snoops;
    port.setup(5, "down", &owner, &context, &snoops, GetParam());
    ASSERT_TRUE(port.connectTo(&below.port));
    ACE::SnoopRequest request;
    ASSERT_FALSE(below.port.aceSnoopRequest.isUnbound());
    // Snoops travel against the direction of accesses, so they are sent from the slave's port, at
    // the lower end of the connection. The index 5 given to setup must arrive with them, and the
    // request must be the very same object even with a logger between.
    below.port.aceSnoopRequest(&request);
    below.port.debugACESnoopRequest(&request);
    ASSERT_EQ(snoops.log.size(), 2u);
    EXPECT_EQ(snoops.log[0].port, 5u);
    EXPECT_EQ(snoops.log[0].request, &request);
    EXPECT_FALSE(snoops.log[0].debug);
    EXPECT_EQ(snoops.log[1].port, 5u);
    EXPECT_TRUE(snoops.log[1].debug);
}

TEST_P(Snooping, FindNothingBoundWithoutDeviceInterface) {
    port.setup(5, "down", &owner, &context, nullptr, GetParam());
    ASSERT_TRUE(port.connectTo(&below.port));
    // Whoever sends a snoop can test for an unbound port first. A logger in between must therefore
    // not make the port look bound when nobody above it would answer.
    EXPECT_TRUE(below.port.aceSnoopRequest.isUnbound());
    EXPECT_TRUE(below.port.debugACESnoopRequest.isUnbound());
}

INSTANTIATE_TEST_SUITE_P(Logger, Snooping, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "with" : "without");
                         });

// Stands in for the owner of the port. Its answer decides what the sender gets: true comes back as
// DVM_OK and false as DVM_ERROR.
struct Receiver : pvbusmaster_t::dvm_handler_if {
    bool handleDVMMessage(uint32_t port, DVM::Message* message) override {
        ports.push_back(port);
        messages.push_back(message);
        return answer;
    }
    bool answer = true;
    std::vector<uint32_t> ports;
    std::vector<DVM::Message*> messages;
};

TEST(EmbeddedMasterPortDVM, NodeHandsMessagesFromBelowToTheOwner) {
    Receiver receiver;
    tq::GroupComponent owner("owner");
    pvbusmaster_t port;
    port.setup(2, "down", &owner, nullptr, nullptr, false, &receiver);
    ASSERT_NE(port.dvmNode, nullptr);
    EXPECT_EQ(port.dvmNode->getName(), "Unknown");

    // A node below finds the port's node by discovering upward through its slave-side port.
    DVMNodeSimpleImpl below("below");
    pv::Bus up;
    ASSERT_TRUE(port.connectTo(&up));
    // Discovery follows the connection just made, and it fills the list of upstream nodes that the
    // message is later forwarded to. It therefore has to come after connectTo and before
    // forwardDVMMessage.
    DVMNodeSimpleImpl::visitGuarded(&below, &up, 0, 1u);
    ASSERT_EQ(below.getUpstream().getEntries().size(), 1u);
    // Exactly one entry that is the port's own node shows that the message goes directly to this
    // port and is delivered once.
    EXPECT_TRUE(below.getUpstream().getEntries()[0].node->isSameNode(port.dvmNode.get()));

    DVM::Sync sync;
    EXPECT_EQ(below.forwardDVMMessage(&sync, nullptr), DVM::DVM_OK);
    ASSERT_EQ(receiver.ports.size(), 1u);
    EXPECT_EQ(receiver.ports[0], 2u);
    EXPECT_EQ(receiver.messages[0], &sync);
    receiver.answer = false;
    EXPECT_EQ(below.forwardDVMMessage(&sync, nullptr), DVM::DVM_ERROR);
}

TEST(EmbeddedMasterPortDVM, WithoutReceiverThereIsNoNode) {
    tq::GroupComponent owner("owner");
    pvbusmaster_t port;
    port.setup(0, "down", &owner, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(port.dvmNode, nullptr);
    pv::Bus up;
    ASSERT_TRUE(port.connectTo(&up));
    // Without a node the port leaves the discovery call unbound, so a node below can tell that
    // there is nothing to find upstream.
    EXPECT_TRUE(up.discoverUpstreamParentDVMNodes.isUnbound());
}

}  // namespace embedded_master_port_test
