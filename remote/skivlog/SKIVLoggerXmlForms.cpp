// The XML forms of the debug interface's records and enumerations in the call log. Every form
// reads the record's fields at their declared widths, each text within its field.
#include <cstring>

#include "remote/skivlog/SKIVLoggerXmlGen.h"

namespace SKIV2Logger {

using namespace ksnapi;

namespace {

template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

template <size_t N>
constexpr uint32_t countOf(const char* const (&)[N]) {
    return N;
}

const char* const kExecModeNames[] = {
    "SKIV_EXECMODE_Stop",  "SKIV_EXECMODE_Run",           "SKIV_EXECMODE_Bpt",
    "SKIV_EXECMODE_Error", "SKIV_EXECMODE_HighLevelStep", "SKIV_EXECMODE_RunUnconditionally"};
const char* const kValueDataTypeNames[] = {"SKIV_PARAM_INVALID", "SKIV_PARAM_STRING",
                                           "SKIV_PARAM_BOOL", "SKIV_PARAM_INT"};
const char* const kBptTypeNames[] = {"SKIV_BPT_PROGRAM",       "SKIV_BPT_MEMORY",
                                     "SKIV_BPT_REGISTER",      "SKIV_BPT_INST_STEP",
                                     "SKIV_BPT_PROGRAM_RANGE", "SKIV_BPT_EXCEPTION"};
// Only the signed comparisons have names; the unsigned ones are written as invalid.
const char* const kBptConditionNames[] = {"SKIV_BPT_COND_UNCONDITIONAL",
                                          "SKIV_BPT_COND_EQUALS",
                                          "SKIV_BPT_COND_NOT_EQUALS",
                                          "SKIV_BPT_COND_GREATER_THAN_SIGNED",
                                          "SKIV_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED",
                                          "SKIV_BPT_COND_LESS_THAN_SIGNED",
                                          "SKIV_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED"};
const char* const kBptConfigureNames[] = {"SKIV_BPT_Disable", "SKIV_BPT_Enable"};
const char* const kExceptionActionNames[] = {"SKIV_EXCEPTION_Raise", "SKIV_EXCEPTION_Lower",
                                             "SKIV_EXCEPTION_Pulse"};
const char* const kFactorySeverityNames[] = {"SKIVFACT_SEVERITY_OK", "SKIVFACT_SEVERITY_WARNING",
                                             "SKIVFACT_SEVERITY_ERROR"};
const char* const kMemReadWriteNames[] = {"SKIV_MEM_ReadOnly", "SKIV_MEM_WriteOnly",
                                          "SKIV_MEM_ReadWrite"};
const char* const kRegAccessNames[] = {
    "SKIV_REG_READ_WRITE",           "SKIV_REG_READ_ONLY",
    "SKIV_REG_WRITE_ONLY",           "SKIV_REG_READ_WRITE_RESTRICTED",
    "SKIV_REG_READ_ONLY_RESTRICTED", "SKIV_REG_WRITE_ONLY_RESTRICTED"};
const char* const kRegDisplayNames[] = {
    "SKIV_REGTYPE_HEX",   "SKIV_REGTYPE_UINT",   "SKIV_REGTYPE_INT",    "SKIV_REGTYPE_BOOL",
    "SKIV_REGTYPE_FLOAT", "SKIV_REGTYPE_SYMBOL", "SKIV_REGTYPE_STRING", "SKIV_REGTYPE_PC",
    "SKIV_REGTYPE_BIN",   "SKIV_REGTYPE_OCT"};
const char* const kRegTypeNames[] = {"SKIV_REGTYPE_Simple", "SKIV_REGTYPE_Compound"};
const char* const kTargetFeatureBptNames[] = {"PROGRAM",   "MEMORY",        "REGISTER",
                                              "INST_STEP", "PROGRAM_RANGE", "EXCEPTION"};
const char* const kTriggerNames[] = {"READ", "WRITE", "MODIFY"};

constexpr const char* kNotSymbolText = "Register is not of type SKIV_REGTYPE_SYMBOL";
constexpr const char* kUnknownSpaceText = "unknown memSpaceInfo";

// A flag set: the prefix, the names of the set bits among the first `named`, then the bits
// above them as one hexadecimal number; braces when more than one bit is set.
std::string flagSetText(const char* prefix, uint64_t value, const char* const* names,
                        unsigned named) {
    if (value == 0) return {};
    bool several = __builtin_popcountll(value) > 1;
    std::string text = prefix;
    if (several) text += '{';
    bool first = true;
    for (unsigned bit = 0; bit < named; ++bit) {
        if (!(value & (uint64_t(1) << bit))) continue;
        if (!first) text += ", ";
        text += names[bit];
        first = false;
    }
    if (value >> named) {
        if (!first) text += ", ";
        char hex[24];
        snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(value >> named));
        text += hex;
    }
    if (several) text += '}';
    return text;
}

}  // namespace

