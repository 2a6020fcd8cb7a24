// The engine's own Orvi instance "framework.SimulationEngine": the simulation-time functions,
// the simulation functions (instantiation parameters before instantiation, reset afterwards,
// shutdown, phase events) and the resource group "Simulation" with two registers that show on
// which OS thread the simulation runs.
//
// Threads: its delegates run on the thread that delivers its requests; with the engine as the
// global instance's proxy that is the simulation thread (requests from other threads are
// queued by the hand-over).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceResource.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviInstanceSimulation.h"
#include "protocol/orvi/OrviInstanceSimulationTime.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace vov {

class EngineRequestHandOver;
class vov_simcontrol_if;

// What the instance needs of the engine.
class EngineOrviInstanceHost {
  public:
    // Parameters (getOrviParameterInfos, setParameter); setParameter reports its own failures.
    virtual std::vector<orvi::r0master::ResourceInfo> getOrviParameterInfos() = 0;
    virtual bool setParameter(const std::string& name, const std::string& value) = 0;
    // m_singleSubsystem, m_stopping.
    virtual bool isSingleSubsystem() const = 0;
    virtual bool isStopping() const = 0;
    // The steps of the engine's stop: when not yet stopping, set it, interrupt every exported
    // subsystem and shut the controller down.
    virtual void requestStop() = 0;
    // The reset of one exported subsystem after another, in m_subsystems order, while not stopping.
    virtual void resetEachSubsystem() = 0;
    // The "skivExec" callbackReset behaviour, when bound.
    virtual void callbackReset(uint32_t level) = 0;
    // startOrviServer of the debug servers.
    virtual void startOrviServer(uint16_t minPort, uint16_t maxPort) = 0;
    // m_initThreadId (OS thread id).
    virtual uint32_t initThreadId() const = 0;

  protected:
    ~EngineOrviInstanceHost() = default;
};

class EngineOrviInstance {
  public:
    static constexpr const char* kInstanceName = "framework.SimulationEngine";
    static constexpr const char* kComponentNameProperty = "componentName";
    static constexpr const char* kComponentName = "vov::SimulationEngine";
    static constexpr const char* kGroupName = "Simulation";
    static constexpr const char* kGroupDescription =
        "Internal state of the simulation engine. This is mainly for debugging purposes and the "
        "interface may change any time.";
    static constexpr const char* kThreadIdSimulation = "ThreadIdSimulation";
    static constexpr const char* kThreadIdSimulationDescription =
        "Thread id (as in std::this_thread::get_id() of the simulation thread.";
    static constexpr const char* kThreadIdResourceRd = "ThreadIdResourceRd";
    static constexpr const char* kThreadIdResourceRdDescription =
        "Thread id (as in std::this_thread::get_id() of the thread which read this register. This "
        "should be identical to ThreadIdSimulation.";
    static constexpr const char* kStartServerVariable = "ORVI_START_SERVER";
    static constexpr const char* kAllowRemoteVariable = "ORVI_ALLOW_REMOTE_CONNECTION";
    static constexpr uint16_t kServerMinPort = 7100;
    static constexpr uint16_t kServerMaxPort = 7163;

    // None is owned; all must outlive this object.
    EngineOrviInstance(EngineOrviInstanceHost& host, EngineRequestHandOver& handOver,
                       vov_simcontrol_if* controller,
                       tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler);
    ~EngineOrviInstance();
    EngineOrviInstance(const EngineOrviInstance&) = delete;
    EngineOrviInstance& operator=(const EngineOrviInstance&) = delete;

    // The set-up of the engine's constructor: the hand-over becomes the global instance's
    // proxy, then the instance, its add-ons and registers; then the server, per the
    // environment. A failed registration throws.
    void setUp(orvi::r0master::OrviConnectionInterface* globalConnection);
    // Whether ORVI_START_SERVER (or, only when it does not exist, ORVI_ALLOW_REMOTE_CONNECTION)
    // asks for the server: a value that reads (strtoul, base 0) as a number other than 0.
    static bool serverRequestedByEnvironment();

    // The reset of every exported subsystem on a debugger's request (phases 13 to 15).
    void resetSubsystems();
    // Passes the current simulated time and the phase to the simulation add-on, when it exists.
    void emitSimPhase(int32_t phase);

    orvi::r0master::OrviInstance* instance() const { return m_orviInstance.get(); }
    orvi::r0master::OrviInstanceEvent* events() const { return m_orviEvents; }
    orvi::r0master::OrviInstanceSimulationTime* simulationTime() const {
        return m_orviSimulationTime.get();
    }
    orvi::r0master::OrviInstanceSimulation* simulation() const { return m_orviSimulation.get(); }
    uint64_t threadIdSimulationRscId() const { return m_threadIdSimulationRscId; }
    uint64_t threadIdResourceRdRscId() const { return m_threadIdResourceRdRscId; }

  private:
    orvi::r0master::OrviErrorCode simTimeRun();
    orvi::r0master::OrviErrorCode simTimeStop();
    orvi::r0master::OrviErrorCode simTimeGet(uint64_t& ticks, uint64_t& ticksPerSecond,
                                             bool& running);
    orvi::r0master::OrviErrorCode getParameterInfo(
        std::vector<orvi::r0master::ResourceInfo>& infos);
    orvi::r0master::OrviErrorCode setParameterValue(
        const orvi::r0master::InstantiationParameterValue& value);
    orvi::r0master::OrviErrorCode reset(uint64_t options);
    orvi::r0master::OrviErrorCode requestShutdown();
    orvi::r0master::OrviErrorCode readResource(const orvi::r0master::ResourceInfo& info,
                                               orvi::r0master::ResourceReadResult& result);
    orvi::r0master::OrviErrorCode writeResource(const orvi::r0master::ResourceInfo& info,
                                                const orvi::r0master::ResourceWriteValue& value);

    EngineOrviInstanceHost& m_host;
    EngineRequestHandOver& m_handOver;
    vov_simcontrol_if* m_simController;
    tq::v1_scheduler::SchedulerInterfaceForComponents* m_scheduler;
    orvi::r0master::OrviConnectionInterface* m_globalConnection = nullptr;

    // The add-ons are declared after the instance, so they are destroyed before it.
    std::unique_ptr<orvi::r0master::OrviInstance> m_orviInstance;
    orvi::r0master::OrviInstanceEvent* m_orviEvents = nullptr;
    std::unique_ptr<orvi::r0master::OrviInstanceSimulationTime> m_orviSimulationTime;
    std::unique_ptr<orvi::r0master::OrviInstanceSimulation> m_orviSimulation;
    uint64_t m_threadIdSimulationRscId = orvi::r0master::ResourceInfo::kNone;
    uint64_t m_threadIdResourceRdRscId = orvi::r0master::ResourceInfo::kNone;
};

}  // namespace vov
