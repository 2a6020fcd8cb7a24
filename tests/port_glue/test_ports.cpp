// The generated port adaptors and protocol implementations, the bus framework's ports and the
// signal port: behaviours and their kinds in order, protocol ids, defaults, calls through the
// typed interfaces, and connections between generated and framework ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "framework/tq/port/Signal.h"

using namespace KDR_TQB2_QXEv8M_QKT_NMS;
using pv::Tx_Result;

namespace {

char kindOf(tq::ConnectorBase* connector) {
    if (connector->asPeerConnector()) return 'P';
    return connector->asDirectedConnector()->getRole() == tq::DirectedConnectorBase::Master ? 'M'
                                                                                            : 'S';
}

// "name:kind ..." in registration order.
std::string layoutOf(const tq::Port& port) {
    std::string text;
    for (const auto& entry : port.getBehaviours()) {
        if (!text.empty()) text += ' ';
        text += std::string(entry.name) + ':' + kindOf(entry.connector);
        if (entry.connector->getName() != entry.name ||
            entry.connector->getParent() != static_cast<const tq::Node*>(&port))
            text += "(misnamed)";
    }
    return text;
}

struct AdaptorCase {
    const char* protocol;
    const char* layout;
    const char* id;  // empty: none
    std::string (*build)(std::string* id, size_t* count);
};

template <class EA>
std::string describe(std::string* id, size_t* count) {
    EA port;
    *id = port.getProtocolID();
    *count = EA::kBehaviourCount;
    return layoutOf(port);
}

#define QN_ADAPTOR(P, layout, id) \
    AdaptorCase { #P, layout, id, &describe < P##_EA> }

const AdaptorCase kAdaptors[] = {
    QN_ADAPTOR(Builtin__ControlProtocol,
               "configure:S init:S interconnect:S reset:S loadApplicationFile:S serializeState:S "
               "interrupt:S disconnect:S terminate:S populateSKIVMap:S step:S getProperty:S "
               "bypass:S callSimEngine:M run:S stop:S idle:P quit:M setSimulationEngine:S "
               "message:M",
               "ZYL::Builtin.ControlProtocol"),
    QN_ADAPTOR(Builtin__AddressablePortProtocol, "mapRange:S mapDefault:S unmapRange:S",
               "ZYL::Builtin.AddressablePortProtocol"),
    QN_ADAPTOR(PVBus,
               "read:S write:S debugRead:S debugWrite:S busMapChanged:M "
               "discoverDownstreamChildDVMNodes:S discoverUpstreamParentDVMNodes:M "
               "aceSnoopRequest:M debugACESnoopRequest:M doReadAccess:S doWriteAccess:S",
               "ZYL::pv.PVBus"),
    QN_ADAPTOR(PVDevice, "read:S write:S debugRead:S debugWrite:S", "ZYL::pv.PVDevice"),
    QN_ADAPTOR(PVBusSlaveControl,
               "setFillPattern:S setAccess:S getReadStorage:S getWriteStorage:S "
               "getRegionIterHandle:S getNextRegionInfo:S closeRegionIterHandle:S "
               "provideReadStorage:S provideReadStorageEx:S provideWriteStorage:S "
               "provideWriteStorageEx:S provideReadWriteStorage:S provideReadWriteStorageEx:S "
               "configure:S reset:S",
               ""),
    QN_ADAPTOR(PVBusMapperControl,
               "remap:S allBusMapChanging:M handleDownstreamDVMMessageFromUpstream:S "
               "handleUpstreamDVMMessageFromDownstream:S getDVMNodesCanSendTo:M "
               "getMyArcIdentifier:M printDVMNodes:M handleSnoopRequest:S injectSnoopRequest:M "
               "reset:M",
               ""),
    QN_ADAPTOR(PVBusRouterControl, "filter:S", ""),
    QN_ADAPTOR(PVTransactionMaster,
               "createTransactionGenerator:S createStreamingTransactionGenerator:S "
               "createRandomContextTransactionGenerator:S reset:S",
               ""),
    QN_ADAPTOR(Signal, "setValue:P", "ZYL::tq.Signal"),
    QN_ADAPTOR(StateSignal, "setValue:P getValue:P", "ZYL::tq.StateSignal"),
    QN_ADAPTOR(Value, "setValue:P", ""),
    QN_ADAPTOR(Value_64, "setValue:P", ""),
    QN_ADAPTOR(ValueState, "setValue:P getValue:P", ""),
    QN_ADAPTOR(ValueState_64, "setValue:P getValue:P", ""),
    QN_ADAPTOR(ClockSignal, "setClock:P getClock:P rateInHz:P currentTicks:P", ""),
    QN_ADAPTOR(ClockRateControl, "set:P set64:P", ""),
    QN_ADAPTOR(TimerControl, "cancel:S set:S isSet:S remaining:S", ""),
    QN_ADAPTOR(TimerControl64, "cancel:S set:S isSet:S remaining:S", ""),
    QN_ADAPTOR(TimerCallback, "signal:P", ""),
    QN_ADAPTOR(TimerCallback64, "signal:P", ""),
    QN_ADAPTOR(SchedulerThreadControl, "waitTicks:S setupThread:S threadProc:M", ""),
    QN_ADAPTOR(SchedulerThreadEventControl, "wait:S notify:S", ""),
    QN_ADAPTOR(SerialData, "dataTransmit:P dataReceive:P signalsSet:P signalsGet:P", ""),
    QN_ADAPTOR(InstructionCount, "getValue:M getRunState:M", ""),
    QN_ADAPTOR(SQ558_DMAC_DmaPortProtocol, "request:S response:M", ""),
    QN_ADAPTOR(GUIPollCallback, "gui_callback:S", ""),
};

TEST(PortAdaptors, EveryAdaptorRegistersItsBehavioursInOrderWithItsKindsAndId) {
    EXPECT_EQ(std::size(kAdaptors), 26u);
    for (const AdaptorCase& c : kAdaptors) {
        SCOPED_TRACE(c.protocol);
        std::string id;
        size_t count = 0;
        const std::string layout = c.build(&id, &count);
        EXPECT_EQ(layout, c.layout);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(count, size_t(std::count(layout.begin(), layout.end(), ':')));
    }
}

TEST(PortAdaptors, BehavioursAreTheMembersOfTheirConnectorClass) {
    Signal_EA signal;
    ASSERT_EQ(signal.getBehaviours().size(), 1u);
    EXPECT_EQ(signal.getBehaviours()[0].connector, &signal.setValue);
    EXPECT_NE(dynamic_cast<tq::PeerConnector<void(tq::Signal::State)>*>(
                  signal.getBehaviours()[0].connector),
              nullptr);
    PVBus_EA bus;
    EXPECT_EQ(bus.getBehaviours()[9].connector, &bus.doReadAccess);
    EXPECT_EQ(bus.findConnector("busMapChanged"), &bus.busMapChanged);
}

// --- Defaults.

struct Storage {
    std::vector<std::string> log;
    void readEx(uint64_t a, uint64_t b, const uint8_t* p, double latency) {
        log.push_back("rEx " + std::to_string(a) + " " + std::to_string(b) + " " +
                      std::to_string(p == nullptr) + " " + std::to_string(latency));
    }
    void writeEx(uint64_t a, uint64_t b, uint8_t*, double latency) {
        log.push_back("wEx " + std::to_string(a + b) + " " + std::to_string(latency));
    }
    void readWriteEx(uint64_t a, uint64_t, uint8_t*, double r, double w) {
        log.push_back("rwEx " + std::to_string(a) + " " + std::to_string(r) + " " +
                      std::to_string(w));
    }
    void read(uint64_t, uint64_t, const uint8_t*) { log.push_back("r"); }
};

TEST(PortAdaptors, ShortStorageFormsReachTheExFormsWithZeroLatencies) {
    Storage slave;
    pv::BusSlaveControl control;  // the slave's side binds only the Ex forms
    control.provideReadStorageEx.bindMember<&Storage::readEx>(&slave);
    control.provideWriteStorageEx.bindMember<&Storage::writeEx>(&slave);
    control.provideReadWriteStorageEx.bindMember<&Storage::readWriteEx>(&slave);
    PVBusSlaveControl_EA owner;
    ASSERT_TRUE(owner.connectTo(&control));
    uint8_t page[4] = {};
    owner.provideReadStorage(1, 2, nullptr);
    owner.protocol().provideWriteStorage(3, 4, page);
    owner.provideReadWriteStorage(5, 6, page);
    EXPECT_EQ(slave.log, (std::vector<std::string>{"rEx 1 2 1 0.000000", "wEx 7 0.000000",
                                                   "rwEx 5 0.000000 0.000000"}));

    // A bound short form takes precedence over the default.
    control.provideReadStorage.bindMember<&Storage::read>(&slave);
    owner.provideReadStorage(1, 2, page);
    EXPECT_EQ(slave.log.back(), "r");
}

TEST(PortAdaptors, WithNeitherFormBoundTheExConnectorReportsTheCall) {
    PVBusSlaveControl_EA owner;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    owner.protocol().provideReadStorage(1, 2, nullptr);
    std::cout.flush();
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
    EXPECT_NE(dump.find("provideReadStorageEx"), std::string::npos);
}

TEST(PortAdaptors, UnconnectedValuePortsAcceptSetValueSilently) {
    Value_EA value;
    Value_64_EA value64;
    EXPECT_FALSE(value.setValue.isUnbound());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    value.protocol().setValue(3);
    value64.protocol().setValue(uint64_t(1) << 40);
    value.setValue(4);
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Without a default the undefined answer runs on every call.
    ValueState_64_EA state;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(state.protocol().getValue(), 0u);
    EXPECT_EQ(state.protocol().getValue(), 0u);
    std::cout.flush();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** Call to undefined behaviour:\n*** Call to undefined behaviour:\n");
}

// --- Calls through the typed interfaces.

struct BusLog {
    std::vector<std::string> calls;
    Tx_Result answer = Tx_Result::OK;
    Tx_Result read(pv::ReadTransaction tx) {
        calls.push_back("read " + std::to_string(tx.address));
        return answer;
    }
    Tx_Result write(pv::WriteTransaction) {
        calls.push_back("write");
        return answer;
    }
    Tx_Result debugRead(pv::ReadTransaction) {
        calls.push_back("debugRead");
        return answer;
    }
    Tx_Result debugWrite(pv::WriteTransaction) {
        calls.push_back("debugWrite");
        return answer;
    }
    void busMapChanged(uint64_t a, uint64_t b) {
        calls.push_back("busMapChanged " + std::to_string(a) + "-" + std::to_string(b));
    }
    void down(DVM::DownstreamVisitor*) { calls.push_back("discoverDownstreamChildDVMNodes"); }
    void up(DVM::UpstreamVisitor*) { calls.push_back("discoverUpstreamParentDVMNodes"); }
    void snoop(ACE::SnoopRequest*) { calls.push_back("aceSnoopRequest"); }
    void debugSnoop(ACE::SnoopRequest*) { calls.push_back("debugACESnoopRequest"); }
    Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>*) {
        calls.push_back("doReadAccess");
        return answer;
    }
    Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>*) {
        calls.push_back("doWriteAccess");
        return answer;
    }
};

