// The bus mapper family: a component with S slave-side and M master-side bus ports that sends
// every access arriving on a slave port to the master port (or one of two built-in default
// targets) that its controller's `remap` chooses, applying the controller's decision to the
// access and its channel. Three parameters choose, per kind and direction, whether DVM traffic
// and upstream snoops cross it ("forward"), stop at it ("terminate") or are handed to the
// controller ("handle"). A reset revokes every decision the mapper made.
//
// Five instances: modifier (1, 1), modifier x2 (1, 2), mapper (1, 64), mapper128 (1, 128) and
// crossbar (256, 257). Simulation thread only; routing takes no locks.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/bus/LegacyAccessAdapter.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/dvm/DVMNode.h"
#include "framework/pv/mapper/PVBusMapperControl.h"
#include "framework/pv/mapper/RemapDecisionGroup.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/pv/slave/SingleValueSlave.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace tv {
class SKIVTraceStub;
}

namespace pv {

// What the mapper does with DVM messages of one direction, or with upstream snoops.
enum HandlingMode : uint32_t { Unrecognised = 0, Forward = 1, Terminate = 2, Handle = 3 };

// The texts shared by every instance of the family.
struct BusMapperTexts {
    static constexpr const char* kTypeName = "PVBusMapper";
    static constexpr const char* kFromUpstream = "handling_of_dvm_messages_from_upstream";
    static constexpr const char* kFromDownstream = "handling_of_dvm_messages_from_downstream";
    static constexpr const char* kSnoops = "handling_of_upstream_snoop_requests";
    static constexpr const char* kInitialResetLate =
        " - Initial reset is after bus transactions have been observed at the slave port.\n";
    static constexpr const char* kBindingError =
        ": *** ERROR detected on what is bound to the control port.\n";
    static constexpr const char* kExitUngracefully = "Only option is to exit (ungracefully)!";

