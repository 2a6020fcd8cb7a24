#include "coremodel/library/DebugAccessPort.h"

#include <cstring>
#include <limits>

#include "framework/tq/component/SimulationContext.h"
#include "host/SKIVRecords.h"

namespace zyljx {

namespace {

using ksnapi::SKIV_PARAM_BOOL;
using ksnapi::SKIV_PARAM_INT;
constexpr int64_t kUnboundedMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kUnboundedMax = std::numeric_limits<int64_t>::max();

const ksnapi::SKIVParameterInfo_t kParameters[DebugAccessPort::kParameterCount] = {
    {0x1000004E, "ap0_has_debug_rom", SKIV_PARAM_BOOL, "Whether AP0 has a Debug ROM", 0,
     kUnboundedMin, kUnboundedMax, 0, "false"},
    {0x1000004F, "ap0_rom_base_address", SKIV_PARAM_INT, "ROM base address for AP 0", 0, 0, -1, 0,
     "0x0"},
    {0x10000050, "ap1_has_debug_rom", SKIV_PARAM_BOOL, "Whether AP1 has a Debug ROM", 0,
     kUnboundedMin, kUnboundedMax, 0, "false"},
    {0x10000051, "ap1_rom_base_address", SKIV_PARAM_INT, "ROM base address for AP 1", 0, 0, -1, 0,
     "0x0"},
};

const ksnapi::SKIVTargetInfo_t kTargetInfo(0, "DebugAccessPort", "", "1.0",
                                           "Debug access port with two access ports", "Other",
                                           DebugAccessPort::kParameterCount, false, 1);

const uint32_t kUnitSizes[32] = {1, 2, 4, 8};

const char* const kSpaceNames[DebugAccessPort::kAccessPorts] = {"AP0", "AP1"};
const char* const kRegisterNames[DebugAccessPort::kAccessPorts] = {"AP0_BASE", "AP1_BASE"};

tq::SKIVReturn_t readThunk(void* self, uint64_t ap, uint32_t offset, uint64_t blockStart,
                           uint8_t* data, uint32_t unitSize, bool) {
    return static_cast<DebugAccessPort*>(self)->access(unsigned(ap), false, blockStart + offset,
                                                       data, unitSize)
               ? ksnapi::SKIV_STATUS_OK
               : ksnapi::SKIV_STATUS_GeneralError;
}

tq::SKIVReturn_t writeThunk(void* self, uint64_t ap, uint32_t offset, uint64_t blockStart,
                            const uint8_t* data, uint32_t unitSize, bool) {
    return static_cast<DebugAccessPort*>(self)->access(unsigned(ap), true, blockStart + offset,
                                                       const_cast<uint8_t*>(data), unitSize)
               ? ksnapi::SKIV_STATUS_OK
               : ksnapi::SKIV_STATUS_GeneralError;
}

tq::AccessFuncResult readBaseThunk(void* self, uint32_t ap, uint64_t* words, bool) {
    words[0] = static_cast<DebugAccessPort*>(self)->baseRegister(ap);
    return 0;
}

bool readBool(const tq::Params& params, const char* name) {
    bool value = false;
    return params[name].get(value) && value;
}

uint64_t readAddress(const tq::Params& params, const char* name) {
    unsigned long long value = 0;
    return params[name].get(value) ? value : 0;
}

int32_t log2Of(uint32_t size) {
    switch (size) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

const ksnapi::SKIVParameterInfo_t* DebugAccessPort::parameterInfos() { return kParameters; }
const ksnapi::SKIVTargetInfo_t& DebugAccessPort::targetInfo() { return kTargetInfo; }

DebugAccessPort::DebugAccessPort(const std::string& name, tq::SimulationContext* context,
                                 const tq::Params& params)
    : tq::Component(name, context),
      skiv_(getHierarchicalName(), context ? context->getEngineComponent() : nullptr) {
    aps_[0].hasRom = readBool(params, "ap0_has_debug_rom");
    aps_[0].romBase = readAddress(params, "ap0_rom_base_address");
    aps_[1].hasRom = readBool(params, "ap1_has_debug_rom");
    aps_[1].romBase = readAddress(params, "ap1_rom_base_address");

    publishSlavePort("clock", &clock);
    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    for (unsigned i = 0; i < kAccessPorts; ++i) {
        aps_[i].master = static_cast<pv::BusMaster*>(factory->instantiate(
            subcomponentName(std::string("ap") + char('0' + i) + "_master"), context, {}));
        addChild(aps_[i].master);
        publishMasterPort("ap_pvbus_m", &aps_[i].master->pvbus_m(), i);
    }
    factory->release();

    buildDebugInterface(params);
    bindPopulateSKIVMap();
    registerSKIVTarget("", &skiv_);
}

uint32_t DebugAccessPort::baseRegister(unsigned ap) const {
    if (ap >= kAccessPorts || !aps_[ap].hasRom) return kNoRom;
    return (uint32_t(aps_[ap].romBase) & ~0xFFFu) | 0x3u;
}

bool DebugAccessPort::access(unsigned ap, bool write, uint64_t address, uint8_t* data,
                             uint32_t size) {
    if (ap >= kAccessPorts) return false;
    AccessPort& port = aps_[ap];
    if (!port.generator) port.generator = port.master->createTransactionGenerator();
    const int32_t log2 = log2Of(size);
    if (log2 >= 0 && (address & (size - 1)) == 0)
        return write ? port.generator->write(address, log2, data, true, nullptr)
                     : port.generator->read(address, log2, data, true, nullptr);
    // Odd sizes and unaligned units go byte by byte.
    for (uint32_t i = 0; i < size; ++i) {
        const bool ok = write ? port.generator->write(address + i, 0, data + i, true, nullptr)
                              : port.generator->read(address + i, 0, data + i, true, nullptr);
        if (!ok) return false;
    }
    return true;
}

void DebugAccessPort::buildDebugInterface(const tq::Params& params) {
    tq::SKIVBase::RegisterEntry registers[kAccessPorts];
    tq::SKIVBase::RegisterAccess access[kAccessPorts];
    for (uint32_t i = 0; i < kAccessPorts; ++i) {
        registers[i].name = kRegisterNames[i];
        registers[i].description = "Debug ROM base address of the access port (bit 0: present)";
        registers[i].groups = "AccessPorts";
        registers[i].registerId = i;
        registers[i].bitsWide = 32;
        registers[i].attribute = ksnapi::SKIV_REG_READ_ONLY;
        registers[i].hasAccessTable = true;
        access[i].readRegisterFunc = {this, &readBaseThunk};
    }
    tq::SKIVBase::ParameterHandler* noHandlers = nullptr;
    skiv_.setupSKIVTables(registers, kAccessPorts, access, kAccessPorts, noHandlers, 0, nullptr, 0);
    skiv_.installParameterStore(kParameters, kParameterCount, params);
    for (uint32_t i = 0; i < kAccessPorts; ++i) {
        skiv_.AddMemorySpace(kSpaceNames[i],
                             std::string("Debug accesses through ") + kSpaceNames[i], i, 8,
                             0xFFFFFFFFu, false, 0, 0, 0, 0);
        tq::SKIVBase::MemoryBlock* block = skiv_.AddMemoryBlock(
            i, kSpaceNames[i], "The bus behind the access port", 0, 0, uint64_t(1) << 32, 1,
            ksnapi::SKIV_MEM_ReadWrite, kUnitSizes, this, i, 0, 0);
        if (block) {
            block->readBytes = {this, &readThunk};
            block->writeBytes = {this, &writeThunk};
        }
    }
    ksnapi::SKIVTargetFeatures_t& features = skiv_.targetFeatures();
    features.nPCRegNum = tq::SKIVBase::kNone;
    ksnapi::copySKIVText(features.targetName, kTargetInfo.targetName);
}

}  // namespace zyljx
