// Construction, published interfaces, features, errors and the notification hooks.
#include "framework/skiv/SKIVBase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "framework/skiv/SKIVParameterStore.h"
#include "framework/skiv/SSKIV.h"
#include "framework/tq/component/ComponentBase.h"

namespace tq {

SKIVBase::SKIVBase(const std::string& instanceName, ComponentBase* engine)
    : m_instanceName(instanceName),
      m_callbackObj(new CallbackObj),
      m_interfaceRegistry(instanceName.c_str(), true) {
    initialiseSKIVBase(engine);
}

SKIVBase::~SKIVBase() {
    m_sskiv.reset();
    m_parameterStore.reset();
}

void SKIVBase::initialiseSKIVBase(ComponentBase* engine) {
    m_callbackObj->setOwner(this);
    m_memSpacesFinalised = false;
    m_tablesLoaded = false;
    ksnapi::copySKIVText(m_targetFeatures.targetName, "SKIV");
    ksnapi::copySKIVText(m_targetFeatures.targetVersion, "1.0");
    m_resetLevelNames = {"Hard reset"};
    m_targetFeatures.nrResetLevels = static_cast<uint32_t>(m_resetLevelNames.size());
    m_execModeNames = {"Stop", "Run", "Bpt", "Error", "HighLevelStep", "ResetDone"};
    m_targetFeatures.nrExecModes = static_cast<uint32_t>(m_execModeNames.size());

    m_skivExecPort.callbackModeChangeRun.bindMember<&SKIVBase::callbackModeChangeRun>(this);
    m_skivExecPort.callbackModeChangeStop.bindMember<&SKIVBase::callbackModeChangeStop>(this);
    m_skivExecPort.callbackReset.bindMember<&SKIVBase::callbackReset>(this);
    m_skivExecPort.callbackKillInterface.bindMember<&SKIVBase::callbackKillInterface>(this);
    m_skivExecPort.callbackMessage.bindMember<&SKIVBase::callbackMessage>(this);
    m_skivPort.simShutdown.bindMember<&SKIVBase::simShutdown>(this);
    m_skivPort.skivRefresh.bindMember<&SKIVBase::skivRefresh>(this);

    if (engine) {
        if (Port* p = engine->findPort("skivExec")) m_skivExecPort.connectTo(p);
        if (Port* p = engine->findPort("simExec")) m_simExecPort.connectTo(p);
    }

    m_sskiv.reset(new SSKIV(this));
    m_componentTrace.setParent(this);
    m_interfaceRegistry.RegisterInterface("ksnapi.CAInterface", 0, this);
    m_interfaceRegistry.RegisterInterface(ksnapi::SKIV::IFNAME(), 0, this);
    m_interfaceRegistry.RegisterInterface("ComponentTraceInterface1", 2, &m_componentTrace);
    m_interfaceRegistry.RegisterInterface(kComponentTraceInterfaceName, 0, &m_componentTrace);
    m_interfaceRegistry.RegisterInterface("ksnapi.SSKIV2", 0, m_sskiv.get());
}

bool SKIVBase::traceTargetFeatures(std::string& name, std::string& version) {
    ksnapi::SKIVTargetFeatures_t features;
    if (SKIVXfaceGetFeatures(&features) != ksnapi::SKIV_STATUS_OK) return false;
    name = features.targetName;
    version = features.targetVersion;
    return true;
}

SKIVBase::CallbackObj& SKIVBase::getCallbackObj() { return *m_callbackObj; }

ksnapi::CAInterface* SKIVBase::ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                               ksnapi::if_rev_t* revisionOut) {
    if (ksnapi::CAInterface* found =
            m_interfaceRegistry.ObtainInterface(name, minRevision, revisionOut))
        return found;
    if (name) {
        if (std::strcmp(name, "SystemTraceInterface1") == 0 && minRevision != 0)
            std::fprintf(stderr, kNewerRevision, minRevision, name, 0u);
        else if (std::strcmp(name, "ComponentTraceInterface1") == 0 && minRevision > 2)
            std::fprintf(stderr, kNewerRevision, minRevision, name, 2u);
    }
    return nullptr;
}

SKIVReturn_t SKIVBase::SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* features) {
    if (!features) return ksnapi::SKIV_STATUS_IllegalArgument;
    prepareQuery();
    *features = m_targetFeatures;
    if (m_userSkivPort.SKIVModifyTargetFeatures.isUnbound()) return ksnapi::SKIV_STATUS_OK;
    try {
        return m_userSkivPort.SKIVModifyTargetFeatures(features);
    } catch (const std::exception& e) {
        m_lastError = e.what();
    } catch (...) {
        m_lastError = kUnknownException;
    }
    return ksnapi::SKIV_STATUS_GeneralError;
}

SKIVReturn_t SKIVBase::SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                         char* errorMessage) {
    if (!actualMessageLength || !errorMessage) return ksnapi::SKIV_STATUS_IllegalArgument;
    const size_t n = std::min<size_t>(maxMessageLength, m_lastError.size());
    std::memcpy(errorMessage, m_lastError.data(), n);
    std::memset(errorMessage + n, 0, maxMessageLength - n);
    *actualMessageLength = static_cast<uint32_t>(n);
    m_lastError.clear();
    return ksnapi::SKIV_STATUS_OK;
}

