// The four ports of a component's debug base. Each protocol class serves both ends of a
// connection; the debug base's port is always the source of the connection, so a Slave
// behaviour is answered by the other end and a Master behaviour by the debug base itself:
//   skivExec, simExec: debugBasePort.connectTo(enginePort) (done by the debug base);
//   SKIV, user:        debugBasePort.connectTo(componentPort) (done by the component).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/skiv/Runnable.h"
#include "framework/tq/port/Port.h"
#include "host/SKIVTypes.h"

namespace ksnapi {
class CAInterface;
class SKIV;
class SKIVDisassembler;
}  // namespace ksnapi

namespace tq {

using ksnapi::SKIVReturn_t;

class SKIVExecutionControlProtocolTrask : public Port {
  public:
    SKIVExecutionControlProtocolTrask();
    ~SKIVExecutionControlProtocolTrask() override;

    // Answered by the engine.
    SlaveConnector<SKIVReturn_t()> run;
    SlaveConnector<SKIVReturn_t(uint64_t)> stepCycle;
    SlaveConnector<SKIVReturn_t()> stop;
    SlaveConnector<SKIVReturn_t(uint32_t)> reset;
    SlaveConnector<std::string(const std::string&)> getSystemProperty;
    SlaveConnector<SKIVReturn_t(ksnapi::SKIV*, ksnapi::SKIVTargetInfo_t*)> getTargetInfo;
    SlaveConnector<uint32_t()> getExecMode;
    SlaveConnector<void*()> lockSimState;
    SlaveConnector<void(void*)> releaseSimState;
    // Any thread. Returns once the runnable has run, or refuses with TargetBusy.
    SlaveConnector<SKIVReturn_t(Runnable&)> runRunnable;
    SlaveConnector<bool()> getProxyingOK;
    // Answered by the debug base; the engine calls them.
    MasterConnector<void()> callbackModeChangeRun;
    MasterConnector<void()> callbackModeChangeStop;
    MasterConnector<void(uint32_t)> callbackReset;
    MasterConnector<void()> callbackKillInterface;
    MasterConnector<void(const std::string&)> callbackMessage;
};

class SimExecutionControlProtocolTrask : public Port {
  public:
    SimExecutionControlProtocolTrask();
    ~SimExecutionControlProtocolTrask() override;

    SlaveConnector<void()> stop;
    SlaveConnector<void(const std::string&)> stopAndFatalError;
    SlaveConnector<void()> simShutdown;
    SlaveConnector<void(const char*)> simMessage;
    SlaveConnector<void()> simKilled;
    SlaveConnector<ksnapi::CAInterface*()> getGlobalInterface;
    // A debugger will see a stop (else the stop ends the run).
    SlaveConnector<bool()> debuggerAttached;
};

class SKIVProtocol : public Port {
  public:
    SKIVProtocol();
    ~SKIVProtocol() override;

    // Answered by the component.
    SlaveConnector<SKIVReturn_t(uint32_t, uint32_t, uint32_t*, ksnapi::SKIVParameterInfo_t*)>
        GetParameters;
    SlaveConnector<SKIVReturn_t(const std::string&, ksnapi::SKIVParameterInfo_t*)> GetParameterInfo;
    SlaveConnector<SKIVReturn_t(uint32_t, uint32_t*, ksnapi::SKIVParameterValue_t*)>
        GetParameterValues;
    SlaveConnector<SKIVReturn_t(uint32_t, ksnapi::SKIVParameterValue_t*,
                                ksnapi::SKIVFactoryErrorMessage_t*)>
        SetParameters;
    SlaveConnector<SKIVReturn_t(uint64_t&)> GetInstructionCount;
    SlaveConnector<SKIVReturn_t(uint64_t&, bool)> GetCycleCount;
    SlaveConnector<void(const std::string&)> LoadApplicationFile;
    SlaveConnector<SKIVReturn_t(const std::string&, std::string&)> GetProperty;
    SlaveConnector<void(std::map<std::string, std::string>&)> GetApplicationsAndCommandLineParams;
    // Answered by the debug base; the component calls them.
    MasterConnector<void()> simShutdown;
    MasterConnector<void(uint32_t)> skivRefresh;
};

class UserSKIVImplementationProtocol : public Port {
  public:
    UserSKIVImplementationProtocol();
    ~UserSKIVImplementationProtocol() override;

    SlaveConnector<SKIVReturn_t(uint32_t, uint32_t, uint32_t*, ksnapi::SKIVBptDescription_t*)>
        SKIVBptGetList;
    SlaveConnector<SKIVReturn_t(uint32_t, ksnapi::SKIVBptRequest_t*)> SKIVBptRead;
    SlaveConnector<SKIVReturn_t(ksnapi::SKIVBptRequest_t*, uint32_t*)> SKIVBptSet;
    SlaveConnector<SKIVReturn_t(uint32_t)> SKIVBptClear;
    SlaveConnector<SKIVReturn_t(uint32_t, ksnapi::SKIVBptConfigure_t)> SKIVBptConfigure;
    SlaveConnector<SKIVReturn_t(ksnapi::SKIVTargetFeatures_t*)> SKIVModifyTargetFeatures;
    SlaveConnector<ksnapi::SKIVDisassembler*()> SKIVGetDisassembler;
    SlaveConnector<SKIVReturn_t(uint32_t, int8_t, int8_t)> SKIVExecSingleStep;
    SlaveConnector<void(uint32_t, uint32_t)> callbackModeChange;
    SlaveConnector<SKIVReturn_t(uint64_t&)> SKIVGetInstructionCount;
    SlaveConnector<SKIVReturn_t(uint64_t&, bool)> SKIVGetCycleCount;
};

}  // namespace tq
