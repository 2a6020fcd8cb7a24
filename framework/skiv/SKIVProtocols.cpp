#include "framework/skiv/SKIVProtocols.h"

namespace tq {

SKIVExecutionControlProtocolTrask::SKIVExecutionControlProtocolTrask() {
    reserveBehaviours(16);
    addBehaviour("run", &run);
    addBehaviour("stepCycle", &stepCycle);
    addBehaviour("stop", &stop);
    addBehaviour("reset", &reset);
    addBehaviour("getSystemProperty", &getSystemProperty);
    addBehaviour("getTargetInfo", &getTargetInfo);
    addBehaviour("getExecMode", &getExecMode);
    addBehaviour("lockSimState", &lockSimState);
    addBehaviour("releaseSimState", &releaseSimState);
    addBehaviour("runRunnable", &runRunnable);
    addBehaviour("getProxyingOK", &getProxyingOK);
    addBehaviour("callbackModeChangeRun", &callbackModeChangeRun);
    addBehaviour("callbackModeChangeStop", &callbackModeChangeStop);
    addBehaviour("callbackReset", &callbackReset);
    addBehaviour("callbackKillInterface", &callbackKillInterface);
    addBehaviour("callbackMessage", &callbackMessage);
}
SKIVExecutionControlProtocolTrask::~SKIVExecutionControlProtocolTrask() = default;

SimExecutionControlProtocolTrask::SimExecutionControlProtocolTrask() {
    reserveBehaviours(7);
    addBehaviour("stop", &stop);
    addBehaviour("stopAndFatalError", &stopAndFatalError);
    addBehaviour("simShutdown", &simShutdown);
    addBehaviour("simMessage", &simMessage);
    addBehaviour("simKilled", &simKilled);
    addBehaviour("getGlobalInterface", &getGlobalInterface);
    addBehaviour("debuggerAttached", &debuggerAttached);
}
SimExecutionControlProtocolTrask::~SimExecutionControlProtocolTrask() = default;

SKIVProtocol::SKIVProtocol() {
    reserveBehaviours(11);
    addBehaviour("GetParameters", &GetParameters);
    addBehaviour("GetParameterInfo", &GetParameterInfo);
    addBehaviour("GetParameterValues", &GetParameterValues);
    addBehaviour("SetParameters", &SetParameters);
    addBehaviour("GetInstructionCount", &GetInstructionCount);
    addBehaviour("GetCycleCount", &GetCycleCount);
    addBehaviour("LoadApplicationFile", &LoadApplicationFile);
    addBehaviour("GetProperty", &GetProperty);
    addBehaviour("GetApplicationsAndCommandLineParams", &GetApplicationsAndCommandLineParams);
    addBehaviour("simShutdown", &simShutdown);
    addBehaviour("skivRefresh", &skivRefresh);
}
SKIVProtocol::~SKIVProtocol() = default;

UserSKIVImplementationProtocol::UserSKIVImplementationProtocol() {
    reserveBehaviours(11);
    addBehaviour("SKIVBptGetList", &SKIVBptGetList);
    addBehaviour("SKIVBptRead", &SKIVBptRead);
    addBehaviour("SKIVBptSet", &SKIVBptSet);
    addBehaviour("SKIVBptClear", &SKIVBptClear);
    addBehaviour("SKIVBptConfigure", &SKIVBptConfigure);
    addBehaviour("SKIVModifyTargetFeatures", &SKIVModifyTargetFeatures);
    addBehaviour("SKIVGetDisassembler", &SKIVGetDisassembler);
    addBehaviour("SKIVExecSingleStep", &SKIVExecSingleStep);
    addBehaviour("callbackModeChange", &callbackModeChange);
    addBehaviour("SKIVGetInstructionCount", &SKIVGetInstructionCount);
    addBehaviour("SKIVGetCycleCount", &SKIVGetCycleCount);
}
UserSKIVImplementationProtocol::~UserSKIVImplementationProtocol() = default;

}  // namespace tq