void SKIVBase::reportError(const char* format, ...) {
    char message[ksnapi::kSKIVTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    m_lastError = std::string("Error in SKIV: ") + message;
    if (m_lastError.size() > ksnapi::kSKIVTextSize - 1)
        m_lastError.resize(ksnapi::kSKIVTextSize - 1);
}

SKIVReturn_t SKIVBase::SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj* callback, const char* enable) {
    if (!callback || !enable) return ksnapi::SKIV_STATUS_IllegalArgument;
    return m_callbackObj->add(callback, enable);
}

SKIVReturn_t SKIVBase::SKIVXfaceRemoveCallback(ksnapi::SKIVCallbackObj* callback) {
    if (!callback) return ksnapi::SKIV_STATUS_ArgNotSupported;
    return m_callbackObj->remove(callback);
}

SKIVReturn_t SKIVBase::SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* targetInfo) {
    if (!targetInfo) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (m_skivExecPort.getTargetInfo.isUnbound()) return ksnapi::SKIV_STATUS_CmdNotSupported;
    return m_skivExecPort.getTargetInfo(this, targetInfo);
}

SKIVReturn_t SKIVBase::AccessFuncResultToSkivStatus(AccessFuncResult result) {
    if (result < ksnapi::kSKIVStatusCount) return result;
    std::fprintf(stderr, kUnknownAccessResult, static_cast<int>(result));
    return ksnapi::SKIV_STATUS_GeneralError;
}

std::string SKIVBase::commonPrefix(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return a.substr(0, n);
}

// --- Notification hooks ---

void SKIVBase::callbackModeChangeRun() { m_callbackObj->modeChange(ksnapi::SKIV_EXEC_MODE_Run, 0); }

void SKIVBase::callbackModeChangeStop() {
    // A stop ends whatever single step was under way, so the next step can start.
    finishSingleStep();
    m_callbackObj->modeChange(ksnapi::SKIV_EXEC_MODE_Stop, 0);
}

void SKIVBase::callbackKillInterface() { m_callbackObj->killInterface(); }

void SKIVBase::callbackMessage(const std::string& message) {
    if (m_callbackObj->anyEnabled(ksnapi::SKIV_CB_String)) m_callbackObj->doString(message.c_str());
}

void SKIVBase::callbackReset(uint32_t) {
    m_callbackObj->modeChange(ksnapi::SKIV_EXEC_MODE_ResetDone, 0);
}

void SKIVBase::modeChange(uint32_t mode, uint32_t breakpoint) {
    m_callbackObj->modeChange(mode, breakpoint);
}

void SKIVBase::simShutdown() {
    if (!m_simExecPort.simShutdown.isUnbound()) m_simExecPort.simShutdown();
}

void SKIVBase::skivRefresh(uint32_t reason) {
    if (m_refreshDepth > 0) return;
    ++m_refreshDepth;
    uint32_t mode = kNone;
    if (SKIVExecGetMode(&mode) == ksnapi::SKIV_STATUS_OK && mode == ksnapi::SKIV_EXEC_MODE_Stop)
        m_callbackObj->refresh(reason);
    --m_refreshDepth;
}

SKIVReturn_t SKIVBase::stopSimulation() {
    m_simExecPort.stop();
    return ksnapi::SKIV_STATUS_OK;
}

bool SKIVBase::debuggerAttached() {
    if (!m_simExecPort.debuggerAttached.isUnbound()) return m_simExecPort.debuggerAttached();
    return getCallbackObj().anyEnabled(ksnapi::SKIV_CB_ModeChange);
}

SKIVReturn_t SKIVBase::reservedHook() { return ksnapi::SKIV_STATUS_CmdNotSupported; }

// --- Not offered by the base ---

SKIVReturn_t SKIVBase::SKIVExecGetExceptions(uint32_t, uint32_t, uint32_t*,
                                             ksnapi::SKIVException_t*) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVExecAssertException(uint32_t, ksnapi::SKIVExceptionAction_t) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVExecGetPipeStages(uint32_t, uint32_t, uint32_t*,
                                             ksnapi::SKIVPipeStage_t*) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*,
                                                  ksnapi::SKIVPipeStageField_t*) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVExecUnloadApplication(const char*) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVGetCommitedPCs(uint32_t, uint32_t, uint32_t*, uint64_t*) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVMemGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVGetCacheInfo(uint32_t, ksnapi::SKIVCacheInfo_t*) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVCacheRead(SKIVAddrComplete_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*,
                                     uint32_t*, bool) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
SKIVReturn_t SKIVBase::SKIVCacheWrite(SKIVAddrComplete_t, uint32_t, const uint8_t*, const uint8_t*,
                                      const bool*, const bool*, uint32_t*, bool) {
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

ksnapi::SKIVDisassembler* SKIVBase::SKIVGetDisassembler() {
    if (m_userSkivPort.SKIVGetDisassembler.isUnbound()) return nullptr;
    return m_userSkivPort.SKIVGetDisassembler();
}

}  // namespace tq