TEST(ProtocolInterfaces, EveryPVBusOperationReachesItsBehaviourAcrossAGeneratedAndAFrameworkPort) {
    BusLog slave, master;
    pv::Bus slavePort;  // the slave side implements the slave behaviours
    slavePort.read.bindMember<&BusLog::read>(&slave);
    slavePort.write.bindMember<&BusLog::write>(&slave);
    slavePort.debugRead.bindMember<&BusLog::debugRead>(&slave);
    slavePort.debugWrite.bindMember<&BusLog::debugWrite>(&slave);
    slavePort.discoverDownstreamChildDVMNodes.bindMember<&BusLog::down>(&slave);
    slavePort.doReadAccess.bindMember<&BusLog::doRead>(&slave);
    slavePort.doWriteAccess.bindMember<&BusLog::doWrite>(&slave);
    PVBus_EA masterPort;  // the master side implements the master behaviours
    masterPort.busMapChanged.bindMember<&BusLog::busMapChanged>(&master);
    masterPort.discoverUpstreamParentDVMNodes.bindMember<&BusLog::up>(&master);
    masterPort.aceSnoopRequest.bindMember<&BusLog::snoop>(&master);
    masterPort.debugACESnoopRequest.bindMember<&BusLog::debugSnoop>(&master);
    ASSERT_TRUE(masterPort.connectTo(&slavePort));

    slave.answer = Tx_Result::DECODEABORT;
    protocol_PVBus& down = masterPort.protocol();
    EXPECT_EQ(down.read(pv::ReadTransaction(0x44, nullptr, nullptr)), Tx_Result::DECODEABORT);
    EXPECT_EQ(down.write(pv::WriteTransaction()), Tx_Result::DECODEABORT);
    EXPECT_EQ(down.debugRead(pv::ReadTransaction()), Tx_Result::DECODEABORT);
    EXPECT_EQ(down.debugWrite(pv::WriteTransaction()), Tx_Result::DECODEABORT);
    down.discoverDownstreamChildDVMNodes(nullptr);
    EXPECT_EQ(down.doReadAccess(nullptr), Tx_Result::DECODEABORT);
    EXPECT_EQ(down.doWriteAccess(nullptr), Tx_Result::DECODEABORT);
    EXPECT_EQ(slave.calls, (std::vector<std::string>{"read 68", "write", "debugRead", "debugWrite",
                                                     "discoverDownstreamChildDVMNodes",
                                                     "doReadAccess", "doWriteAccess"}));

    // The master behaviours, called on the slave side, reach the master.
    slavePort.busMapChanged(0x1000, 0x1fff);
    slavePort.discoverUpstreamParentDVMNodes(nullptr);
    slavePort.aceSnoopRequest(nullptr);
    slavePort.debugACESnoopRequest(nullptr);
    EXPECT_EQ(master.calls,
              (std::vector<std::string>{"busMapChanged 4096-8191", "discoverUpstreamParentDVMNodes",
                                        "aceSnoopRequest", "debugACESnoopRequest"}));

    // Reconnected to another slave, the next call reaches the new one.
    BusLog other;
    other.answer = Tx_Result::EXCLUSIVEABORT;
    pv::Bus otherPort;
    otherPort.read.bindMember<&BusLog::read>(&other);
    masterPort.disconnectFrom(&slavePort);
    masterPort.connectTo(&otherPort);
    EXPECT_EQ(down.read(pv::ReadTransaction(1, nullptr, nullptr)), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(other.calls, std::vector<std::string>{"read 1"});
}

struct ControlTarget {
    std::vector<std::string> calls;
    void run() { calls.push_back("run"); }
    void idle() { calls.push_back("idle"); }
    std::string property(const std::string& name) { return "value of " + name; }
};

TEST(ProtocolInterfaces, ControlOperationsReachTheComponentsControlPort) {
    ControlTarget component;
    tq::TQControlProtocol control;  // a component's "$control"
    control.run.bindMember<&ControlTarget::run>(&component);
    control.idle.bindMember<&ControlTarget::idle>(&component);
    control.getProperty.bindMember<&ControlTarget::property>(&component);
    Builtin__ControlProtocol_EA child;  // the parent's per-child port
    ASSERT_TRUE(child.connectTo(&control));
    protocol_Builtin__ControlProtocol& p = child.protocol();
    p.run();
    p.idle();
    EXPECT_EQ(p.getProperty("x"), "value of x");
    EXPECT_EQ(component.calls, (std::vector<std::string>{"run", "idle"}));

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.bypass("cmd"), "");
    std::cout.flush();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
}

