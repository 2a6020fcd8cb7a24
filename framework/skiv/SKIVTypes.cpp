#include "framework/skiv/SKIVTypes.h"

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

}  // namespace ksnapi
