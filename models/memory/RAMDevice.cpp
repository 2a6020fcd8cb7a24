#include "models/memory/RAMDevice.h"

#include <algorithm>
#include <cstring>

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using R = Component__RAMDevice;

constexpr ParameterSpec kParameters[] = {
    parameter<&R::size>(0x10000073, "size", "0x100000000", "Memory Size"),
    parameter<&R::fill1>(0x1000006a, "fill1", "0xdfdfdfcf",
                         "Fill pattern 1, initialise memory at start of simulation with "
                         "alternating fill1, fill2 pattern"),
    parameter<&R::fill2>(0x1000006b, "fill2", "0xcfdfdfdf",
                         "Fill pattern 2, initialise memory at start of simulation with "
                         "alternating fill1, fill2 pattern"),
};
constexpr ChildSpec kChildren[] = {
    filteredChild<ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice>(
        "bus_slave", &factoryOf<&pv::BusSlave_GetFactory>),
};
constexpr PortSpec kPorts[] = {port<&R::pvbus>("pvbus", Slave)};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&R::pvbus>(), at("bus_slave", "pvbus_s")),
    connection(own<&R::slaveControl>(), at("bus_slave", "control")),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&R::initMemory>(AfterChildren),
    onTerminate<&R::withdrawCheckpoint>(BeforeChildren),
};

// Whether storage at `offset` ending at `end` (exclusive; 0 at the top of the 64-bit space)
// holds at least one byte.
bool contiguous(uint64_t offset, uint64_t end) { return end == 0 ? true : end > offset; }
}  // namespace

const ComponentDescription Component__RAMDevice::description =
    QN_DESCRIPTION(RAMDevice)
        .record("11.8.59", "RAM device, can be dynamic or static ram.", "Peripheral")
        .debugTargetVersion(Component__RAMDevice_SKIV::kIdentity.targetVersion)
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__RAMDevice::Component__RAMDevice(const char* name, tq::SimulationContext* context,
                                           const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

Component__RAMDevice::~Component__RAMDevice() { withdrawCheckpoint(); }

void Component__RAMDevice::adjustChildParameters(size_t, tq::Params& childParams) {
    childParams["size"] = static_cast<unsigned long long>(size);
}

void Component__RAMDevice::initMemory() {
    tq::ComponentBase* slave = getChildren().empty() ? nullptr : getChildren()[0];
    tq::Port* slaveSide = slave ? slave->findPort("control") : nullptr;
    if (slaveSide && !controlJoined_) controlJoined_ = control.connectTo(slaveSide);
    control.setFillPattern(fill1, fill2);
    // The whole range [0, size) is plain read-write memory; a size of 0 is the whole space.
    control.setAccess(0, size ? size : ~uint64_t(0), pv::ACCESSTYPE_READ_WRITE,
                      pv::ACCESSMODE_MEMORY);
    withdrawCheckpoint();
    checkpoint_ = std::make_unique<pv::PVBusSlaveMemoryCP>(debugInterface(), control, size);
    if (tq::SKIVBase* skiv = debugInterface()) {
        skiv->getInterfaceRegistry().RegisterInterface(kCheckpointInterface, 0, checkpoint_.get());
        registeredWith_ = skiv;
    }
}

void Component__RAMDevice::withdrawCheckpoint() {
    if (registeredWith_ && registeredWith_ == debugInterface())
        registeredWith_->getInterfaceRegistry().UnregisterInterface(kCheckpointInterface);
    registeredWith_ = nullptr;
    checkpoint_.reset();
}

bool Component__RAMDevice::readBytes(uint64_t address, uint8_t* out, uint64_t count) {
    uint64_t offset = wrap(address);
    while (count) {
        uint64_t end = 0;
        const uint8_t* storage = slaveControl.getReadStorage(offset, &end);
        if (!storage || !contiguous(offset, end)) return false;
        const uint64_t n = std::min(end - offset, count);
        std::memcpy(out, storage, n);
        out += n;
        count -= n;
        offset = wrap(offset + n);
    }
    return true;
}

bool Component__RAMDevice::writeBytes(uint64_t address, const uint8_t* in, uint64_t count) {
    uint64_t offset = wrap(address);
    while (count) {
        uint64_t end = 0;
        uint8_t* storage = slaveControl.getWriteStorage(offset, &end);
        if (!storage || !contiguous(offset, end)) return false;
        const uint64_t n = std::min(end - offset, count);
        std::memcpy(storage, in, n);
        in += n;
        count -= n;
        offset = wrap(offset + n);
    }
    return true;
}

tq::AccessFuncResult Component__RAMDevice::debugRead(uint32_t, uint32_t, uint64_t address,
                                                     uint32_t mausPerUnit, uint64_t* values, bool,
                                                     const tq::SKIVBase::MemAccessContext&) {
    uint8_t bytes[64];
    for (uint32_t done = 0; done < mausPerUnit;) {
        const uint32_t n = std::min<uint32_t>(mausPerUnit - done, sizeof bytes);
        if (!readBytes(address + done, bytes, n)) return ksnapi::SKIV_STATUS_GeneralError;
        for (uint32_t i = 0; i < n; ++i) values[done + i] = bytes[i];
        done += n;
    }
    return ksnapi::SKIV_STATUS_OK;
}

tq::AccessFuncResult Component__RAMDevice::debugWrite(uint32_t, uint32_t, uint64_t address,
                                                      uint32_t mausPerUnit, uint64_t* values, bool,
                                                      const tq::SKIVBase::MemAccessContext&) {
    uint8_t bytes[64];
    for (uint32_t done = 0; done < mausPerUnit;) {
        const uint32_t n = std::min<uint32_t>(mausPerUnit - done, sizeof bytes);
        for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(values[done + i]);
        if (!writeBytes(address + done, bytes, n)) return ksnapi::SKIV_STATUS_GeneralError;
        done += n;
    }
    return ksnapi::SKIV_STATUS_OK;
}

QN_DEFINE_GENERATED_COMPONENT_WITH_FRAMEWORK_SKIV(RAMDevice)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
