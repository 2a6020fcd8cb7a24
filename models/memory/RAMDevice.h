// A plain read-write memory of a configurable size over a memory bus slave child. Never-written
// contents read as an alternating pair of 32-bit fill patterns; the contents are checkpointed
// and reachable by the debugger as the "ram_contents" space.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/slave/PVBusSlaveMemoryCP.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT_WITH_FRAMEWORK_SKIV(RAMDevice)

class Component__RAMDevice : public GeneratedComponent, public RAMDeviceDebugMemory {
  public:
    static constexpr const char* kCheckpointInterface = "CheckpointInterface0";
    static const ComponentDescription description;
    Component__RAMDevice(const char* name, tq::SimulationContext* context,
                         const tq::Params& params);
    ~Component__RAMDevice() override;

    // Parameters, used at construction and init only. A size of 0 is the bus slave's 2^64.
    uint64_t size = 0;
    uint32_t fill1 = 0;
    uint32_t fill2 = 0;

    PVBus_EA pvbus;
    PVBusSlaveControl_EA slaveControl;  // internal: joined to the bus slave's "control"
    pv::BusSlaveControl control;        // programs the slave; the checkpoint reads through it

    // The memory as the debugger sees it: `mausPerUnit` bytes from `address` (taken modulo the
    // size, wrapping at its end), one byte per entry of `values`. A part of the memory that has
    // no storage fails the access.
    tq::AccessFuncResult debugRead(uint32_t spaceId, uint32_t blockIndex, uint64_t address,
                                   uint32_t mausPerUnit, uint64_t* values, bool doSideEffects,
                                   const tq::SKIVBase::MemAccessContext& context) override;
    tq::AccessFuncResult debugWrite(uint32_t spaceId, uint32_t blockIndex, uint64_t address,
                                    uint32_t mausPerUnit, uint64_t* values, bool doSideEffects,
                                    const tq::SKIVBase::MemAccessContext& context) override;

    // Byte copies between the memory and a buffer, wrapping at the size; false when a part of
    // the range has no storage (what came before it is copied).
    bool readBytes(uint64_t address, uint8_t* out, uint64_t count);
    bool writeBytes(uint64_t address, const uint8_t* in, uint64_t count);

    pv::PVBusSlaveMemoryCP* checkpoint() const { return checkpoint_.get(); }

    void initMemory();
    void withdrawCheckpoint();

  protected:
    void adjustChildParameters(size_t index, tq::Params& childParams) override;

  private:
    uint64_t wrap(uint64_t address) const { return size ? address % size : address; }

    std::unique_ptr<pv::PVBusSlaveMemoryCP> checkpoint_;
    tq::SKIVBase* registeredWith_ = nullptr;
    bool controlJoined_ = false;
};
QN_DECLARE_PORT_HOLDER(RAMDevice)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
