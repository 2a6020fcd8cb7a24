// What the export layer needs from the simulation engine: the scheduler and controller it
// holds, and the requests the command line and the vov_ configuration functions hand to it.
// The engine is created through the factory its library registers; until then no engine
// exists and vov_simulation_engine_present() says so.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/SKIVRecords.h"

namespace ksnapi {
class CAInterface;
class CAInterfaceRegistry;
}  // namespace ksnapi
namespace tq {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
}  // namespace tq
namespace sc_core {
class sc_module;
}

namespace vov {

class vov_simcontrol_if;

class SimulationEngineAccess {
  public:
    // May be null: the controller gave no scheduler.
    virtual tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() = 0;
    virtual vov_simcontrol_if* engineController() = 0;
    virtual ~SimulationEngineAccess() = default;

    // The rest runs on the simulation thread unless marked otherwise. Defaults do nothing,
    // so that stand-ins which only serve the controller stay small.

    // The engine's component name (the name given to create).
    virtual std::string name() { return {}; }
    // Whether an exported subsystem is registered.
    virtual bool hasSubsystems() { return false; }
    virtual void setSingleSubsystem() {}
    virtual void registerTarget(const ksnapi::SKIVTargetInfo_t& /*info*/, uint32_t /*id*/) {}
    virtual void unregisterTarget(const std::string& /*instance*/) {}
    virtual ksnapi::CAInterfaceRegistry* interfaceRegistry() { return nullptr; }
    virtual ksnapi::CAInterface* orviInterface() { return nullptr; }

    virtual void loadApplication(const std::string& /*instance*/, const std::string& /*file*/) {}
    virtual void loadApplicationAll(const std::string& /*file*/) {}
    virtual void loadData(const std::string& /*instance*/, const std::string& /*file*/,
                          const std::string& /*address*/) {}
    virtual void loadDataAll(const std::string& /*file*/, const std::string& /*address*/) {}
    // False after an error (reported): the program ends before the run.
    virtual bool loadParameterFile(const std::string& /*file*/) { return true; }
    virtual void loadPlugin(const std::string& /*specification*/) {}
    virtual bool setParameter(const std::string& /*name*/, const std::string& /*value*/) {
        return false;
    }
    virtual bool getParameter(const std::string& /*name*/, std::string& /*value*/) { return false; }
    virtual std::vector<ksnapi::SKIVParameterInfo_t> getParameterList() { return {}; }
    virtual std::map<std::string, std::string> getParameterValues() { return {}; }

    virtual void addBreakpoint(const std::string& /*instance*/, uint64_t /*address*/,
                               bool /*threadGiven*/, int /*thread*/) {}
    virtual void addDump(const std::string& /*instance*/, const std::string& /*file*/,
                         const std::string& /*memorySpace*/, uint64_t /*address*/,
                         uint64_t /*size*/) {}
    virtual void setStartAddress(const std::string& /*instance*/, uint64_t /*address*/) {}
    virtual void addSimulationThread(uint32_t /*threadId*/) {}

    // Listings produced at the init step; an empty file name means standard output.
    virtual void setListInstancesFile(const std::string& /*file*/) {}
    virtual void setListRegistersFile(const std::string& /*file*/) {}
    virtual void setCheckRegistersFile(const std::string& /*file*/) {}
    virtual void setListMemoryFile(const std::string& /*file*/) {}
    virtual void setRestoreDirectory(const std::string& /*directory*/) {}
    virtual void setSaveDirectory(const std::string& /*directory*/) {}

    virtual bool enableDebug(bool /*skivServer*/, bool /*runSimulation*/, bool /*debugOnly*/) {
        return false;
    }
    virtual void enableLogging(bool /*on*/) {}
    virtual void enableOrviLog(unsigned /*level*/) {}
    virtual void printPortNumber(bool /*on*/) {}
    virtual void startOrviServer(unsigned /*firstPort*/, unsigned /*lastPort*/) {}
    virtual void stopOrviServer() {}

    // Run limits: seconds (-1 none), cycles (0 none).
    virtual void setCpuTimeLimit(double /*seconds*/) {}
    virtual void setWallClockLimit(double /*seconds*/) {}
    virtual void setCycleLimit(uint64_t /*cycles*/) {}
    virtual void setShutdownOnRelease(bool /*on*/) {}
    virtual void setStatisticsRequest(bool /*on*/) {}
    virtual bool initialised() { return false; }

    virtual void doAnalytics() {}
    // Ends the run once: every exported subsystem, then the controller.
    virtual void stop() {}
    // Any host thread: has stop() run on the simulation thread, whether the simulation runs
    // or is held stopped for a debugger.
    virtual void postStop() {}
};

// How an engine library makes its engine and the platform's SystemC wrapper.
struct SimulationEngineFactory {
    SimulationEngineAccess* (*create)(const char* name, vov_simcontrol_if* controller);
    void (*destroy)(SimulationEngineAccess* engine);
    // The wrapper of the platform, registered with the engine by its construction; may be null.
    sc_core::sc_module* (*createPlatformWrapper)(const char* moduleName);
};

void vov_set_simulation_engine_factory(const SimulationEngineFactory* factory);
const SimulationEngineFactory* vov_get_simulation_engine_factory();

// Creates the engine once through the factory (later calls and a missing factory do nothing).
void vov_create_simulation_engine(const char* name, vov_simcontrol_if* controller);
// Destroys the engine made by the factory, when one exists.
void vov_destroy_simulation_engine();

void vov_set_simulation_engine_access(SimulationEngineAccess* engine);
bool vov_simulation_engine_present();
// The engine; without one, writes "Fatal: " and the not-initialised message to standard
// error and ends the process with status 1.
SimulationEngineAccess& vov_simulation_engine_access();

// Printed after "Fatal: " when vov_initialize ran but the program has no engine to create.
extern const char* const kNoEngineInProgram;

}  // namespace vov

// The engine's scheduler interface (may be null).
tq::v1_scheduler::SchedulerInterfaceForComponents* vov_get_scheduler();
