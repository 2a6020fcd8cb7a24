// The bus master: the component through which a model that is not a bus component reaches the
// bus. It owns "pvbus_m", hands out transaction generators on "control", listens to "reset",
// takes part in bus discovery through its node, and keeps the channel cache all of its
// generators share.
//
// The master owns its generators; they live until it is destroyed (last created first).
// Simulation thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/master/BusMasterChannels.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/master/StreamingGenerator.h"
#include "framework/pv/master/TransactionGenerator.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/component/SharedObjectRegistry.h"
#include "framework/tq/port/Signal.h"

namespace tv {
class SKIVTraceStub;
}

namespace pv {

// The control port of a bus master: generator creation and the discovery reset.
class TransactionMasterControl : public tq::Port {
  public:
    static constexpr const char* kProtocolId = "ZYL::pv.PVTransactionMaster";

    TransactionMasterControl();
    ~TransactionMasterControl() override;

    tq::SlaveConnector<TransactionGenerator*()> createTransactionGenerator;
    tq::SlaveConnector<StreamingTransactionGenerator*()> createStreamingTransactionGenerator;
    tq::SlaveConnector<RandomContextTransactionGenerator*()>
        createRandomContextTransactionGenerator;
    tq::SlaveConnector<void()> reset;
};

class BusMaster : public tq::Component, public BusNode::Handler, public TransactionGeneratorOwner {
  public:
    static constexpr const char* kInterfaceName = "PVBusMaster";

    BusMaster(const std::string& name, tq::SimulationContext* context);
    ~BusMaster() override;

    // "createTransactionGenerator": a new generator owned by this master.
    TransactionGenerator* createTransactionGenerator();
    // "createStreamingTransactionGenerator": a new streaming generator owned by this master.
    StreamingTransactionGenerator* createStreamingTransactionGenerator();
    // "createRandomContextTransactionGenerator": a new random-context generator; the caller may
    // delete it, the master deletes those still alive.
    RandomContextTransactionGenerator* createRandomContextTransactionGenerator();
    // "control" reset: broadcasts the discovery request once per process.
    void onComponentReset(int level);
    void onControlReset();
    // "reset" signal: a rise from the asserted level marks every cached channel reset.
    void onResetSignal(tq::Signal::State state);
    bool handle(int type, const char* text) override;
    void generatorDestroyed(TransactionGenerator* generator) override;

    TransactionMasterControl& control() { return control_; }
    tq::Signal& resetPort() { return reset_; }
    Bus& pvbus_m() { return pvbus_m_; }
    ChannelBusMaster& channels() { return master_; }
    MasterBusNode& node() { return node_; }
    tv::SKIVTraceStub* traceStub() const { return traceStub_.get(); }
    const std::vector<TransactionGenerator*>& generators() const { return generators_; }
    const RandomContextTransactionGeneratorFactory& randomContextFactory() const {
        return *randomContext_;
    }
    bool inReset() const { return inReset_; }
    // The process's FastRAM when TARVEX_FASTRAM is "1", else null; decided at construction.
    FastRAM::BusMaster* fastRam() const { return fastRam_ ? fastRam_->get() : nullptr; }
    bool fastRamEnabled() const { return fastRamEnabled_; }

  private:
    TransactionMasterControl control_;
    tq::Signal reset_;
    Bus pvbus_m_;
    ChannelBusMaster master_;
    MasterBusNode node_;
    std::unique_ptr<tv::SKIVTraceStub> traceStub_;
    std::vector<TransactionGenerator*> generators_;  // creation order; owned
    std::unique_ptr<ProcessSingleton::Pointer<FastRAM::BusMaster>> fastRam_;
    bool fastRamEnabled_ = false;
    // Its generators hold channels on master_ and FastRAM pages; deleted before both.
    std::unique_ptr<StreamingTransactionGeneratorFactory> streaming_;
    std::unique_ptr<RandomContextTransactionGeneratorFactory> randomContext_;
    bool inReset_ = false;
};

class BusMasterFactory : public tq::TVComponentFactory {
  public:
    // No parameters are read.
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};

// A new factory holding one reference; the caller releases it.
BusMasterFactory* BusMaster_GetFactory();

}  // namespace pv
