// Execution control, single step and application loading.
#include <cstring>
#include <map>
#include <string>

#include "framework/skiv/SKIVBase.h"

namespace tq {

namespace {

// Shared paging for the mode and reset level lists: a window of names starting at start, each
// numbered by its position in the full list. With three names, start 2 and desired 5, one record
// with number 2 is written and *actual is 1. A start past the end gives OK and 0.
template <class Record>
SKIVReturn_t listNames(const std::vector<std::string>& names, uint32_t start, uint32_t desired,
                       uint32_t* actual, Record* out) {
    if (!actual || !out) return ksnapi::SKIV_STATUS_IllegalArgument;
    uint32_t i = 0;
    // Added in 64 bits, so a start near the top of the 32-bit range cannot wrap round to the
    // beginning of the list.
    while (i < desired && static_cast<uint64_t>(start) + i < names.size()) {
        out[i].number = start + i;
        ksnapi::copySKIVText(out[i].name, names[start + i].c_str());
        ++i;
    }
    *actual = i;
    return ksnapi::SKIV_STATUS_OK;
}

}  // namespace

SKIVReturn_t SKIVBase::SKIVExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                        uint32_t* actualNumOfModes,
                                        ksnapi::SKIVExecMode_t* execModes) {
    return listNames(m_execModeNames, startModeIndex, desiredNumOfModes, actualNumOfModes,
                     execModes);
}

SKIVReturn_t SKIVBase::SKIVExecGetResetLevels(uint32_t startResetLevelIndex,
                                              uint32_t desiredNumOfResetLevels,
                                              uint32_t* actualNumOfResetLevels,
                                              ksnapi::SKIVResetLevel_t* resetLevels) {
    return listNames(m_resetLevelNames, startResetLevelIndex, desiredNumOfResetLevels,
                     actualNumOfResetLevels, resetLevels);
}

// Only Stop and Run can be set. They go through the same functions as direct calls, so asking for
// Run while the target runs gives TargetBusy.
SKIVReturn_t SKIVBase::SKIVExecSetMode(uint32_t execMode) {
    if (execMode == ksnapi::SKIV_EXEC_MODE_Stop) return SKIVExecStop();
    if (execMode == ksnapi::SKIV_EXEC_MODE_Run) return SKIVExecContinue();
    return ksnapi::SKIV_STATUS_ArgNotSupported;
}

SKIVReturn_t SKIVBase::SKIVExecGetMode(uint32_t* execMode) {
    if (!execMode) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (m_skivExecPort.getExecMode.isUnbound()) return ksnapi::SKIV_STATUS_CmdNotSupported;
    *execMode = m_skivExecPort.getExecMode();
    return ksnapi::SKIV_STATUS_OK;
}

namespace {
// A port without getExecMode counts as not running, so the busy checks in this file let the call
// through in that case.
bool running(SKIVExecutionControlProtocolTrask& port) {
    return !port.getExecMode.isUnbound() && port.getExecMode() == ksnapi::SKIV_EXEC_MODE_Run;
}
}  // namespace

SKIVReturn_t SKIVBase::SKIVExecContinue() {
    if (running(m_skivExecPort)) return ksnapi::SKIV_STATUS_TargetBusy;
    return m_skivExecPort.run();
}

SKIVReturn_t SKIVBase::SKIVExecStop() { return m_skivExecPort.stop(); }

SKIVReturn_t SKIVBase::SKIVExecReset(uint32_t resetLevel) {
    // The level is an index into the levels counted in the target features: with nrResetLevels 2,
    // levels 0 and 1 are accepted.
    if (resetLevel >= m_targetFeatures.nrResetLevels) return ksnapi::SKIV_STATUS_ArgNotSupported;
    const SKIVReturn_t status = m_skivExecPort.reset(resetLevel);
    // Breakpoints are reset only once the engine has accepted the reset; after a refusal they stay
    // as they were.
    if (status == ksnapi::SKIV_STATUS_OK) resetBreakpoints();
    return status;
}

