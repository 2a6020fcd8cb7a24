// The engine's side of each part of the run that lives in a class of its own: one small
// adapter per host interface, so that the engine keeps its own bases. The engine owns one
// SimulationEngineHosts; it is made before the parts and deleted after them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/engine/EngineCheckpoints.h"
#include "runtime/engine/EngineDebugServers.h"
#include "runtime/engine/EngineLimits.h"
#include "runtime/engine/EngineListings.h"
#include "runtime/engine/EngineLoadRequests.h"
#include "runtime/engine/EngineOrviInstance.h"
#include "runtime/engine/EngineParameters.h"
#include "runtime/engine/EnginePlugins.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "runtime/engine/SKIVCallbackObject.h"

namespace vov {

class SimulationEngine;

class SimulationEngineHosts {
  public:
    explicit SimulationEngineHosts(SimulationEngine& engine)
        : handOver(engine),
          orvi(engine),
          plugins(engine),
          parameters(engine),
          debugServers(engine),
          limits(engine),
          loadRequests(engine),
          listings(engine),
          checkpoints(engine) {}

    class HandOver final : public EngineRequestHandOverHost {
      public:
        explicit HandOver(SimulationEngine& e);
        const char* handOverName() const override;
        bool handOverEnded() const override;
        bool handOverStopping() const override;
        void handOverResetSubsystems() override;
        void handOverIdleSubsystems() override;

      private:
        SimulationEngine& e_;
        const std::string name_;
    };

    class Orvi final : public EngineOrviInstanceHost {
      public:
        explicit Orvi(SimulationEngine& e) : e_(e) {}
        std::vector<orvi::r0master::ResourceInfo> getOrviParameterInfos() override;
        bool setParameter(const std::string& name, const std::string& value) override;
        bool isSingleSubsystem() const override;
        bool isStopping() const override;
        void requestStop() override;
        void resetEachSubsystem() override;
        void callbackReset(uint32_t level) override;
        void startOrviServer(uint16_t minPort, uint16_t maxPort) override;
        uint32_t initThreadId() const override;

      private:
        SimulationEngine& e_;
    };

    class Plugins final : public EnginePluginsHost {
      public:
        explicit Plugins(SimulationEngine& e) : e_(e) {}
        std::string engineName() override;
        tq::OrviPluginCalls* pluginOrviCalls() override;
        bool skivServerEnabled() override;
        bool debugEnabled() override;
        bool hasSubsystems() override;
        void registerPluginTarget(const ksnapi::SKIVTargetInfo_t& info,
                                  ksnapi::CAInterface* target) override;
        const tq::SKIVMap& debugTargets() override;
        ksnapi::CAInterfaceRegistry* pxtInterfaceRegistry() override;

      private:
        SimulationEngine& e_;
    };

    class Parameters final : public EngineParametersHost {
      public:
        explicit Parameters(SimulationEngine& e) : e_(e) {}
        std::vector<std::string> subsystemNames() override;
        bool singleSubsystem() override;
        bool resetDone() override;
        bool subsystemSetParameter(const std::string& subsystem, const std::string& name,
                                   const std::string& value) override;
        bool subsystemGetParameter(const std::string& subsystem, const std::string& name,
                                   std::string& value) override;
        std::vector<ksnapi::SKIVParameterInfo_t> subsystemParameterInfos(
            const std::string& subsystem) override;
        std::map<std::string, std::string> subsystemParameters(
            const std::string& subsystem) override;
        std::map<std::string, ksnapi::CAInterface*> externalTargets() override;

      private:
        SimulationEngine& e_;
    };

    class DebugServers final : public EngineDebugServersHost, public SKIVCallbackObjEngine {
      public:
        explicit DebugServers(SimulationEngine& e) : e_(e) {}
        std::string componentName() override;
        bool initialised() override;
        bool skivLogEnabled() override;
        void setSkivLogEnabled(bool on) override;
        orvi::r0master::OrviCallAdapter* orviCallAdapter() override;
        std::vector<std::pair<std::string, ksnapi::CAInterface*>> debugTargets() override;
        std::unique_ptr<ksnapi::SKIVCallbackObj> createCallbackObject(
            ksnapi::SKIV* skiv, const std::string& instanceName) override;
        void skivExecPortStop() override;
        void setDebuggable() override;
        bool proxyingEnabled() override;
        void processDebug(bool reject) override;
        void removeSchedulerCallback() override;
        void releaseSkivOrviAdapters() override;
        std::vector<ControlTargetEntry> controlTargets() override;
        bool debugStop(ControlTarget target) override;
        void setControlTargetState(ControlTarget target, int state) override;
        // SKIVCallbackObjEngine.
        bool hasTargetDescription(const std::string& instanceName) override;

      private:
        SimulationEngine& e_;
    };

    class Limits final : public EngineLimitsHost {
      public:
        explicit Limits(SimulationEngine& e) : e_(e) {}
        std::string componentName() override;
        void runThread() override;
        void postStop() override;
        std::vector<SoftwareTarget> softwareTargets() override;
        ksnapi::CAInterface* skivByInstance(const std::string& instanceName) override;
        ksnapi::CAInterface* getTarget(uint32_t id) override;
        bool hasSubsystems() override;
        double simulatedSeconds() override;
        std::vector<std::string> controlTargetsNotAtDebugPoint() override;
        void postControllerStop() override;

      private:
        SimulationEngine& e_;
    };

    class LoadRequests final : public EngineLoadRequestsHost {
      public:
        explicit LoadRequests(SimulationEngine& e) : e_(e) {}
        std::vector<std::string> subsystemNames() override;
        bool singleSubsystem() override;
        bool findSubsystemForParameter(std::string& path, std::string& subsystem) override;
        void subsystemLoadApplication(const std::string& subsystem, const std::string& path,
                                      const std::string& file) override;
        void subsystemLoadData(const std::string& subsystem, const std::string& path,
                               const std::string& file, const std::string& address) override;
        std::vector<const ksnapi::SKIVTargetInfo_t*> targetRecords() override;
        ksnapi::CAInterface* targetByInstance(const std::string& instance) override;
        ksnapi::CAInterface* externalTarget(const std::string& instance) override;
        bool setTargetBreakpoint(ksnapi::CAInterface* target, uint64_t address, bool threadGiven,
                                 uint32_t threadId, std::string& error) override;
        bool setTargetPC(ksnapi::CAInterface* target, uint64_t address,
                         std::string& error) override;

      private:
        SimulationEngine& e_;
    };

    class Listings final : public EngineListingsHost {
      public:
        explicit Listings(SimulationEngine& e) : e_(e) {}
        std::vector<const ksnapi::SKIVTargetInfo_t*> targetRecords() override;
        ksnapi::CAInterface* GetTarget(uint32_t id) override;

      private:
        SimulationEngine& e_;
    };

    class Checkpoints final : public EngineCheckpointsHost {
      public:
        explicit Checkpoints(SimulationEngine& e) : e_(e) {}
        std::vector<const ksnapi::SKIVTargetInfo_t*> targetRecords() override;
        ksnapi::CAInterface* GetTarget(uint32_t id) override;
        ksnapi::CAInterface* simulationInterface() override;
        std::map<std::string, std::string> parameterValues() override;

      private:
        SimulationEngine& e_;
    };

    HandOver handOver;
    Orvi orvi;
    Plugins plugins;
    Parameters parameters;
    DebugServers debugServers;
    Limits limits;
    LoadRequests loadRequests;
    Listings listings;
    Checkpoints checkpoints;
};

}  // namespace vov
