// What a debugger selects to reach the simulation's debug targets: the broker that lists the
// simulations of the process (here always exactly one), the simulation with its targets, and
// the callback objects through which the simulation tells an attached debugger about messages,
// a shutdown and the end of the process.
#pragma once

#include <cstdint>

#include "host/InterfaceRegistry.h"
#include "host/SKIVTypes.h"

namespace ksnapi {

// Told of errors the simulation meets on behalf of a debugger. The three values belong to the
// simulation that reports them; a remote server passes them on unchanged.
class SKIVErrorCallback : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVErrorCallback2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }
    virtual void Error(uint32_t first, uint32_t second, uint32_t third, const char* message) = 0;
};

// The notices an attached debugger receives from its simulation.
class SKIVSimulationCallback : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVSimulationCallback2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }
    virtual void simMessage(const char* message) = 0;
    // The simulation wants to end; it does so once the debugger releases it.
    virtual void simShutdown() = 0;
    // The simulation ends now.
    virtual void simKilled() = 0;
};

// One simulation of the broker's list. Texts are copied bounded (1023 characters and a zero).
struct SKIVSimulationInfo_t {
    uint32_t id;
    char name[kSKIVTextSize];
    char description[kSKIVTextSize];

    SKIVSimulationInfo_t(uint32_t id = 0, const char* name = nullptr,
                         const char* description = nullptr);
};

class SKIVSimulationFactory;

class SKIVSimulation : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVSimulation2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }
    // Drops one selection; with shutdown (or the last one of a run asked to shut down) the
    // simulation stops.
    virtual void Release(bool shutdown) = 0;
    virtual void AddCallbackObject(SKIVSimulationCallback* callbackObj) = 0;
    virtual void RemoveCallbackObject(SKIVSimulationCallback* callbackObj) = 0;
    virtual SKIVReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                        SKIVTargetInfo_t* targetInfosOut,
                                        uint32_t* actualNumberOfTargetInfos) = 0;
    // The target's debug interface, or null.
    virtual CAInterface* GetTarget(uint32_t id) = 0;
};

class SKIVBroker : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVBroker2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }
    // Forgets every debugger's callback objects and selections; never stops the run.
    virtual void Release() = 0;
    virtual SKIVReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredNumber,
                                                uint32_t* actualNumber,
                                                SKIVSimulationFactory** factoriesOut) = 0;
    virtual SKIVReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumber,
                                            SKIVSimulationInfo_t* simulationInfosOut,
                                            uint32_t* actualNumber) = 0;
    // The simulation of that id (only 0 exists), or null. The error callback and the enable
    // bytes (message, shutdown, kill; may be null) are accepted and not used.
    virtual SKIVSimulation* SelectSimulation(uint32_t simulationId,
                                             SKIVErrorCallback* errorCallbackObj,
                                             SKIVSimulationCallback* simulationCallbackObj,
                                             const uint8_t* callbackEnables = nullptr) = 0;
};

// Makes a new simulation from parameter values; the broker lists the factories it offers
// (this engine offers none).
class SKIVSimulationFactory : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVSimulationFactory2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual SKIVReturn_t GetParameterInfos(uint32_t startIndex, uint32_t desiredNumber,
                                           SKIVParameterInfo_t* parametersOut,
                                           uint32_t* actualNumber) = 0;
    // parameters ends with the first entry whose parameterID is 0xFFFFFFFF. Null on failure.
    virtual SKIVSimulation* Instantiate(const SKIVParameterValue_t* parameters,
                                        SKIVErrorCallback* errorCallbackObj,
                                        SKIVSimulationCallback* simulationCallbackObj,
                                        const uint8_t* callbackEnables) = 0;
};

}  // namespace ksnapi