// Gives kNone when no step is pending. Otherwise it is the number of the step breakpoint, or 0
// when the step is tracked by instruction count.
uint32_t SKIVBase::stepBreakpointId() const {
    std::lock_guard<std::recursive_mutex> lock(m_breakpointLock);
    return m_stepBreakpointId;
}

// A bound user function takes over the whole request. Otherwise a cycle step goes straight to the
// engine, and an instruction step either notes the current instruction count or places a temporary
// breakpoint, then starts the target. The return value says whether the run was started, not that
// the step has finished.
SKIVReturn_t SKIVBase::SKIVExecSingleStep(uint32_t instructionCount, bool stepCycle,
                                          bool stepOver) {
    if (!m_userSkivPort.SKIVExecSingleStep.isUnbound())
        return m_userSkivPort.SKIVExecSingleStep(instructionCount, stepCycle, stepOver);
    if (stepOver) return ksnapi::SKIV_STATUS_ArgNotSupported;
    if (running(m_skivExecPort)) return ksnapi::SKIV_STATUS_TargetBusy;
    // Handled before the limit on the count below, so several cycles may be stepped in one call.
    if (stepCycle) return m_skivExecPort.stepCycle(instructionCount);
    if (instructionCount >= 2) return ksnapi::SKIV_STATUS_ArgNotSupported;

    std::unique_lock<std::recursive_mutex> lock(m_breakpointLock);
    // One instruction step at a time: until the pending one is cleared, a further request is
    // turned away.
    if (m_stepBreakpointId != kNone) return ksnapi::SKIV_STATUS_TargetBusy;
    if (!m_skivPort.GetInstructionCount.isUnbound()) {
        // The count before the run is kept as the reference for the pending step. If it cannot be
        // read, the function leaves before anything is marked, so no step is pending.
        const SKIVReturn_t status = m_skivPort.GetInstructionCount(m_stepInstructionCount);
        if (status != ksnapi::SKIV_STATUS_OK) return status;
        // Marked before running: the engine may report the stop before run() returns.
        m_stepBreakpointId = 0;
        // Released for the run, so that another thread handling the stop can take the breakpoint
        // lock.
        lock.unlock();
        const SKIVReturn_t ran = m_skivExecPort.run();
        if (ran == ksnapi::SKIV_STATUS_OK) return ran;
        lock.lock();
        // The run did not start, so the mark is withdrawn. Left in place, it would make every
        // later instruction step answer TargetBusy.
        m_stepBreakpointId = kNone;
    }
    // Without an instruction counter the step is expressed as a temporary, unconditional
    // breakpoint of the step type, with the current program counter as its address.
    ksnapi::SKIVBptRequest_t request;
    request.type = ksnapi::SKIV_BPT_INST_STEP;
    request.address.overlay = 0;
    request.address.location.spaceId = 0;
    request.address.location.addr = SKIVGetPC();
    request.enabled = 1;
    request.temporary = 1;
    request.useFormalCondition = true;
    request.formalCondition.conditionOperator = ksnapi::SKIV_BPT_COND_UNCONDITIONAL;
    const uint32_t id = nextBreakpointNumber();
    m_breakpoints[0].emplace_back(id, request);
    // Entry and number are both stored before the lock is released and the target runs, so a stop
    // reported early finds the step complete.
    m_stepBreakpointId = id;
    lock.unlock();
    const SKIVReturn_t ran = m_skivExecPort.run();
    // No stop will follow a failed start, so the pending step is ended here, after the lock has
    // been released.
    if (ran != ksnapi::SKIV_STATUS_OK) finishSingleStep();
    return ran;
}