void SKIVLoggerXmlGenBase::writeEnum(std::string_view name, uint32_t value,
                                     const char* const* names, uint32_t count,
                                     const char* invalidText) {
    if (value < count) return valueElement(name, names[value]);
    char text[96];
    int n = snprintf(text, sizeof text, "%s%x", invalidText, value);
    valueElement(name, std::string_view(text, static_cast<size_t>(n)));
}

// --- Enumerations ---

void SKIVLoggerXmlGenBase::writeStatus(std::string_view name, SKIVReturn_t value) {
    if (const char* text = SKIVStatusName(value)) return valueElement(name, text);
    char text[64];
    int n = snprintf(text, sizeof text, "Invalid return type: 0x%x", value);
    valueElement(name, std::string_view(text, static_cast<size_t>(n)));
}

void SKIVLoggerXmlGenBase::writeExecModeNumber(std::string_view name, uint32_t value) {
    if (value < countOf(kExecModeNames)) return valueElement(name, kExecModeNames[value]);
    char text[64];
    int n = snprintf(text, sizeof text, "Unknown execution mode: %u", value);
    valueElement(name, std::string_view(text, static_cast<size_t>(n)));
}

void SKIVLoggerXmlGenBase::writeOptionalExecModeNumber(std::string_view name,
                                                       const uint32_t* value) {
    if (!value) return writeNull(name);
    writeExecModeNumber(name, *value);
}

void SKIVLoggerXmlGenBase::writeValueDataType(std::string_view name, uint32_t value) {
    writeEnum(name, value, kValueDataTypeNames, countOf(kValueDataTypeNames),
              "Invalid value data type: 0x");
}

void SKIVLoggerXmlGenBase::writeBptType(std::string_view name, uint32_t value) {
    if (value == SKIV_BPT_USER_DEFINED) return valueElement(name, "SKIV_BPT_USER_DEFINED");
    writeEnum(name, value, kBptTypeNames, countOf(kBptTypeNames), "Invalid bpt type: 0x");
}

void SKIVLoggerXmlGenBase::writeBptConditionOperator(std::string_view name, uint32_t value) {
    writeEnum(name, value, kBptConditionNames, countOf(kBptConditionNames),
              "Invalid breakpoint condition operator: 0x");
}

void SKIVLoggerXmlGenBase::writeBptConfigure(std::string_view name, uint32_t value) {
    writeEnum(name, value, kBptConfigureNames, countOf(kBptConfigureNames),
              "Invalid SKIVBptConfigure value: 0x");
}

void SKIVLoggerXmlGenBase::writeExceptionAction(std::string_view name, uint32_t value) {
    writeEnum(name, value, kExceptionActionNames, countOf(kExceptionActionNames),
              "Invalid exception action: 0x");
}

