// The calls that must touch the component on the simulation thread: from any other thread
// (the engine's "getProxyingOK" tells) they travel as runnables and the caller waits.
#include <cstring>

#include "framework/skiv/SKIVBase.h"
#include "framework/skiv/SKIVRunnables.h"

namespace tq {

bool SKIVBase::proxyingWanted() {
    // A connector resolves its call target on first use and caches it; done here under the
    // lock so that no two threads write that cache at once. runRunnable (called after this
    // answers true) is resolved with it.
    std::lock_guard<std::mutex> guard(m_execPortMutex);
    auto& port = m_skivExecPort;
    if (!port.getProxyingOK.getCachedActiveList()) port.getProxyingOK.resolveInvoker();
    if (!port.runRunnable.getCachedActiveList()) port.runRunnable.resolveInvoker();
    return !port.getProxyingOK.isUnbound() && port.getProxyingOK();
}

SKIVReturn_t SKIVBase::runOnSimulationThread(Runnable& runnable, const SKIVReturn_t& result) {
    // Not tested for a binding: the engine that answers "getProxyingOK" binds it too.
    SKIVReturn_t status = m_skivExecPort.runRunnable(runnable);
    return status != ksnapi::SKIV_STATUS_OK ? status : result;
}

SKIVReturn_t SKIVBase::SKIVMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                   uint32_t unitSizeInBytes, uint8_t* data,
                                   uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) {
    if (!proxyingWanted())
        return handleMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                             doSideEffects);
    SKIVMemReadRunnable r(this, startAddress, unitsToRead, unitSizeInBytes, data,
                          actualNumOfUnitsRead, doSideEffects);
    return runOnSimulationThread(r, r.result);
}

SKIVReturn_t SKIVBase::SKIVMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                                    uint32_t unitSizeInBytes, const uint8_t* data,
                                    uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) {
    if (!proxyingWanted())
        return handleMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data,
                              actualNumOfUnitsWritten, doSideEffects);
    SKIVMemWriteRunnable r(this, startAddress, unitsToWrite, unitSizeInBytes, data,
                           actualNumOfUnitsWritten, doSideEffects);
    return runOnSimulationThread(r, r.result);
}

SKIVReturn_t SKIVBase::SKIVExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                               const char* parameters) {
    if (!proxyingWanted()) return handleLoadApplication(filename, loadData, verbose, parameters);
    SKIVExecLoadApplicationRunnable r(this, filename, loadData, verbose, parameters);
    return runOnSimulationThread(r, r.result);
}

SKIVReturn_t SKIVBase::SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                       uint32_t maxResponseLength, char* response) {
    const size_t prefix = std::strlen(kLoadAppCommand);
    const bool loadApp =
        command && commandLength > prefix && std::strncmp(command, kLoadAppCommand, prefix) == 0;
    if (!loadApp || !proxyingWanted())
        return handleXfaceBypassCommand(commandLength, command, maxResponseLength, response);
    SKIVXfaceBypassRunnable r(this, commandLength, command, maxResponseLength, response);
    return runOnSimulationThread(r, r.result);
}

}  // namespace tq
