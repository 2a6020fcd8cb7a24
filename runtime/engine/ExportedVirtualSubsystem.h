// The SystemC-side representative of a platform: keeps the top component's factory and the
// platform's parameter tables, creates the top component when the engine connects, drives it
// through its "$control" port, keeps the debug map of the platform's instances and loads
// applications and data into them.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/component/ComponentWithPorts.h"
#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "framework/tq/param/Params.h"
#include "host/SKIVRecords.h"

namespace ksnapi {
class CAInterface;
class SKIV;
}  // namespace ksnapi

namespace vov {

class SimulationEngine;

class ExportedVirtualSubsystem : public tq::ComponentWithPorts {
  public:
    // Hierarchical instance name to debug interface; the interfaces are not owned.
    using DebugMap = tq::SKIVMap;
    struct PendingApplication {
        std::string instance;
        std::string file;
    };
    struct PendingData {
        std::string instance;
        std::string file;
        std::string memorySpace;
    };

    // Size of the blocks in which data files are written into target memory.
    static constexpr uint32_t kDataBlockSize = 512;

    // Keeps (and later releases) the factory; registers with the engine. Nothing is created
    // until instantiate().
    ExportedVirtualSubsystem(const std::string& name, tq::ComponentFactory* factory);
    ~ExportedVirtualSubsystem() override;
    ExportedVirtualSubsystem(const ExportedVirtualSubsystem&) = delete;
    ExportedVirtualSubsystem& operator=(const ExportedVirtualSubsystem&) = delete;

    // --- Target descriptions of the factory. ---
    unsigned getTargetCount();
    const tq::TargetInfoEntry* getTargetInfo(unsigned index);
    const tq::TargetInfoEntry* getTargetInfo(const std::string& instanceName);

    // --- Handlers of the top component's calls towards its parent. ---
    std::string controlPortCallSimEngine(const std::string& query);
    void controlPortIdle();
    void controlPortMessage(const std::string& text, int level);
    void controlPortQuit();

    // --- Life cycle, driven by the engine. ---
    void instantiate();
    void configure();
    void init();
    void interconnect();
    void populateSkivMap();
    void reset();
    void loadPendingApplicationsAndData();
    // A run restored from a checkpoint starts from the checkpoint's state: the queued
    // applications and data files are dropped, each with a warning naming the checkpoint.
    void refusePendingApplicationsAndData(const std::string& checkpoint);
    void interrupt();
    void idle();
    void disconnect();
    void terminate();

    // --- Applications and data. Queued until the first reset, performed at once after it. ---
    void loadApplication(const std::string& instance, const std::string& file);
    void loadData(const std::string& instance, const std::string& file,
                  const std::string& memorySpace);
    // Instance paths (below the top component) that the pattern names, in the order found.
    std::list<std::string> getMatchingTargets(const std::string& pattern);

    // --- Parameters, by full name (instance path below the top component, ".", name). ---
    void initParameters();
    bool getParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getParameters();
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterInfos();
    bool setParameter(const std::string& name, const std::string& value);
    bool getRunTimeParam(const std::string& name, std::string& value);
    bool setRunTimeParam(const std::string& name, const std::string& value);
    // The debug interface of the instance owning the parameter, or null.
    ksnapi::SKIV* getSkivInterfaceForParameter(const std::string& name);

    // --- State, for the engine and for tests. ---
    const DebugMap& getDebugMap() const { return m_debugMap; }
    tq::ComponentBase* getTopComponent() const { return m_topComponent; }
    tq::ComponentFactory* getFactory() const { return m_factory; }
    tq::TQControlProtocol& getControlPort() { return m_controlPort; }
    const tq::Params& getParameterMap() const { return m_parameters; }
    const std::list<PendingApplication>& getPendingApplications() const {
        return m_pendingApplications;
    }
    const std::list<PendingData>& getPendingData() const { return m_pendingData; }
    bool isResetDone() const { return m_resetDone; }
    bool isTerminated() const { return m_terminated; }
    // Applications requested after the first reset (the queued ones included) that were not
    // loaded: each has had its warning.
    unsigned applicationsNotLoaded() const { return m_applicationsNotLoaded; }

  private:
    // "name.instance": the debug-map key of an instance path below the top component.
    std::string keyOf(const std::string& instance) const;
    // The instance's "ksnapi.SKIV2", or null when it is not in the debug map or has none.
    ksnapi::SKIV* skivOf(const std::string& instance) const;
    // "name.parameter": how warnings name a parameter.
    std::string fullPathOf(const std::string& parameter) const;
    bool isRunTimeParameter(const std::string& name) const;
    bool engineStopping() const;
    void idleNotification();
    // One application request after the reset; false when it was refused (with its warning).
    bool performApplicationLoad(const std::string& instance, const std::string& file);

    tq::Params m_parameters;
    std::unordered_map<std::string, ksnapi::SKIVParameterValue_t> m_runTimeValues;
    // The factory's records (it lives as long as the subsystem), by full name.
    std::unordered_map<std::string, const ksnapi::SKIVParameterInfo_t*> m_parameterInfos;
    SimulationEngine* m_engine;
    tq::ComponentFactory* m_factory;
    tq::ComponentBase* m_topComponent;
    tq::TQControlProtocol m_controlPort;
    DebugMap m_debugMap;
    std::list<PendingApplication> m_pendingApplications;
    std::list<PendingData> m_pendingData;
    bool m_resetDone;
    bool m_terminated;
    unsigned m_applicationsNotLoaded = 0;
};

}  // namespace vov
