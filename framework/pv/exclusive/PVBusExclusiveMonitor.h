// The global exclusive monitor component: one bus slave port, one bus master port, everything
// passed from the first to the second unchanged in address and routing. An internal bus mapper
// shows each access to the monitor, which decides exclusive stores, clears monitors, keeps direct
// access away from monitored memory and traces what it sees. Every cleared monitor pulses
// `excl_cleared`; a reset clears all monitors. The debug object shows the table as registers,
// lists the parameters, carries the two trace sources and answers the table's checkpoint.
//
// Simulation thread only; a register read only reads the entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/exclusive/ExclusiveMonitor.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/skiv/SKIVInterface.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/Signal.h"

namespace pv {

// The component's debug object: one register group "GLOBAL_MONITOR_<i>" per monitor, the
// registers of monitor i with the ids 5i .. 5i + 4 (MASTER_ID, STATE, ADDRESS, SECURE_STATE,
// EXTENT). Reads come from the monitor at the time of the read; writes change nothing.
class PVBusExclusiveMonitorSKIV : public tv::SKIVInterface {
  public:
    static constexpr const char* kVersion = "11.8.59";

    PVBusExclusiveMonitorSKIV(const std::string& instanceName, tq::SimulationContext* context,
                              uint32_t numberOfMonitors, uint64_t granuleBytes);

    void setDebugInterface(ExclusiveMonitor::DebugInterface* debug) { debug_ = debug; }
    // The value of register id r (monitor r / 5); 0 for an id beyond the table.
    uint64_t registerValue(uint32_t id) const;

    uint32_t readRegister(uint32_t id, void* data, uint64_t argument) override;
    uint32_t writeRegister(uint32_t id, void* data, uint64_t argument) override;

  private:
    uint32_t numberOfMonitors_;
    uint64_t granuleBytes_;
    ExclusiveMonitor::DebugInterface* debug_ = nullptr;
};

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
    static constexpr uint32_t kParameterCount = 9;
    // The parameters in id order, as the component description and the debug object list them.
    static const ksnapi::SKIVParameterInfo_t* parameterInfos();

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
    PVBusExclusiveMonitorSKIV* debugObject() const { return skiv_.get(); }
    bool enabled() const { return enable_component; }
    uint64_t granuleBytes() const { return granuleBytes_; }

    void reset(int level);

  private:
    uint32_t remap(RemapRequest& request);

    tq::Signal excl_cleared;
    PVBusMapper<1, 1>* mapper_ = nullptr;  // a child
    std::unique_ptr<PVBusExclusiveMonitorSKIV> skiv_;
    ExclusiveMonitor monitor_;  // destroyed first
    bool enable_component = true;
    uint32_t numberOfMonitors_ = 8;
    uint64_t granuleBytes_ = 1;
};

// Holds the component description: "PVBusExclusiveMonitor", "unreleased", "Global exclusive
// monitor", "Bus" and the nine parameters.
class PVBusExclusiveMonitorFactory : public tq::TVComponentFactory {
  public:
    static constexpr const char* kVersion = "unreleased";
    static constexpr const char* kComponentType = "Bus";

    PVBusExclusiveMonitorFactory();
    ~PVBusExclusiveMonitorFactory() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override {
        return new PVBusExclusiveMonitor(instanceName, context, params);
    }

  private:
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> targetInfo_;
};

// A new factory holding one reference; the caller releases it.
PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory();

}  // namespace pv
