// The wire forms of the debug-interface records, by protocol version.
#include <cstring>

#include "remote/skiv/SKIVWireMarshaller.h"

using namespace ksnapi;
namespace V = SKIVWireVersion;
using M = SKIVWireMarshaller;

namespace {

uint32_t limitOf(const SKIVWireWriter& w) { return w.layout().stringLimit; }
uint32_t limitOf(const SKIVWireReader& r) { return r.layout().stringLimit; }

// Member helpers: Z, Z(N) and F(N) over a fixed text member.
template <size_t N>
void putZ(SKIVWireWriter& w, const char (&m)[N]) {
    M::writeTextZ(w, m, N);
}
template <size_t N>
void putZ(SKIVWireWriter& w, size_t n, const char (&m)[N]) {
    M::writeTextZ(w, n, m, N);
}
template <size_t N>
void getZ(SKIVWireReader& r, char (&m)[N]) {
    M::readTextZ(r, N, m, N);
}
template <size_t N>
void getZ(SKIVWireReader& r, size_t n, char (&m)[N]) {
    M::readTextZ(r, n, m, N);
}

void readFlagU32(SKIVWireReader& r, bool& value) {
    uint32_t v = value ? 1 : 0;
    M::readU32(r, v);
    value = v != 0;
}

// A Z text of at most n bytes (terminator included) into a string of its own.
void readZString(SKIVWireReader& r, size_t n, std::string& text) {
    if (r.failed()) return;
    const size_t window = n < r.remaining() ? n : r.remaining();
    const uint8_t* start = r.current();
    const void* zero = window ? std::memchr(start, 0, window) : nullptr;
    if (!zero) {
        r.fail();
        return;
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
    text.assign(reinterpret_cast<const char*>(start), length);
    r.take(length + 1);
}

constexpr size_t kOldConditionBytes = 256;

}  // namespace

// --- Addresses ---

void M::writeLocation(SKIVWireWriter& w, const SKIVLocation_t& v) {
    writeU32(w, v.spaceId);
    writeAddr(w, v.addr);
}
void M::readLocation(SKIVWireReader& r, SKIVLocation_t& v) {
    readU32(r, v.spaceId);
    readAddr(r, v.addr);
}

void M::writeFullAddress(SKIVWireWriter& w, const SKIVFullAddress_t& v) {
    writeU32(w, v.overlay);
    writeLocation(w, v.location);
}
void M::readFullAddress(SKIVWireReader& r, SKIVFullAddress_t& v) {
    readU32(r, v.overlay);
    readLocation(r, v.location);
}

// --- Breakpoints ---

void M::writeBptCondition(SKIVWireWriter& w, const SKIVBptCondition_t& v) {
    if (w.version() < V::k6_0) return;
    writeU32(w, v.conditionOperator);
    writeAddr(w, v.comparisonValue);
    writeU32(w, v.threadID);
    writeU32(w, v.ignoreCount);
    writeU32From(w, V::k7_0, v.bitwidth);
}
void M::readBptCondition(SKIVWireReader& r, SKIVBptCondition_t& v) {
    if (r.version() < V::k6_0) return;
    readU32(r, v.conditionOperator);
    readAddr(r, v.comparisonValue);
    readU32(r, v.threadID);
    readU32(r, v.ignoreCount);
    readU32From(r, V::k7_0, v.bitwidth);
}

void M::writeBptRequest(SKIVWireWriter& w, const SKIVBptRequest_t& v) {
    writeFullAddress(w, v.address);
    if (w.version() >= V::k6_0) {
        writeAddr(w, v.sizeOfAddressRange);
        writeU32(w, v.enabled);
        writeRaw(w, v.conditions, sizeof v.conditions);
        writeBool(w, v.useFormalCondition);
        writeBptCondition(w, v.formalCondition);
        writeU32(w, v.type);
        writeU32(w, v.regNumber);
        writeU32(w, v.temporary);
        writeByte(w, static_cast<uint8_t>(v.triggerType));
        writeU32(w, v.continueExecution ? 1 : 0);
        return;
    }
    writeU32(w, v.enabled);
    writeRaw(w, v.conditions, kOldConditionBytes);
    if (w.version() >= V::k2_1) {
        writeU32(w, v.type);
        writeU32(w, v.regNumber);
        writeU32(w, v.temporary);
    }
}
void M::readBptRequest(SKIVWireReader& r, SKIVBptRequest_t& v) {
    readFullAddress(r, v.address);
    if (r.version() >= V::k6_0) {
        readAddr(r, v.sizeOfAddressRange);
        readU32(r, v.enabled);
        readRaw(r, v.conditions, sizeof v.conditions);
        v.conditions[sizeof v.conditions - 1] = 0;
        readBool(r, v.useFormalCondition);
        readBptCondition(r, v.formalCondition);
        readU32(r, v.type);
        readU32(r, v.regNumber);
        readU32(r, v.temporary);
        uint8_t trigger = static_cast<uint8_t>(v.triggerType);
        readByte(r, trigger);
        v.triggerType = trigger;
        readFlagU32(r, v.continueExecution);
        return;
    }
    readU32(r, v.enabled);
    readRaw(r, v.conditions, kOldConditionBytes);
    // 256 characters sent without a terminator end there.
    if (!std::memchr(v.conditions, 0, kOldConditionBytes)) v.conditions[kOldConditionBytes] = 0;
    if (r.version() >= V::k2_1) {
        readU32(r, v.type);
        readU32(r, v.regNumber);
        readU32(r, v.temporary);
    }
}

void M::writeBptDescription(SKIVWireWriter& w, const SKIVBptDescription_t& v) {
    writeU32(w, v.bptNumber);
    writeBptRequest(w, v.bptInfo);
}
void M::readBptDescription(SKIVWireReader& r, SKIVBptDescription_t& v) {
    readU32(r, v.bptNumber);
    readBptRequest(r, v.bptInfo);
}

// --- Target features ---

void M::writeTargetFeatures(SKIVWireWriter& w, const SKIVTargetFeatures_t& v) {
    const uint32_t version = w.version();
    const bool newForm = version >= V::k6_0;
    if (newForm) {
        putZ(w, limitOf(w), v.targetName);
        putZ(w, limitOf(w), v.targetVersion);
    } else {
        putZ(w, v.targetName);
        putZ(w, v.targetVersion);
    }
    writeU32(w, v.nrBreakpointsAvailable);
    writeBool(w, v.fOverlaySupportAvailable);
    writeBool(w, v.fProfilingAvailable);
    if (version == V::k2_0 || version == V::k3_0) w.fill(0xFF, 32);
    for (uint32_t n : {v.nrResetLevels, v.nrExecModes, v.nrExceptions, v.nrMemSpaces,
                       v.nrRegisterGroups, v.nrPipeStages, v.nPCRegNum})
        writeU32(w, n);
    if (!newForm) return;
    writeU16(w, v.handledBreakpoints);
    writeU32(w, v.nrOfHWThreads);
    if (version < V::k7_0) return;
    writeBool(w, v.nExtendedTargetFeaturesRegNumValid);
    writeU32(w, v.nExtendedTargetFeaturesRegNum);
    putZ(w, 1024, v.canonicalRegisterDescription);
    putZ(w, 1024, v.canonicalMemoryDescription);
    writeBool(w, v.canCompleteMultipleInstructionsPerCycle);
}
void M::readTargetFeatures(SKIVWireReader& r, SKIVTargetFeatures_t& v) {
    const uint32_t version = r.version();
    const bool newForm = version >= V::k6_0;
    if (newForm) {
        getZ(r, limitOf(r), v.targetName);
        getZ(r, limitOf(r), v.targetVersion);
    } else {
        getZ(r, v.targetName);
        getZ(r, v.targetVersion);
    }
    readU32(r, v.nrBreakpointsAvailable);
    readBool(r, v.fOverlaySupportAvailable);
    readBool(r, v.fProfilingAvailable);
    if (version == V::k2_0 || version == V::k3_0) r.take(32);
    for (uint32_t* n : {&v.nrResetLevels, &v.nrExecModes, &v.nrExceptions, &v.nrMemSpaces,
                        &v.nrRegisterGroups, &v.nrPipeStages, &v.nPCRegNum})
        readU32(r, *n);
    if (!newForm) return;
    readU16(r, v.handledBreakpoints);
    readU32(r, v.nrOfHWThreads);
    if (version < V::k7_0) return;
    readBool(r, v.nExtendedTargetFeaturesRegNumValid);
    readU32(r, v.nExtendedTargetFeaturesRegNum);
    getZ(r, 1024, v.canonicalRegisterDescription);
    getZ(r, 1024, v.canonicalMemoryDescription);
    readBool(r, v.canCompleteMultipleInstructionsPerCycle);
}

// --- Execution ---

void M::writeExecMode(SKIVWireWriter& w, const SKIVExecModeEntry_t& v) {
    writeU32(w, v.number);
    putZ(w, v.name);
}
void M::readExecMode(SKIVWireReader& r, SKIVExecModeEntry_t& v) {
    readU32(r, v.number);
    getZ(r, v.name);
}

void M::writeResetLevel(SKIVWireWriter& w, const SKIVResetLevelEntry_t& v) {
    writeU32(w, v.number);
    putZ(w, limitOf(w), v.name);
}
void M::readResetLevel(SKIVWireReader& r, SKIVResetLevelEntry_t& v) {
    readU32(r, v.number);
    getZ(r, limitOf(r), v.name);
}

void M::writeException(SKIVWireWriter& w, const SKIVException_t& v) {
    writeU32(w, v.number);
    putZ(w, limitOf(w), v.name);
    writeLocation(w, v.vector.location);
}
void M::readException(SKIVWireReader& r, SKIVException_t& v) {
    readU32(r, v.number);
    getZ(r, limitOf(r), v.name);
    readLocation(r, v.vector.location);
}

void M::writePipeStage(SKIVWireWriter& w, const SKIVPipeStage_t& v) {
    if (w.version() < V::k6_0) {
        putZ(w, v.name);
        writeU32(w, v.reserved);
        return;
    }
    writeU32(w, v.id);
    putZ(w, limitOf(w), v.name);
    writeU32(w, v.reserved);
    writeU32(w, v.contentInfoRegisterId);
}
void M::readPipeStage(SKIVWireReader& r, SKIVPipeStage_t& v) {
    if (r.version() < V::k6_0) {
        getZ(r, v.name);
        readU32(r, v.reserved);
        return;
    }
    readU32(r, v.id);
    getZ(r, limitOf(r), v.name);
    readU32(r, v.reserved);
    readU32(r, v.contentInfoRegisterId);
}

void M::writePipeStageField(SKIVWireWriter& w, const SKIVPipeStageField_t& v) {
    if (w.version() < V::k6_0) return;
    writeU32(w, v.pipeStageId);
    writeU32(w, v.registerId);
}
void M::readPipeStageField(SKIVWireReader& r, SKIVPipeStageField_t& v) {
    if (r.version() < V::k6_0) return;
    readU32(r, v.pipeStageId);
    readU32(r, v.registerId);
}

// --- Memory ---

void M::writeMemSpace(SKIVWireWriter& w, const SKIVMemSpaceInfo_t& v) {
    const uint32_t version = w.version();
    putZ(w, v.memSpaceName);
    putZ(w, v.description);
    writeU32(w, v.memSpaceId);
    writeU32(w, v.bitsPerMau);
    writeAddr(w, v.maxAddress);
    writeU32(w, v.nrMemBlocks);
    writeU32(w, v.isProgramMemory);
    if (version < V::k2_1) return;
    writeAddr(w, v.minAddress);
    writeU32(w, v.isVirtualMemory);
    if (version > V::k3_0)
        writeU32(w, v.isCache);
    else
        writeBool(w, v.isCache != 0);
    if (version < V::k6_0) return;
    writeByte(w, v.endianness);
    writeByte(w, v.invariance);
    if (version < V::k7_0) return;
    writeU32(w, v.dwarfMemSpaceId);
    writeU32(w, v.canonicalMemoryNumber);
}
void M::readMemSpace(SKIVWireReader& r, SKIVMemSpaceInfo_t& v) {
    const uint32_t version = r.version();
    getZ(r, v.memSpaceName);
    getZ(r, v.description);
    readU32(r, v.memSpaceId);
    readU32(r, v.bitsPerMau);
    readAddr(r, v.maxAddress);
    readU32(r, v.nrMemBlocks);
    readU32(r, v.isProgramMemory);
    if (version < V::k2_1) return;
    readAddr(r, v.minAddress);
    readU32(r, v.isVirtualMemory);
    if (version > V::k3_0) {
        readU32(r, v.isCache);
    } else {
        uint8_t b = 0;
        readByte(r, b);
        if (r.ok()) v.isCache = b;
    }
    if (version < V::k6_0) return;
    readByte(r, v.endianness);
    readByte(r, v.invariance);
    if (version < V::k7_0) return;
    readU32(r, v.dwarfMemSpaceId);
    readU32(r, v.canonicalMemoryNumber);
}

void M::writeMemBlock(SKIVWireWriter& w, const SKIVMemBlockInfo_t& v) {
    putZ(w, limitOf(w), v.name);
    putZ(w, 1024, v.description);
    writeU16(w, v.id);
    writeU16(w, v.parentID);
    writeAddr(w, v.startAddr);
    writeAddr(w, v.endAddr);
    writeU32(w, v.cyclesToAccess);
    writeU32(w, v.readWrite);
    if (w.version() < V::k6_0) return;
    for (uint32_t m : v.supportedMultiplesOfMAU) writeU32(w, m);
    writeByte(w, v.endianness);
    writeByte(w, v.invariance);
}
void M::readMemBlock(SKIVWireReader& r, SKIVMemBlockInfo_t& v) {
    getZ(r, limitOf(r), v.name);
    getZ(r, 1024, v.description);
    readU16(r, v.id);
    readU16(r, v.parentID);
    readAddr(r, v.startAddr);
    readAddr(r, v.endAddr);
    readU32(r, v.cyclesToAccess);
    readU32(r, v.readWrite);
    if (r.version() < V::k6_0) return;
    for (uint32_t& m : v.supportedMultiplesOfMAU) readU32(r, m);
    readByte(r, v.endianness);
    readByte(r, v.invariance);
}

// --- Registers ---

void M::writeRegGroup(SKIVWireWriter& w, const SKIVRegGroup_t& v) {
    writeU32(w, v.groupID);
    putZ(w, 1024, v.description);
    writeU32(w, v.numRegsInGroup);
    if (w.version() < V::k2_1) return;
    writeTextF(w, limitOf(w), v.name, sizeof v.name);
    writeBool(w, v.isPseudo);
}
void M::readRegGroup(SKIVWireReader& r, SKIVRegGroup_t& v) {
    readU32(r, v.groupID);
    getZ(r, 1024, v.description);
    readU32(r, v.numRegsInGroup);
    if (r.version() < V::k2_1) return;
    readTextF(r, limitOf(r), v.name, sizeof v.name);
    readBool(r, v.isPseudo);
}

void M::writeRegDetails(SKIVWireWriter& w, const SKIVRegDetails_t& v) {
    writeU32(w, v.type);
    if (v.type == SKIV_REGTYPE_Compound) writeU32(w, v.count);
}
void M::readRegDetails(SKIVWireReader& r, SKIVRegDetails_t& v) {
    readU32(r, v.type);
    if (r.ok() && v.type == SKIV_REGTYPE_Compound) readU32(r, v.count);
}

void M::writeRegSymbols(SKIVWireWriter& w, const SKIVRegSymbols_t& v) {
    if (w.version() < V::k2_1) return;
    writeU32(w, v.numSymbols);
    for (uint32_t i = 0; i < v.numSymbols; ++i) writeTextZ(w, v.symbols ? v.symbols[i] : nullptr);
}
void M::readRegSymbols(SKIVWireReader& r, SKIVRegSymbols_t& v, SKIVWireSymbols& store) {
    if (r.version() < V::k2_1) return;
    uint32_t count = 0;
    readU32(r, count);
    // Every text takes at least its terminator.
    if (r.failed() || count > r.remaining()) {
        r.fail();
        return;
    }
    std::vector<std::string> texts(count);
    for (std::string& text : texts) readZString(r, r.remaining(), text);
    if (r.failed()) return;
    store.assign(std::move(texts));
    v.numSymbols = count;
    v.symbols = store.table();
}

void M::writeRegInfo(SKIVWireWriter& w, const SKIVRegInfo_t& v) {
    const uint32_t version = w.version();
    putZ(w, limitOf(w), v.name);
    putZ(w, 1024, v.description);
    writeU32(w, v.regNumber);
    writeU32(w, v.bitsWide);
    writeU32(w, v.hasSideEffects ? 1 : 0);
    writeRegDetails(w, v.details);
    if (version >= V::k2_1) {
        writeU32(w, v.display);
        if (v.display == SKIV_REGTYPE_SYMBOL) writeRegSymbols(w, v.symbols);
        if (v.display == SKIV_REGTYPE_FLOAT) putZ(w, v.fpFormat);
    }
    if (version < V::k6_0) return;
    writeU32(w, v.lsbOffset);
    writeU32(w, v.dwarfIndex);
    writeBool(w, v.isProfiled);
    writeBool(w, v.isPipeStageField);
    writeU32(w, v.threadID);
    writeU32(w, v.attribute);
    writeU32From(w, V::k7_0, v.canonicalRegisterNumber);
}
void M::readRegInfo(SKIVWireReader& r, SKIVRegInfo_t& v, SKIVWireSymbols& store) {
    const uint32_t version = r.version();
    getZ(r, limitOf(r), v.name);
    getZ(r, 1024, v.description);
    readU32(r, v.regNumber);
    readU32(r, v.bitsWide);
    readFlagU32(r, v.hasSideEffects);
    readRegDetails(r, v.details);
    if (version >= V::k2_1) {
        readU32(r, v.display);
        if (r.ok() && v.display == SKIV_REGTYPE_SYMBOL) readRegSymbols(r, v.symbols, store);
        if (r.ok() && v.display == SKIV_REGTYPE_FLOAT) getZ(r, v.fpFormat);
    }
    if (version < V::k6_0) return;
    readU32(r, v.lsbOffset);
    readU32(r, v.dwarfIndex);
    readBool(r, v.isProfiled);
    readBool(r, v.isPipeStageField);
    readU32(r, v.threadID);
    readU32(r, v.attribute);
    readU32From(r, V::k7_0, v.canonicalRegisterNumber);
}

void M::writeRegValue(SKIVWireWriter& w, const SKIVRegValue_t& v) {
    writeU32(w, v.regNumber);
    writeRaw(w, v.bytes, sizeof v.bytes);
    if (w.version() >= V::k6_0) writeU16(w, v.offset128);
    if (w.version() >= V::k2_1) writeBool(w, v.isUndefined);
    writeU32From(w, V::k6_0, v.attribute);
}
void M::readRegValue(SKIVWireReader& r, SKIVRegValue_t& v) {
    readU32(r, v.regNumber);
    readRaw(r, v.bytes, sizeof v.bytes);
    if (r.version() >= V::k6_0) readU16(r, v.offset128);
    if (r.version() >= V::k2_1) readBool(r, v.isUndefined);
    readU32From(r, V::k6_0, v.attribute);
}

void M::writeCacheGeometry(SKIVWireWriter& w, const SKIVCacheGeometry_t& v) {
    if (w.version() < V::k2_1) return;
    writeU16(w, v.cacheLineSize);
    writeU16(w, v.cacheTagBits);
    writeU16(w, v.associativity);
    writeBool(w, v.writeThrough);
}
void M::readCacheGeometry(SKIVWireReader& r, SKIVCacheGeometry_t& v) {
    if (r.version() < V::k2_1) return;
    readU16(r, v.cacheLineSize);
    readU16(r, v.cacheTagBits);
    readU16(r, v.associativity);
    readBool(r, v.writeThrough);
}

// --- Parameters, targets, simulations ---

void M::writeParameterInfo(SKIVWireWriter& w, const SKIVParameterInfo_t& v) {
    if (w.version() < V::k6_0) return;
    writeU32(w, v.id);
    putZ(w, limitOf(w), v.name);
    writeU32(w, v.dataType);
    putZ(w, 1024, v.description);
    writeU32(w, v.isRunTime);
    writeAddr(w, static_cast<uint64_t>(v.minValue));
    writeAddr(w, static_cast<uint64_t>(v.maxValue));
    writeAddr(w, static_cast<uint64_t>(v.defaultValue));
    putZ(w, 1024, v.defaultString);
}
void M::readParameterInfo(SKIVWireReader& r, SKIVParameterInfo_t& v) {
    if (r.version() < V::k6_0) return;
    readU32(r, v.id);
    getZ(r, limitOf(r), v.name);
    readU32(r, v.dataType);
    getZ(r, 1024, v.description);
    readU32(r, v.isRunTime);
    readAddr(r, v.minValue);
    readAddr(r, v.maxValue);
    readAddr(r, v.defaultValue);
    getZ(r, 1024, v.defaultString);
}

void M::writeParameterValue(SKIVWireWriter& w, const SKIVParameterValue_t& v) {
    if (w.version() < V::k6_0) return;
    writeU32(w, v.parameterID);
    writeU32(w, v.dataType);
    writeAddr(w, static_cast<uint64_t>(v.intValue));
    putZ(w, 1024, v.stringValue);
}
void M::readParameterValue(SKIVWireReader& r, SKIVParameterValue_t& v) {
    if (r.version() < V::k6_0) return;
    readU32(r, v.parameterID);
    readU32(r, v.dataType);
    readAddr(r, v.intValue);
    getZ(r, 1024, v.stringValue);
}

void M::writeFactoryError(SKIVWireWriter& w, const SKIVFactoryErrorMessage_t& v) {
    if (w.version() < V::k6_0) return;
    writeU32(w, v.errorCode);
    writeU32(w, v.erroneousParameterId);
    putZ(w, sizeof v.message, v.message);
    writeU32(w, v.severity);
}
void M::readFactoryError(SKIVWireReader& r, SKIVFactoryErrorMessage_t& v) {
    if (r.version() < V::k6_0) return;
    readU32(r, v.errorCode);
    readU32(r, v.erroneousParameterId);
    getZ(r, sizeof v.message, v.message);
    readU32(r, v.severity);
}

void M::writeTargetInfo(SKIVWireWriter& w, const SKIVTargetInfo_t& v) {
    const uint32_t limit = limitOf(w);
    writeU32(w, v.id);
    putZ(w, limit, v.targetName);
    putZ(w, limit, v.instanceName);
    putZ(w, 1024, v.version);
    putZ(w, 1024, v.description);
    putZ(w, limit, v.componentType);
    writeU32(w, v.numberOfParameters);
    writeBool(w, v.executesSoftware);
    writeU32(w, v.isHardwareModel);
    putZ(w, limit, v.systemName);
    writeU32(w, v.systemID);
    putZ(w, 1024, v.systemDescription);
    if (w.version() >= V::k7_0) writeBool(w, v.canRunInBackground);
}
void M::readTargetInfo(SKIVWireReader& r, SKIVTargetInfo_t& v) {
    const uint32_t limit = limitOf(r);
    readU32(r, v.id);
    getZ(r, limit, v.targetName);
    getZ(r, limit, v.instanceName);
    getZ(r, 1024, v.version);
    getZ(r, 1024, v.description);
    getZ(r, limit, v.componentType);
    readU32(r, v.numberOfParameters);
    readBool(r, v.executesSoftware);
    readU32(r, v.isHardwareModel);
    getZ(r, limit, v.systemName);
    readU32(r, v.systemID);
    getZ(r, 1024, v.systemDescription);
    if (r.version() >= V::k7_0) readBool(r, v.canRunInBackground);
}

void M::writeSimulationInfo(SKIVWireWriter& w, const SKIVSimulationInfo_t& v) {
    if (w.version() < V::k7_0) return;
    writeU32(w, v.id);
    putZ(w, limitOf(w), v.name);
    putZ(w, 1024, v.description);
}
void M::readSimulationInfo(SKIVWireReader& r, SKIVSimulationInfo_t& v) {
    if (r.version() < V::k7_0) return;
    readU32(r, v.id);
    getZ(r, limitOf(r), v.name);
    getZ(r, 1024, v.description);
}

// --- Profiling ---

void M::writeProfileSetup(SKIVWireWriter& w, const SKIVProfileSetupEntry_t& v) {
    writeU32(w, v.resourceType);
    writeU32(w, v.resourceId);
    writeU32(w, v.options);
    writeAddr(w, v.rangeStart);
    writeAddr(w, v.rangeEnd);
}
void M::readProfileSetup(SKIVWireReader& r, SKIVProfileSetupEntry_t& v) {
    readU32(r, v.resourceType);
    readU32(r, v.resourceId);
    readU32(r, v.options);
    readAddr(r, v.rangeStart);
    readAddr(r, v.rangeEnd);
}

void M::writeRegAccessCount(SKIVWireWriter& w, const SKIVRegAccessCount_t& v) {
    if (w.version() < V::k6_0) return;
    writeU32(w, v.regNumber);
    writeAddr(w, v.readCount);
    writeAddr(w, v.writeCount);
}
void M::readRegAccessCount(SKIVWireReader& r, SKIVRegAccessCount_t& v) {
    if (r.version() < V::k6_0) return;
    readU32(r, v.regNumber);
    readAddr(r, v.readCount);
    readAddr(r, v.writeCount);
}

void M::writeMemAccessCount(SKIVWireWriter& w, const SKIVMemAccessCount_t& v) {
    if (w.version() < V::k6_0) return;
    writeU64(w, v.unit);
    writeAddr(w, v.readCount);
    writeAddr(w, v.writeCount);
}
void M::readMemAccessCount(SKIVWireReader& r, SKIVMemAccessCount_t& v) {
    if (r.version() < V::k6_0) return;
    readU64(r, v.unit);
    readAddr(r, v.readCount);
    readAddr(r, v.writeCount);
}

void M::writeTraceEntry(SKIVWireWriter& w, const SKIVTraceEntry_t& v) {
    writeU32(w, v.kind);
    if (v.kind == 0) {
        writeU32(w, v.id);
        writeAddr(w, v.value);
    } else if (v.kind == 1) {
        writeU32(w, v.id);
    }
}
void M::readTraceEntry(SKIVWireReader& r, SKIVTraceEntry_t& v) {
    readU32(r, v.kind);
    if (r.failed()) return;
    if (v.kind == 0) {
        readU32(r, v.id);
        readAddr(r, v.value);
    } else if (v.kind == 1) {
        readU32(r, v.id);
    }
}

void M::writeInstructionResult(SKIVWireWriter& w, const SKIVInstructionResult_t& v) {
    if (w.version() < V::k6_0) return;
    writeU32(w, v.instructionId);
    putZ(w, 1024, v.name);
    putZ(w, 1024, v.description);
    writeAddr(w, v.executionCount);
}
void M::readInstructionResult(SKIVWireReader& r, SKIVInstructionResult_t& v) {
    if (r.version() < V::k6_0) return;
    readU32(r, v.instructionId);
    getZ(r, 1024, v.name);
    getZ(r, 1024, v.description);
    readAddr(r, v.executionCount);
}