// --- Framework ports.

struct Line {
    std::vector<tq::Signal::State> levels;
    void set(tq::Signal::State s) { levels.push_back(s); }
};

TEST(SignalPort, IdBehaviourAndSilentDefault) {
    tq::Signal out;
    EXPECT_EQ(out.getProtocolID(), "ZYL::tq.Signal");
    EXPECT_EQ(layoutOf(out), "setValue:P");
    EXPECT_FALSE(out.setValue.isUnbound());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    out.setValue(tq::Signal::Set);
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Driven into a generated input: the bound member gets the state unchanged.
    Line line;
    Signal_EA in;
    in.setValue.bindMember<&Line::set>(&line);
    ASSERT_TRUE(out.connectTo(&in));
    out.setValue(tq::Signal::Clear);
    in.protocol().setValue(tq::Signal::Set);
    EXPECT_EQ(line.levels, (std::vector<tq::Signal::State>{tq::Signal::Clear, tq::Signal::Set}));
}

TEST(BusPorts, BusBehavioursAndConnectingByMask) {
    pv::Bus bus;
    EXPECT_EQ(bus.getProtocolID(), "ZYL::pv.PVBus");
    EXPECT_EQ(layoutOf(bus),
              "read:S write:S debugRead:S debugWrite:S busMapChanged:M "
              "discoverDownstreamChildDVMNodes:S discoverUpstreamParentDVMNodes:M "
              "aceSnoopRequest:M debugACESnoopRequest:M doReadAccess:S doWriteAccess:S");

    struct Case {
        uint32_t mask;
        const char* joined;
    };
    const Case cases[] = {
        {0x3060, "doReadAccess doWriteAccess"},
        {0x70, ""},
        {0x18F, "read write debugRead debugWrite busMapChanged discoverDownstreamChildDVMNodes"},
        {0xFFFFF07F, "read write debugRead debugWrite doReadAccess doWriteAccess"},
        {0x3F8F,
         "read write debugRead debugWrite busMapChanged discoverDownstreamChildDVMNodes "
         "discoverUpstreamParentDVMNodes aceSnoopRequest debugACESnoopRequest doReadAccess "
         "doWriteAccess"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        pv::Bus from, to;
        EXPECT_TRUE(from.connectBehaviours(&to, c.mask));
        std::string joined;
        for (size_t k = 0; k < from.getBehaviours().size(); ++k) {
            auto* mine = from.getBehaviours()[k].connector->asDirectedConnector();
            auto* theirs = to.getBehaviours()[k].connector->asDirectedConnector();
            if (mine->getSlaves().empty()) continue;
            EXPECT_EQ(mine->getSlaves().front(), theirs);
            if (!joined.empty()) joined += ' ';
            joined += from.getBehaviours()[k].name;
        }
        EXPECT_EQ(joined, c.joined);
    }
    EXPECT_FALSE(bus.connectBehaviours(nullptr, 0x3));
}

struct Revoker {
    int revokes = 0;
    uint64_t last = 0;
    void revoke(pv::RevokeTransaction*, tq::range_t<uint64_t> range) {
        ++revokes;
        last = range.last;
    }
    Tx_Result read(pv::ReadTransaction) { return Tx_Result::OK; }
};

TEST(BusPorts, DeviceServesAccessesOnTheModelAndRevokePrefetchOnTheOwner) {
    pv::Device device;
    EXPECT_EQ(device.getProtocolID(), "ZYL::pv.PVDevice");
    EXPECT_EQ(layoutOf(device), "read:S write:S debugRead:S debugWrite:S revokePrefetch:M");

    Revoker slave, model;
    pv::Device slaveSide, modelSide;
    slaveSide.revokePrefetch.bindMember<&Revoker::revoke>(&slave);
    modelSide.read.bindMember<&Revoker::read>(&model);
    ASSERT_TRUE(slaveSide.connectTo(&modelSide));
    EXPECT_EQ(slaveSide.read(pv::ReadTransaction()), Tx_Result::OK);
    modelSide.revokePrefetch(nullptr, tq::range_t<uint64_t>(0, 0xfff));
    EXPECT_EQ(slave.revokes, 1);
    EXPECT_EQ(slave.last, 0xfffu);

    // A generated device port pairs its four accesses with the framework port.
    PVDevice_EA generated;
    generated.read.bindMember<&Revoker::read>(&model);
    pv::Device owner;
    ASSERT_TRUE(owner.connectTo(&generated));
    EXPECT_EQ(owner.read(pv::ReadTransaction()), Tx_Result::OK);
}

struct FillLog {
    int fills = 0;
    void fill(uint32_t, uint32_t) { ++fills; }
    void readEx(uint64_t, uint64_t, const uint8_t*, double) { ++fills; }
};

TEST(BusPorts, SlaveControlPairsWithTheGeneratedPortAndHasNoDefaults) {
    pv::BusSlaveControl control;
    EXPECT_EQ(control.getProtocolID(), "");
    PVBusSlaveControl_EA generated;
    EXPECT_EQ(layoutOf(control), layoutOf(generated));
    ASSERT_TRUE(generated.isCompatibleWith(&control));
    ASSERT_TRUE(generated.connectTo(&control));
    for (size_t k = 0; k < control.getBehaviours().size(); ++k) {
        auto* from = generated.getBehaviours()[k].connector->asDirectedConnector();
        ASSERT_EQ(from->getSlaves().size(), 1u);
        EXPECT_EQ(from->getSlaves().front(), control.getBehaviours()[k].connector);
    }
    FillLog log;
    control.setFillPattern.bindMember<&FillLog::fill>(&log);
    generated.protocol().setFillPattern(1, 2);
    EXPECT_EQ(log.fills, 1);

    // Unbound and unconnected: the short form reports the call and never reaches the Ex form.
    pv::BusSlaveControl lone;
    FillLog ex;
    lone.provideReadStorageEx.bindMember<&FillLog::readEx>(&ex);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    lone.provideReadStorage(0, 0x1000, nullptr);
    std::cout.flush();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** Call to undefined behaviour:\n");
    EXPECT_EQ(ex.fills, 0);
}

TEST(BusPorts, DestroyingAConnectedAdaptorLeavesNothingPointingAtIt) {
    pv::Bus slave;
    {
        PVBus_EA master;
        master.connectTo(&slave);
        EXPECT_FALSE(slave.read.getMasters().empty());
    }
    for (const auto& entry : slave.getBehaviours()) {
        auto* c = entry.connector->asDirectedConnector();
        EXPECT_TRUE(c->getMasters().empty()) << entry.name;
        EXPECT_TRUE(c->getSlaves().empty()) << entry.name;
    }
}

}  // namespace