    // "forward" 1, "terminate" 2, "handle" 3, anything else 0; exact and case-sensitive.
    static HandlingMode parseHandling(const std::string& text);
    // 1 "forward", 2 "terminate", 3 "handle", others "error".
    static const char* handlingText(uint32_t mode);
    // 0 "error", 1 "forward", 2 "terminate", 3 "handle", others "ERROR".
    static const char* snoopHandlingText(uint32_t mode);
    // The fatal report of unusable parameter values, empty when all are usable. The crossbar
    // refuses "forward" too and leaves it out of its help.
    static std::string parameterReport(bool crossbar, uint32_t fromUpstream,
                                       const std::string& fromUpstreamText, uint32_t fromDownstream,
                                       const std::string& fromDownstreamText, uint32_t snoops,
                                       const std::string& snoopsText);
};

// "ArchMsg.Warning.BusDeadlockDetected": an access below one of the mapper's channel handlers
// saw a reset.
struct bus_deadlock_trace_t : trace_source_t<void(bool, bool, bool)> {
    void describe() override;
};

// "ArchMsg.Error.BusActiveDuringReset": an access reached a slave port while reset was
// asserted.
struct bus_active_during_reset_t : trace_source_t<void()> {
    void describe() override;
};

template <uint32_t S, uint32_t M>
class PVBusMapper : public tq::Component, public ChannelHandlerBase::Observer {
  public:
    // The mapper's node in the DVM graph (a member: its name operation would clash with the
    // component's).
    class MapperDVMNode : public DVMNode {
      public:
        explicit MapperDVMNode(PVBusMapper* mapper) : mapper_(mapper) {}
        DVMNodePortBinding* getPortBinding(int port) override {
            return mapper_->getPortBinding(port);
        }
        void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int port) override {
            mapper_->acceptDownstreamVisitor(visitor, port);
        }
        void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int port) override {
            mapper_->acceptUpstreamVisitor(visitor, port);
        }
        const std::string& getName() const override { return mapper_->dvmNodeNameText(); }
        void rediscoverDVMNodes() override { mapper_->checkControlPortBindings(); }
        void dumpDVMNode(std::ostream& os, const std::string& indent) override {
            mapper_->dumpDVMNode(os, indent);
        }
        DVM::error_response_t handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                             DVM::Message* message) override {
            return mapper_->handleDVMMessageFromDownstream(sender, port, message);
        }
        DVM::error_response_t handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                           DVM::Message* message) override {
            return mapper_->handleDVMMessageFromUpstream(sender, port, message);
        }

      private:
        PVBusMapper* mapper_;
    };

    static constexpr uint32_t kSlavePorts = S;
    static constexpr uint32_t kMasterPorts = M;
    static constexpr bool kCrossbar = S == 256 && M == 257;
    static constexpr uint32_t kIgnoreResult = 0xFFFFFFFEu;

    // Collects the DVM nodes found through the ports of one side.
    class dvm_node_collection_t : public DVM::UpstreamVisitor, public DVM::DownstreamVisitor {
      public:
        void visit(DVMNode* node, int arc) override;
        // Records what discovery through the port finds; nothing when it is unbound.
        void collectUpstream(uint32_t portIndex, Bus& port);
        void collectDownstream(uint32_t portIndex, Bus& port);
        void printRecords(std::ostream& os, const std::string& indent) const;

        DVMNode* ownerNode = nullptr;
        std::vector<uint32_t> portStack;
        bool initialised = false;
        std::vector<DVMNodeRecord> records;
    };

    PVBusMapper(const std::string& instanceName, tq::SimulationContext* context,
                const tq::Params& params);
    ~PVBusMapper() override;

    // The DVM node's operations. Every call makes a new binding, owned by the mapper.
    DVMNodePortBinding* getPortBinding(int port);
    // Only handle mode exposes the node; a call in another mode is a wiring fault and aborts.
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int port);
    void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int port);
    // The hierarchical name, computed on first use.
    const std::string& dvmNodeNameText() const;
    void dumpDVMNode(std::ostream& os, const std::string& indent);
    // To the controller's handlers, with the arc and the sender's identity.
    DVM::error_response_t handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                         DVM::Message* message);
    DVM::error_response_t handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                       DVM::Message* message);
    DVMNode* dvmNode() { return &dvmNode_; }

    // ChannelHandlerBase::Observer: a reset below one of the mapper's channel handlers.
    void resetSeen(bool intermediaryReset, bool interconnectReset, bool slaveReset) override;

    // Regathers both node lists and checks the control port's DVM bindings (at every reset of
    // "$control"); a handle mode without its control behaviour ends the process.
    void checkControlPortBindings();
    void setInReset(bool asserted);
    void allBusMapChanging();
    // Drops the answers kept for every page (below); the controller's answers changed.
    void forgetPageWideAnswers() {
        for (PageWideAnswer& kept : pageWideAnswers) kept.valid = false;
    }
    // How many routings took a kept answer instead of asking the controller.
    uint64_t pageWideAnswersGiven() const { return pageWideAnswersGiven_; }

    Bus& slavePort(uint32_t i) { return pvbus_s[i]; }
    LegacyAccessAdapter& legacyAdapter(uint32_t i) { return legacyAdapters[i]; }
    Bus& masterPort(uint32_t j) { return pvbus_m[j]; }
    PVBusMapperControl& controlPort() { return control; }
    tq::Signal& resetPort() { return reset; }
    MapperBusNode& node() { return busNode; }
    uint32_t handlingFromUpstreamMode() const { return handlingFromUpstream; }
    uint32_t handlingFromDownstreamMode() const { return handlingFromDownstream; }
    uint32_t snoopHandlingMode() const { return snoopHandling; }
    bool isInReset() const { return inReset != 0; }
    bool hasSeenTraffic() const { return trafficSeen != 0; }
    bool widensNextMapChange() const { return widenNextMapChange != 0; }
    RemapDecisionGroup* remapGroup() const { return currentRemapGroup.get(); }
    tv::SKIVTraceStub* traceStubOf() const { return traceStub.get(); }
    bus_deadlock_trace_t& deadlockTraceSource() { return deadlockTrace; }
    bus_active_during_reset_t& activeDuringResetTraceSource() { return activeDuringResetTrace; }
    const dvm_node_collection_t& upstreamCollection() const { return upstreamNodes; }
    const dvm_node_collection_t& downstreamCollection() const { return downstreamNodes; }

  private:
    // A controller's answer that holds for every page (it set `pageWide`), kept per direction
    // for the same slave port, attributes and beat presence until the bus map changes, the
    // mapper is reset or the controller says otherwise. Only a plain decision is kept: one
    // that moves no page, revokes nothing, takes or answers nothing, names no intermediary,
    // adds no path node and joins no group of the controller's own.
    struct PageWideAnswer {
        bool valid = false;
        uint32_t port = 0;
        uint8_t zeroBeats = 0;
        TransactionAttributes before;
        TransactionAttributes after;
        uint8_t onceOperations = 0;
        uint8_t keepOperations = 0;
        uint8_t bothDirections = 0;
        uint32_t result = 0;
    };
    void keepPageWideAnswer(const RemapRequest& remap, uint32_t result, size_t ownDecisions);

    template <class Access>
    Tx_Result route(uint32_t port, DownstreamRequest<Access>* request);
    Bus* selectPort(RemapRequest& remap);
    template <class Access>
    static Tx_Result forwardToPort(Bus* port, Bus* fallback, DownstreamRequest<Access>* request);

    Tx_Result readEntry(uint32_t port, DownstreamRequest<AccessRead>* request);
    Tx_Result writeEntry(uint32_t port, DownstreamRequest<AccessWrite>* request);
    void masterBusMapChanged(uint64_t base, uint64_t size);
    void resetPulse();
    void resetSignal(tq::Signal::State state);
    void controlReset(int level);
    bool getDVMNodesCanSendTo(std::vector<DVMNodeRecord>& up, std::vector<DVMNodeRecord>& down);
    void* getMyArcIdentifier();
    void printDVMNodes(std::ostream& os, const std::string& indent);
    void injectSnoopRequest(ACE::SnoopRequest* request, bool debug);
    void injectSnoopRequestOnUpstreamPort(uint32_t port, ACE::SnoopRequest* request, bool debug);
    void snoopFromDownstream(ACE::SnoopRequest* request);
    void debugSnoopFromDownstream(ACE::SnoopRequest* request);
    static void upstreamDiscoveryThunk(void* self, DVM::DownstreamVisitor* visitor);

    MapperBusNode busNode;
    MapperDVMNode dvmNode_{this};
    Bus pvbus_s[S];
    Bus pvbus_m[M];
    LegacyAccessAdapter legacyAdapters[S];  // the slave ports' old-style accesses
    PVBusMapperControl control;
    tq::Signal reset;
    std::unique_ptr<RemapDecisionGroup> currentRemapGroup;
    std::unique_ptr<SingleValueSlave> abortSlave;
    std::unique_ptr<SingleValueSlave> ignoreSlave;
    Bus abortPort;
    Bus ignorePort;
    uint8_t widenNextMapChange = 0;
    uint32_t handlingFromUpstream = Forward;
    uint32_t handlingFromDownstream = Forward;
    mutable std::string dvmNodeName;
    std::vector<std::unique_ptr<DVMNodePortBinding>> arcs;
    dvm_node_collection_t upstreamNodes;
    dvm_node_collection_t downstreamNodes;
    uint32_t snoopHandling = Forward;
    uint8_t inReset = 0;
    bus_deadlock_trace_t deadlockTrace;
    bus_active_during_reset_t activeDuringResetTrace;
    std::unique_ptr<tv::SKIVTraceStub> traceStub;
    uint8_t trafficSeen = 0;
    PageWideAnswer pageWideAnswers[2];  // writes, reads
    uint64_t pageWideAnswersGiven_ = 0;
};

