// The global exclusive monitor component: one bus slave port, one bus master port, everything
// passed from the first to the second unchanged in address and routing. An internal bus mapper
// shows each access to the monitor, which decides exclusive stores, clears monitors, keeps direct
// access away from monitored memory and traces what it sees. Every cleared monitor pulses
// `excl_cleared`; a reset clears all monitors.
//
// Simulation thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/pv/BusMapper.h"
#include "framework/pv/ExclusiveMonitor.h"
#include "framework/pv/PVBusPorts.h"
#include "framework/tq/Component.h"
#include "framework/tq/ComponentFactory.h"
#include "framework/tq/Signal.h"

namespace tv {
class SKIVTraceStub;
}

namespace pv {

class PVBusExclusiveMonitor : public tq::Component, public ExclusiveMonitor::ExternalInterface {
  public:
    static constexpr const char* kTypeName = "PVBusExclusiveMonitor";
    static constexpr const char* kDescription = "Global exclusive monitor";

    // The debug registers of monitor i have the ids 5i .. 5i + 4, in this order.
    enum RegisterKind : uint32_t {
        MASTER_ID = 0,
        STATE = 1,
        ADDRESS = 2,
        SECURE_STATE = 3,
        EXTENT = 4
    };
    struct RegisterDescription {
        const char* name;
        uint32_t bits;
        const char* description;
    };
    static const RegisterDescription kRegisters[5];

    // Refuses (std::invalid_argument) parameter values outside their declared ranges.
    PVBusExclusiveMonitor(const std::string& instanceName, tq::SimulationContext* context,
                          const tq::Params& params);
    ~PVBusExclusiveMonitor() override;

    void monitorCleared(uint32_t masterId, uint64_t granuleAddress, uint32_t log2GranuleSize,
                        bool nonSecure) override;

    // The value of a debug register; writes are accepted and change nothing.
    uint64_t readRegister(uint32_t id) const;
    // "GLOBAL_MONITOR_" and the monitor index.
    std::string registerGroupName(uint32_t monitor) const;
    uint32_t registerCount() const { return 5 * numberOfMonitors_; }

    // The child mapper's ports, published as the component's own.
    Bus& slavePort() { return mapper_->slavePort(0); }
    Bus& masterPort() { return mapper_->masterPort(0); }
    tq::Signal& exclClearedPort() { return excl_cleared; }
    PVBusMapper<1, 1>* mapperComponent() const { return mapper_; }
    ExclusiveMonitor& monitor() { return monitor_; }
    tv::SKIVTraceStub* traceStub() const { return stub_.get(); }
    bool enabled() const { return enable_component; }
    uint64_t granuleBytes() const { return granuleBytes_; }

    void reset(int level);

  private:
    uint32_t remap(RemapRequest& request);

    tq::Signal excl_cleared;
    PVBusMapper<1, 1>* mapper_ = nullptr;  // a child
    ExclusiveMonitor monitor_;
    std::unique_ptr<tv::SKIVTraceStub> stub_;
    bool enable_component = true;
    uint32_t numberOfMonitors_ = 8;
    uint64_t granuleBytes_ = 1;
};

class PVBusExclusiveMonitorFactory : public tq::TVComponentFactory {
  public:
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override {
        return new PVBusExclusiveMonitor(instanceName, context, params);
    }
};

// A new factory holding one reference; the caller releases it.
PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory();

}  // namespace pv