void SKIVLoggerXmlGenBase::writeFactoryErrorCode(std::string_view name, uint32_t value) {
    if (value < kFactoryErrorCodes) return valueElement(name, m_factoryErrorNames[value]);
    writeEnum(name, value, nullptr, 0, "Invalid factory error code: 0x");
}

void SKIVLoggerXmlGenBase::writeFactorySeverity(std::string_view name, uint32_t value) {
    writeEnum(name, value, kFactorySeverityNames, countOf(kFactorySeverityNames),
              "Invalid factory severity code: 0x");
}

void SKIVLoggerXmlGenBase::writeMemReadWrite(std::string_view name, uint32_t value) {
    writeEnum(name, value, kMemReadWriteNames, countOf(kMemReadWriteNames),
              "Invalid mem read write: 0x");
}

void SKIVLoggerXmlGenBase::writeRegAccessAttribute(std::string_view name, uint32_t value) {
    writeEnum(name, value, kRegAccessNames, countOf(kRegAccessNames),
              "Invalid reg access attribute: 0x");
}

void SKIVLoggerXmlGenBase::writeRegDisplay(std::string_view name, uint32_t value) {
    writeEnum(name, value, kRegDisplayNames, countOf(kRegDisplayNames), "Invalid reg display: 0x");
}

void SKIVLoggerXmlGenBase::writeRegType(std::string_view name, uint32_t value) {
    writeEnum(name, value, kRegTypeNames, countOf(kRegTypeNames), "Invalid reg type: 0x");
}

void SKIVLoggerXmlGenBase::writeEndianness(std::string_view name, uint8_t value) {
    static const char* const names[] = {"mono", "LE", "BE"};
    if (value < 3) return writeString(name, names[value]);
    writeString(name, hexText(value, 8));
}

void SKIVLoggerXmlGenBase::writeTargetFeatureBpts(std::string_view name, uint16_t value) {
    writeString(name, flagSetText("SKIV_TARGET_FEATURE_BPT_", value, kTargetFeatureBptNames, 6));
}

void SKIVLoggerXmlGenBase::writeBptTriggerType(std::string_view name, uint32_t value) {
    writeString(name, flagSetText("SKIV_BPT_TRIGGER_ON_", value, kTriggerNames, 3));
}

// --- Addresses ---