template <uint32_t S, uint32_t M>
class PVBusMapperFactoryOf : public tq::TVComponentFactory {
  public:
    // Publishes no parameter descriptions: the parameters are the constructor's alone.
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override {
        return new PVBusMapper<S, M>(instanceName, context, params);
    }
};

class PVBusModifierFactory : public PVBusMapperFactoryOf<1, 1> {};
class PVBusModifierx2Factory : public PVBusMapperFactoryOf<1, 2> {};
class PVBusMapperFactory : public PVBusMapperFactoryOf<1, 64> {};
class PVBusMapper128Factory : public PVBusMapperFactoryOf<1, 128> {};
class PVBusCrossBarFactory : public PVBusMapperFactoryOf<256, 257> {};

// Each returns a new factory holding one reference; the caller releases it.
PVBusModifierFactory* PVBusModifier_GetFactory();
PVBusModifierx2Factory* PVBusModifierx2_GetFactory();
PVBusMapperFactory* PVBusMapper_GetFactory();
PVBusMapper128Factory* PVBusMapper128_GetFactory();
PVBusCrossBarFactory* PVBusCrossBar_GetFactory();

extern template class PVBusMapper<1, 1>;
extern template class PVBusMapper<1, 2>;
extern template class PVBusMapper<1, 64>;
extern template class PVBusMapper<1, 128>;
extern template class PVBusMapper<256, 257>;

}  // namespace pv
