// An embedded master port: a bus port that a component which is not itself a bus master (a
// cache, the old-style access adapter) publishes and connects like any master port. Behind it
// stand a real bus master component that issues the transactions, optionally a bus logger
// between the master and the port, and a random-context generator of the master for the owner
// to use:
//
//   master "pvbus_m" -> [logger "pvbus_s" .. "pvbus_m"] -> this port -> wherever it is connected
//
// Snoops arriving from downstream reach the owner's device_if with the port's index. The DVM
// form also gives the port a DVM node that hands DVM messages from downstream to the owner.
//
// Set up once during platform construction; used on the simulation thread; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/dvm/DVMNode.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"

namespace tq {
class Component;
class ComponentBase;
class SimulationContext;
}  // namespace tq

namespace pv {

class pvbusmaster_t : public Bus {
  public:
    // The owner's side of the snoops. The bus port's snoop carries no flag of its own, so the
    // flag of snoopFromDownstream is always false.
    class device_if {
      public:
        virtual ~device_if() = default;
        virtual void snoopFromDownstream(uint32_t port, ACE::SnoopRequest* request, bool flag) = 0;
        virtual void debugSnoopFromDownstream(uint32_t port, ACE::SnoopRequest* request) = 0;
    };

    // The owner's DVM receiver (DVM form only).
    class dvm_handler_if {
      public:
        virtual ~dvm_handler_if() = default;
        // True when the owner handled the message.
        virtual bool handleDVMMessage(uint32_t port, DVM::Message* message) = 0;
    };

    class dvm_node_t : public DVMNodeSimpleImpl {
      public:
        explicit dvm_node_t(pvbusmaster_t* owner);
        ~dvm_node_t() override = default;

        // To the owner's receiver: 0 when it handled the message, 2 otherwise. Nothing is
        // handled locally or forwarded.
        DVM::error_response_t handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                             DVM::Message* message) override;

        // The guarded downward discovery of one of a node's master ports is the inherited
        // DVMNodeSimpleImpl::discoverWithLoopGuard (node, port, index, bit).

        pvbusmaster_t* owner;
        std::vector<bool> bits;
    };

    pvbusmaster_t();
    ~pvbusmaster_t() override;
    pvbusmaster_t(const pvbusmaster_t&) = delete;
    pvbusmaster_t& operator=(const pvbusmaster_t&) = delete;

    // Builds the master (and the logger) named "<name>[<index>].pvbusmaster", made children of
    // `owner` (named through its subcomponentName) or owned by the port without one. Once per
    // port.
    void setup(uint32_t index, const std::string& name, tq::Component* owner,
               tq::SimulationContext* context, device_if* deviceIf, bool withLogger);
    // The DVM form: with a receiver the port gets its DVM node first.
    void setup(uint32_t index, const std::string& name, tq::Component* owner,
               tq::SimulationContext* context, device_if* deviceIf, bool withLogger,
               dvm_handler_if* receiver);

    // Straight through to the generator.
    void generatorOption(int32_t option) { generator->setOption(option); }
    Tx_Result contextRead(const TransactionAttributes* attributes, RequestHead* head,
                          uint64_t address, RandomContextParams* params) {
        return generator->read(attributes, head, address, params);
    }
    Tx_Result contextWrite(const TransactionAttributes* attributes, RequestHead* head,
                           uint64_t address, RandomContextParams params) {
        return generator->write(attributes, head, address, &params);
    }
    // The caller's own read transaction, sent as it is (inline when the generator is the bus
    // master's own kind).
    [[gnu::always_inline]] Tx_Result readRequest(const TransactionAttributes* attributes,
                                                 uint64_t address, TransactionRecord* record) {
        if (ownGenerator_) return ownGenerator_->readRequest(attributes, address, record);
        return generator->readRequest(attributes, address, record);
    }
    // A read request without beats that would be answered OK with nothing changed, answered so
    // at once (see RandomContextTransactionGeneratorImpl::answerUntouched); false otherwise.
    [[gnu::always_inline]] bool answerUntouched(const TransactionAttributes* attributes,
                                                uint64_t address, TransactionRecord* record) {
        return ownGenerator_ && ownGenerator_->answerUntouched(attributes, address, record);
    }

    // The instance name of the master and the logger.
    static std::string instanceNameOf(const std::string& name, uint32_t index);

    TransactionMasterControl control;
    RandomContextTransactionGenerator* generator = nullptr;  // owned
    uint32_t portIndex = 0;
    device_if* deviceIf = nullptr;
    dvm_handler_if* dvmIf = nullptr;
    std::unique_ptr<dvm_node_t> dvmNode;
    // With an owner, the owner's children: the port must go before the owner's children do.
    BusMaster* master = nullptr;          // owned here only without an owner
    tq::ComponentBase* logger = nullptr;  // null without a logger; the same rule

  private:
    // The generator when it is the bus master's own kind, else null.
    RandomContextTransactionGeneratorImpl* ownGenerator_ = nullptr;
    void aceSnoop(ACE::SnoopRequest* request);
    void debugAceSnoop(ACE::SnoopRequest* request);

    std::unique_ptr<BusMaster> ownedMaster_;
    std::unique_ptr<tq::ComponentBase> ownedLogger_;
    std::unique_ptr<Bus> loggerInput_;
    DVMNodePortBinding* dvmBinding_ = nullptr;
};

}  // namespace pv