void SKIVLoggerXmlGenBase::writeAddress(std::string_view name, const SKIVLocation_t& address) {
    openStruct(name);
    writeUnsigned("spaceId", address.spaceId);
    std::string_view space = kUnknownSpaceText;
    if (m_memSpaceNames) {
        auto it = m_memSpaceNames->find(address.spaceId);
        if (it != m_memSpaceNames->end() && !it->second.empty()) space = it->second;
    }
    writeString("spaceName", space);
    writeHex("addr", address.addr, 16);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeFullAddress(std::string_view name,
                                            const SKIVFullAddress_t& address) {
    openStruct(name);
    writeUnsigned("overlay", address.overlay);
    writeAddress("location", address.location);
    closeStruct(name);
}

// --- Breakpoints ---

void SKIVLoggerXmlGenBase::writeBptRequest(std::string_view name, const SKIVBptRequest_t* request) {
    if (!request) return writeNull(name);
    openStruct(name);
    writeFullAddress("address", request->address);
    writeUnsigned("sizeOfAddressRange", request->sizeOfAddressRange);
    writeUnsigned("enabled", request->enabled);
    writeString("conditions", fieldText(request->conditions));
    writeBool("useFormalCondition", request->useFormalCondition);
    writeFormalCondition("formalCondition", request->formalCondition);
    writeBptType("type", request->type);
    writeUnsigned("regNumber", request->regNumber);
    writeUnsigned("temporary", request->temporary);
    writeBptTriggerType("triggerType", request->triggerType);
    writeBool("continueExecution", request->continueExecution);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeFormalCondition(std::string_view name,
                                                const SKIVBptCondition_t& condition) {
    openStruct(name);
    writeBptConditionOperator("conditionOperator", condition.conditionOperator);
    writeUnsigned("comparisonValue", condition.comparisonValue);
    writeUnsigned("threadID", condition.threadID);
    writeUnsigned("ignoreCount", condition.ignoreCount);
    writeUnsigned("bitwidth", condition.bitwidth);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeBptDescription(std::string_view name,
                                               const SKIVBptDescription_t& d) {
    openStruct(name);
    writeUnsigned("bptNumber", d.bptNumber);
    writeBptRequest("bptInfo", &d.bptInfo);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeBptDescriptionArray(std::string_view name,
                                                    const SKIVBptDescription_t* d, uint32_t count) {
    openStruct(name);
    if (!d)
        writeNull("breakpoints");
    else
        for (uint32_t i = 0; i < count; ++i) writeBptDescription("breakpoints", d[i]);
    closeStruct(name);
}

// --- Execution and target structure ---

void SKIVLoggerXmlGenBase::writeExecMode(std::string_view name, const SKIVExecMode_t& mode) {
    openStruct(name);
    writeExecModeNumber("number", mode.number);
    writeString("name", fieldText(mode.name));
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeExecModeArray(std::string_view name, const SKIVExecMode_t* modes,
                                              uint32_t count) {
    openStruct(name);
    if (!modes)
        writeNull("execMode");
    else
        for (uint32_t i = 0; i < count; ++i) writeExecMode("execMode", modes[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeResetLevel(std::string_view name, const SKIVResetLevel_t& level) {
    openStruct(name);
    writeUnsigned("number", level.number);
    writeString("name", fieldText(level.name));
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeResetLevelArray(std::string_view name,
                                                const SKIVResetLevel_t* levels, uint32_t count) {
    openStruct(name);
    if (!levels)
        writeNull("resetLevel");
    else
        for (uint32_t i = 0; i < count; ++i) writeResetLevel("resetLevel", levels[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeException(std::string_view name, const SKIVException_t& exception) {
    openStruct(name);
    writeUnsigned("number", exception.number);
    writeString("name", fieldText(exception.name));
    // The vector is a full address (overlay and location) in the record.
    writeFullAddress("vector", exception.vector);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeExceptionArray(std::string_view name,
                                               const SKIVException_t* exceptions, uint32_t count) {
    openStruct(name);
    if (!exceptions)
        writeNull("exception");
    else
        for (uint32_t i = 0; i < count; ++i) writeException("exception", exceptions[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writePipeStage(std::string_view name, const SKIVPipeStage_t& stage) {
    openStruct(name);
    writeUnsigned("id", stage.id);
    writeString("name", fieldText(stage.name));
    writeUnsigned("contentInfoRegisterId", stage.contentInfoRegisterId);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writePipeStageArray(std::string_view name, const SKIVPipeStage_t* stages,
                                               uint32_t count) {
    openStruct(name);
    if (!stages)
        writeNull("pipeStages");
    else
        for (uint32_t i = 0; i < count; ++i) writePipeStage("pipeStage", stages[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writePipeStageField(std::string_view name,
                                               const SKIVPipeStageField_t& field) {
    openStruct(name);
    writeUnsigned("pipeStageId", field.pipeStageId);
    writeUnsigned("registerId", field.registerId);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writePipeStageFieldArray(std::string_view name,
                                                    const SKIVPipeStageField_t* fields,
                                                    uint32_t count) {
    openStruct(name);
    if (!fields)
        writeNull("pipeStageFields");
    else
        for (uint32_t i = 0; i < count; ++i) writePipeStageField("pipeStageField", fields[i]);
    closeStruct(name);
}

// --- Parameters ---
// The integers are written whole and signed: -1 is "-1".

void SKIVLoggerXmlGenBase::writeParameterInfo(std::string_view name,
                                              const SKIVParameterInfo_t& info) {
    openStruct(name);
    writeUnsigned("id", info.id);
    writeString("name", fieldText(info.name));
    writeValueDataType("dataType", info.dataType);
    writeString("description", fieldText(info.description));
    writeUnsigned("isRunTime", info.isRunTime);
    writeSigned("minValue", info.minValue);
    writeSigned("maxValue", info.maxValue);
    writeSigned("defaultValue", info.defaultValue);
    writeString("defaultString", fieldText(info.defaultString));
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeOptionalParameterInfo(std::string_view name,
                                                      const SKIVParameterInfo_t* info) {
    if (!info) return writeNull(name);
    writeParameterInfo(name, *info);
}

void SKIVLoggerXmlGenBase::writeParameterInfoArray(std::string_view name,
                                                   const SKIVParameterInfo_t* infos,
                                                   uint32_t count) {
    openStruct(name);
    if (!infos)
        writeNull("param");
    else
        for (uint32_t i = 0; i < count; ++i) writeParameterInfo(fieldText(infos[i].name), infos[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeParameterValue(std::string_view name,
                                               const SKIVParameterValue_t& value) {
    openStruct(name);
    writeUnsigned("parameterID", value.parameterID);
    writeValueDataType("dataType", value.dataType);
    writeSigned("intValue", value.intValue);
    writeString("stringValue", fieldText(value.stringValue));
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeParameterValueArray(std::string_view name,
                                                    const SKIVParameterValue_t* values,
                                                    uint32_t count) {
    openStruct(name);
    if (!values)
        writeNull("parameterValue");
    else
        for (uint32_t i = 0; i < count; ++i) writeParameterValue("parameterValue", values[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeFactoryErrorMessage(std::string_view name,
                                                    const SKIVFactoryErrorMessage_t& message) {
    openStruct(name);
    writeFactoryErrorCode("errorCode", message.errorCode);
    writeUnsigned("erroneousParameterId", message.erroneousParameterId);
    writeString("message", fieldText(message.message));
    writeFactorySeverity("severity", message.severity);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeOptionalFactoryErrorMessage(
    std::string_view name, const SKIVFactoryErrorMessage_t* message) {
    if (!message) return writeNull(name);
    writeFactoryErrorMessage(name, *message);
}

// --- Memory ---

void SKIVLoggerXmlGenBase::writeMemSpaceInfo(const SKIVMemSpaceInfo_t& info) {
    std::string_view name = fieldText(info.memSpaceName);
    openStruct(name);
    writeString("description", fieldText(info.description));
    writeUnsigned("memSpaceId", info.memSpaceId);
    writeUnsigned("bitsPerMau", info.bitsPerMau);
    writeHex("maxAddress", info.maxAddress, 16);
    writeUnsigned("nrMemBlocks", info.nrMemBlocks);
    writeUnsigned("isProgramMemory", info.isProgramMemory);
    writeUnsigned("minAddress", info.minAddress);
    writeBool("isVirtualMemory", info.isVirtualMemory != 0);
    writeBool("isCache", info.isCache != 0);
    writeEndianness("endianness", info.endianness);
    writeUnsigned("invariance", info.invariance);
    writeUnsigned("dwarfMemSpaceId", info.dwarfMemSpaceId);
    writeUnsigned("canonicalMemoryNumber", info.canonicalMemoryNumber);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeMemSpaceInfoArray(std::string_view name,
                                                  const SKIVMemSpaceInfo_t* infos, uint32_t count) {
    openStruct(name);
    if (!infos)
        writeNull("memSpaceInfo");
    else
        for (uint32_t i = 0; i < count; ++i) writeMemSpaceInfo(infos[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeMemBlockInfo(const SKIVMemBlockInfo_t& info) {
    std::string_view name = fieldText(info.name);
    openStruct(name);
    writeString("description", fieldText(info.description));
    writeUnsigned("id", info.id);
    writeUnsigned("parentID", info.parentID);
    writeHex("startAddr", info.startAddr, 16);
    writeHex("endAddr", info.endAddr, 16);
    writeUnsigned("cyclesToAccess", info.cyclesToAccess);
    writeMemReadWrite("readWrite", info.readWrite);
    writeUnsigned32Array("supportedMultiplesOfMAU", info.supportedMultiplesOfMAU, 32, false);
    writeEndianness("endianness", info.endianness);
    writeUnsigned("invariance", info.invariance);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeMemBlockInfoArray(std::string_view name,
                                                  const SKIVMemBlockInfo_t* infos, uint32_t count) {
    openStruct(name);
    if (!infos)
        writeNull("memBlockInfo");
    else
        for (uint32_t i = 0; i < count; ++i) writeMemBlockInfo(infos[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeOverlayIdArray(std::string_view name, const uint32_t* ids,
                                               uint32_t count) {
    openStruct(name);
    if (!ids)
        writeNull("overlayId");
    else
        for (uint32_t i = 0; i < count; ++i) writeUnsigned("overlayId", ids[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeCacheInfo(std::string_view name, const SKIVCacheInfo_t* info) {
    if (!info) return writeNull(name);
    openStruct(name);
    writeUnsigned("cacheLineSize", info->cacheLineSize);
    writeUnsigned("cacheTagBits", info->cacheTagBits);
    writeUnsigned("associativity", info->associativity);
    writeBool("writeThrough", info->writeThrough);
    closeStruct(name);
}

// --- Registers ---

void SKIVLoggerXmlGenBase::writeReg(std::string_view name, const SKIVReg_t& reg) {
    std::string_view element = name;
    if (m_regNames) {
        auto it = m_regNames->find(reg.regNumber);
        if (it != m_regNames->end() && !it->second.empty()) element = it->second;
    }
    openStruct(element);
    writeUnsigned("regNumber", reg.regNumber);
    writeBytes16("bytes", reg.bytes);
    writeUnsigned("offset128", reg.offset128);
    writeBool("isUndefined", reg.isUndefined);
    writeRegAccessAttribute("attribute", reg.attribute);
    closeStruct(element);
}

void SKIVLoggerXmlGenBase::writeRegArray(std::string_view name, const SKIVReg_t* regs,
                                         uint32_t count) {
    openStruct(name);
    if (!regs)
        writeNull("reg");
    else
        for (uint32_t i = 0; i < count; ++i) writeReg("reg", regs[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeRegGroup(const SKIVRegGroup_t& group) {
    std::string_view name = fieldText(group.name);
    openStruct(name);
    writeUnsigned("groupID", group.groupID);
    writeString("description", fieldText(group.description));
    writeUnsigned("numRegsInGroup", group.numRegsInGroup);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeRegGroupArray(std::string_view name, const SKIVRegGroup_t* groups,
                                              uint32_t count) {
    openStruct(name);
    if (!groups)
        writeNull("regGroup");
    else
        for (uint32_t i = 0; i < count; ++i) writeRegGroup(groups[i]);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeRegDetails(std::string_view name, const SKIVRegDetails_t& details) {
    openStruct(name);
    writeRegType("type", details.type);
    writeUnsigned("count", details.count);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeRegSymbols(std::string_view name, const SKIVRegSymbols_t& symbols) {
    openStruct(name);
    writeUnsigned("numSymbols", symbols.numSymbols);
    if (!symbols.symbols) writeNull("Symbols");
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeRegInfo(const SKIVRegInfo_t& info) {
    std::string_view name = fieldText(info.name);
    openStruct(name);
    writeString("description", fieldText(info.description));
    writeUnsigned("regNumber", info.regNumber);
    writeUnsigned("bitsWide", info.bitsWide);
    writeUnsigned("hasSideEffects", info.hasSideEffects ? 1 : 0);
    writeRegDetails("details", info.details);
    writeRegDisplay("display", info.display);
    if (info.display == SKIV_REGTYPE_SYMBOL)
        writeRegSymbols("symbols", info.symbols);
    else
        writeString("symbols", kNotSymbolText);
    writeString("fpFormat", fieldText(info.fpFormat));
    writeUnsigned("lsbOffset", info.lsbOffset);
    writeUnsigned("dwarfIndex", info.dwarfIndex);
    writeBool("isProfiled", info.isProfiled);
    writeBool("isPipeStageField", info.isPipeStageField);
    writeUnsigned("threadID", info.threadID);
    writeRegAccessAttribute("attribute", info.attribute);
    writeUnsigned("canonicalRegisterNumber", info.canonicalRegisterNumber);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeRegInfoArray(std::string_view name, const SKIVRegInfo_t* infos,
                                             uint32_t count) {
    openStruct(name);
    if (!infos)
        writeNull("regInfo");
    else
        for (uint32_t i = 0; i < count; ++i) writeRegInfo(infos[i]);
    closeStruct(name);
}

// --- Targets ---

void SKIVLoggerXmlGenBase::writeTargetFeatures(std::string_view name,
                                               const SKIVTargetFeatures_t* f) {
    if (!f) return writeNull(name);
    openStruct(name);
    writeString("targetName", fieldText(f->targetName));
    writeString("targetVersion", fieldText(f->targetVersion));
    writeUnsigned("nrBreakpointsAvailable", f->nrBreakpointsAvailable);
    writeUnsigned("fOverlaySupportAvailable", f->fOverlaySupportAvailable);
    writeUnsigned("fProfilingAvailable", f->fProfilingAvailable);
    writeUnsigned("nrResetLevels", f->nrResetLevels);
    writeUnsigned("nrExecModes", f->nrExecModes);
    writeUnsigned("nrExceptions", f->nrExceptions);
    writeUnsigned("nrMemSpaces", f->nrMemSpaces);
    writeUnsigned("nrRegisterGroups", f->nrRegisterGroups);
    writeUnsigned("nrPipeStages", f->nrPipeStages);
    writeUnsigned("nPCRegNum", f->nPCRegNum);
    writeTargetFeatureBpts("handledBreakpoints", f->handledBreakpoints);
    writeUnsigned("nrOfHWThreads", f->nrOfHWThreads);
    writeBool("nExtendedTargetFeaturesRegNumValid", f->nExtendedTargetFeaturesRegNumValid);
    writeUnsigned("nExtendedTargetFeaturesRegNum", f->nExtendedTargetFeaturesRegNum);
    writeString("canonicalRegisterDescription", fieldText(f->canonicalRegisterDescription));
    writeString("canonicalMemoryDescription", fieldText(f->canonicalMemoryDescription));
    writeUnsigned("canCompleteMultipleInstructionsPerCycle",
                  f->canCompleteMultipleInstructionsPerCycle);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeTargetInfo(std::string_view name, const SKIVTargetInfo_t& info) {
    openStruct(name);
    writeUnsigned("id", info.id);
    writeString("targetName", fieldText(info.targetName));
    writeString("instanceName", fieldText(info.instanceName));
    writeString("version", fieldText(info.version));
    writeString("description", fieldText(info.description));
    writeString("componentType", fieldText(info.componentType));
    writeUnsigned("numberOfParameters", info.numberOfParameters);
    writeBool("executesSoftware", info.executesSoftware);
    writeUnsigned("isHardwareModel", info.isHardwareModel);
    writeString("systemName", fieldText(info.systemName));
    writeUnsigned("systemID", info.systemID);
    writeString("systemDescription", fieldText(info.systemDescription));
    writeBool("canRunInBackground", info.canRunInBackground);
    closeStruct(name);
}

void SKIVLoggerXmlGenBase::writeOptionalTargetInfo(std::string_view name,
                                                   const SKIVTargetInfo_t* info) {
    if (!info) return writeNull(name);
    writeTargetInfo(name, *info);
}

}  // namespace SKIV2Logger