SKIVReturn_t SKIVBase::SKIVGetInstructionCount(uint64_t* instructionCount) {
    if (!instructionCount) return ksnapi::SKIV_STATUS_IllegalArgument;
    // Order of preference: the user's function, then the model's counter. CmdNotSupported is
    // returned only when neither is bound.
    if (!m_userSkivPort.SKIVGetInstructionCount.isUnbound())
        return m_userSkivPort.SKIVGetInstructionCount(*instructionCount);
    if (!m_skivPort.GetInstructionCount.isUnbound())
        return m_skivPort.GetInstructionCount(*instructionCount);
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

SKIVReturn_t SKIVBase::SKIVGetCycleCount(uint64_t* cycleCount, bool systemCycles) {
    if (!cycleCount) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (!m_userSkivPort.SKIVGetCycleCount.isUnbound())
        return m_userSkivPort.SKIVGetCycleCount(*cycleCount, systemCycles);
    if (!m_skivPort.GetCycleCount.isUnbound())
        return m_skivPort.GetCycleCount(*cycleCount, systemCycles);
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

// Called directly by SKIVExecLoadApplication when no hand-over to the simulation thread is wanted.
// Only a full load without parameters is accepted: loadData must be true and parameters null, so
// even an empty parameter string is refused. The unnamed flag has no effect.
SKIVReturn_t SKIVBase::handleLoadApplication(const char* filename, bool loadData, bool,
                                             const char* parameters) {
    if (!filename) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (!loadData || parameters) return ksnapi::SKIV_STATUS_ArgNotSupported;
    if (running(m_skivExecPort)) return ksnapi::SKIV_STATUS_TargetBusy;
    if (m_skivPort.LoadApplicationFile.isUnbound()) return ksnapi::SKIV_STATUS_CmdNotSupported;
    m_skivPort.LoadApplicationFile(filename);
    return ksnapi::SKIV_STATUS_OK;
}

namespace {
// At most size-1 characters, terminated; nothing for an empty field.
void copyBounded(char* out, uint32_t size, const std::string& text) {
    if (!out || size == 0) return;
    // With size 8, a longer text is cut to seven characters and the zero goes into the eighth
    // byte. The size 0 case has to leave first, since size - 1 would wrap.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}
}  // namespace

SKIVReturn_t SKIVBase::SKIVExecGetLoadedApplications(uint32_t startIndex,
                                                     uint32_t desiredNumberOfApplications,
                                                     uint32_t* actualNumberOfApplicationsReturned,
                                                     char* filenamesOut, uint32_t filenameLength,
                                                     char* parametersOut,
                                                     uint32_t parametersLength) {
    // Both output arrays are required, but only the file name field must have a length. A
    // parametersLength of 0 is accepted and copyBounded then writes no parameters.
    if (!actualNumberOfApplicationsReturned || !filenamesOut || !parametersOut ||
        filenameLength == 0)
        return ksnapi::SKIV_STATUS_IllegalArgument;
    *actualNumberOfApplicationsReturned = 0;
    if (desiredNumberOfApplications == 0) return ksnapi::SKIV_STATUS_OK;
    if (running(m_skivExecPort)) return ksnapi::SKIV_STATUS_TargetBusy;
    if (m_skivPort.GetApplicationsAndCommandLineParams.isUnbound()) return ksnapi::SKIV_STATUS_OK;
    // The map is ordered by file name, so as long as the set of applications is unchanged a caller
    // can page through it with startIndex and get consistent positions.
    std::map<std::string, std::string> applications;
    m_skivPort.GetApplicationsAndCommandLineParams(applications);
    uint32_t position = 0, copied = 0;
    for (const auto& [file, params] : applications) {
        if (copied == desiredNumberOfApplications) break;
        // Skips entries before the window. With three applications, startIndex 1 and room for two,
        // the second and third land in slots 0 and 1.
        if (position++ < startIndex) continue;
        // The outputs are flat arrays of fixed-width fields: with filenameLength 64, the third
        // name starts at byte 128. The offset is computed in size_t to avoid a 32-bit product.
        copyBounded(filenamesOut + static_cast<size_t>(copied) * filenameLength, filenameLength,
                    file);
        copyBounded(parametersOut + static_cast<size_t>(copied) * parametersLength,
                    parametersLength, params);
        ++copied;
    }
    *actualNumberOfApplicationsReturned = copied;
    return ksnapi::SKIV_STATUS_OK;
}

}  // namespace tq
