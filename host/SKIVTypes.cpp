#include "host/SKIVTypes.h"

#include <cstring>

namespace ksnapi {

namespace {
const char* const kStatusNames[kSKIVStatusCount] = {
    "SKIV_STATUS_OK",
    "SKIV_STATUS_GeneralError",
    "SKIV_STATUS_UnknownCommand",
    "SKIV_STATUS_IllegalArgument",
    "SKIV_STATUS_CmdNotSupported",
    "SKIV_STATUS_ArgNotSupported",
    "SKIV_STATUS_InsufficientResources",
    "SKIV_STATUS_TargetNotResponding",
    "SKIV_STATUS_TargetBusy",
    "SKIV_STATUS_BufferSize",
    "SKIV_STATUS_SecurityViolation",
    "SKIV_STATUS_PermissionDenied",
};
}  // namespace

const char* SKIVStatusName(SKIVReturn_t status) {
    return status < kSKIVStatusCount ? kStatusNames[status] : nullptr;
}

void copySKIVText(char* field, size_t size, const char* text) {
    if (!field || size == 0) return;
    size_t n = 0;
    if (text) {
        while (n + 1 < size && text[n] != '\0') ++n;
        std::memcpy(field, text, n);
    }
    std::memset(field + n, 0, size - n);
}

SKIVTargetFeatures_t::SKIVTargetFeatures_t()
    : SKIVTargetFeatures_t(nullptr, nullptr, 0, false, false, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0,
                           0xFFFFFFFFu, nullptr, nullptr, false) {}

SKIVTargetFeatures_t::SKIVTargetFeatures_t(
    const char* targetName_, const char* targetVersion_, uint32_t nrBreakpointsAvailable_,
    bool fOverlaySupportAvailable_, bool fProfilingAvailable_, uint32_t nrResetLevels_,
    uint32_t nrExecModes_, uint32_t nrExceptions_, uint32_t nrMemSpaces_,
    uint32_t nrRegisterGroups_, uint32_t nrPipeStages_, uint32_t nPCRegNum_,
    uint16_t handledBreakpoints_, uint32_t nrOfHWThreads_, uint32_t nExtendedTargetFeaturesRegNum_,
    const char* canonicalRegisterDescription_, const char* canonicalMemoryDescription_,
    bool canCompleteMultipleInstructionsPerCycle_)
    : nrBreakpointsAvailable(nrBreakpointsAvailable_),
      fOverlaySupportAvailable(fOverlaySupportAvailable_),
      fProfilingAvailable(fProfilingAvailable_),
      nrResetLevels(nrResetLevels_),
      nrExecModes(nrExecModes_),
      nrExceptions(nrExceptions_),
      nrMemSpaces(nrMemSpaces_),
      nrRegisterGroups(nrRegisterGroups_),
      nrPipeStages(nrPipeStages_),
      nPCRegNum(nPCRegNum_),
      handledBreakpoints(handledBreakpoints_),
      nrOfHWThreads(nrOfHWThreads_),
      nExtendedTargetFeaturesRegNumValid(nExtendedTargetFeaturesRegNum_ != 0xFFFFFFFFu),
      nExtendedTargetFeaturesRegNum(nExtendedTargetFeaturesRegNum_),
      canCompleteMultipleInstructionsPerCycle(canCompleteMultipleInstructionsPerCycle_) {
    copySKIVText(targetName, targetName_);
    copySKIVText(targetVersion, targetVersion_);
    copySKIVText(canonicalRegisterDescription, canonicalRegisterDescription_);
    copySKIVText(canonicalMemoryDescription, canonicalMemoryDescription_);
}

SKIVRegGroup_t::SKIVRegGroup_t(uint32_t groupID_, const char* description_,
                               uint32_t numRegsInGroup_, const char* name_, bool isPseudo_)
    : groupID(groupID_), numRegsInGroup(numRegsInGroup_), isPseudo(isPseudo_) {
    copySKIVText(description, description_);
    copySKIVText(name, name_);
}

bool operator==(const SKIVRegGroup_t& a, const SKIVRegGroup_t& b) {
    return a.groupID == b.groupID && a.numRegsInGroup == b.numRegsInGroup &&
           a.isPseudo == b.isPseudo &&
           std::strncmp(a.description, b.description, kSKIVTextSize) == 0 &&
           std::strncmp(a.name, b.name, kSKIVTextSize) == 0;
}

SKIVRegInfo_t::SKIVRegInfo_t(const char* name_, const char* description_, uint32_t regNumber_,
                             uint32_t bitsWide_, bool hasSideEffects_, SKIVRegDetails_t details_,
                             uint32_t display_, SKIVRegSymbols_t symbols_, const char* fpFormat_,
                             uint32_t lsbOffset_, uint32_t dwarfIndex_, bool isProfiled_,
                             bool isPipeStageField_, uint32_t threadID_, uint32_t attribute_,
                             uint32_t canonicalRegisterNumber_)
    : regNumber(regNumber_),
      bitsWide(bitsWide_),
      hasSideEffects(hasSideEffects_),
      details(details_),
      display(display_),
      symbols(symbols_),
      lsbOffset(lsbOffset_),
      dwarfIndex(dwarfIndex_),
      isProfiled(isProfiled_),
      isPipeStageField(isPipeStageField_),
      threadID(threadID_),
      attribute(attribute_),
      canonicalRegisterNumber(canonicalRegisterNumber_) {
    copySKIVText(name, name_);
    copySKIVText(description, description_);
    if (fpFormat_) std::memcpy(fpFormat, fpFormat_, sizeof fpFormat);
}

bool operator==(const SKIVRegInfo_t& a, const SKIVRegInfo_t& b) {
    return a.regNumber == b.regNumber && a.bitsWide == b.bitsWide &&
           a.hasSideEffects == b.hasSideEffects && a.details.type == b.details.type &&
           a.details.count == b.details.count && a.display == b.display &&
           a.symbols.numSymbols == b.symbols.numSymbols && a.lsbOffset == b.lsbOffset &&
           a.dwarfIndex == b.dwarfIndex && a.isProfiled == b.isProfiled &&
           a.isPipeStageField == b.isPipeStageField && a.threadID == b.threadID &&
           a.attribute == b.attribute && a.canonicalRegisterNumber == b.canonicalRegisterNumber &&
           std::strncmp(a.description, b.description, kSKIVTextSize) == 0 &&
           std::strncmp(a.name, b.name, kSKIVTextSize) == 0;
}

SKIVMemSpaceInfo_t::SKIVMemSpaceInfo_t(const char* memSpaceName_, const char* description_,
                                       uint32_t memSpaceId_, uint32_t bitsPerMau_,
                                       uint64_t maxAddress_, uint32_t nrMemBlocks_,
                                       uint32_t isProgramMemory_, uint64_t minAddress_,
                                       uint32_t isVirtualMemory_, uint32_t isCache_,
                                       uint8_t endianness_, uint8_t invariance_,
                                       uint32_t dwarfMemSpaceId_)
    : memSpaceId(memSpaceId_),
      bitsPerMau(bitsPerMau_),
      maxAddress(maxAddress_),
      nrMemBlocks(nrMemBlocks_),
      isProgramMemory(isProgramMemory_),
      minAddress(minAddress_),
      isVirtualMemory(isVirtualMemory_),
      isCache(isCache_),
      endianness(endianness_),
      invariance(invariance_),
      dwarfMemSpaceId(dwarfMemSpaceId_) {
    copySKIVText(memSpaceName, memSpaceName_);
    copySKIVText(description, description_);
}

}  // namespace ksnapi
