// Test benches of the remote server's assembly: targets that keep every callback registration,
// a simulation with a broker as the engine offers them (component "skivSimulation" in a
// component registry), host-side doubles for the registry, and a temporary port-map directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/skiv/SKIVAllUnsupported.h"
#include "framework/skiv/SKIVCallbackRegistrations.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "remote/skiv/PortmapDatabase.h"
#include "remote/skiv/SKVRegistry.h"
#include "runtime/engine/SKIVSimulation.h"

namespace skivremote {

// A target that accepts every registration (a callback object with no kind enabled gets
// `quietStatus`) and tells tracking callback objects of it.
class RemoteTarget : public ksnapi::SKIVAllUnsupported,
                     public tq::SKIVCallbackRegistrations::Holder {
  public:
    explicit RemoteTarget(std::string instance = "", std::string type = "Core")
        : instanceName(std::move(instance)), typeName(std::move(type)) {}
    ~RemoteTarget() override;
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override;
    ksnapi::SKIVReturn_t SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj* callback,
                                              const char* enable) override;
    ksnapi::SKIVReturn_t SKIVXfaceRemoveCallback(ksnapi::SKIVCallbackObj* callback) override;
    ksnapi::SKIVReturn_t SKIVExecGetMode(uint32_t* mode) override;
    void dropRegistration(void* callback) override;

    // Registrations in order; `quiet` marks those with no callback kind enabled.
    struct Registration {
        ksnapi::SKIVCallbackObj* callback;
        bool quiet;
    };
    std::vector<Registration> registrations;
    ksnapi::SKIVReturn_t quietStatus = 0;
    bool answersSkiv = true;
    std::string instanceName, typeName;
};

// The engine's "skivSimulation" component: the simulation and the broker interfaces.
class RemoteSimulation : public ksnapi::SKIVSimulation, public ksnapi::SKIVBroker {
  public:
    RemoteSimulation();
    ~RemoteSimulation() override;
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    // SKIVSimulation
    void Release(bool) override {}
    void AddCallbackObject(ksnapi::SKIVSimulationCallback*) override {}
    void RemoveCallbackObject(ksnapi::SKIVSimulationCallback*) override {}
    ksnapi::SKIVReturn_t GetTargetInfos(uint32_t start, uint32_t desired,
                                        ksnapi::SKIVTargetInfo_t* out, uint32_t* actual) override;
    ksnapi::CAInterface* GetTarget(uint32_t id) override;
    // SKIVBroker
    void Release() override {}
    ksnapi::SKIVReturn_t GetSimulationFactories(uint32_t start, uint32_t desired, uint32_t* actual,
                                                ksnapi::SKIVSimulationFactory** out) override;
    ksnapi::SKIVReturn_t GetSimulationInfos(uint32_t start, uint32_t desired,
                                            ksnapi::SKIVSimulationInfo_t* out,
                                            uint32_t* actual) override;
    ksnapi::SKIVSimulation* SelectSimulation(uint32_t, ksnapi::SKIVErrorCallback*,
                                             ksnapi::SKIVSimulationCallback*,
                                             const uint8_t*) override {
        return this;
    }

    ksnapi::CAInterface* component() { return static_cast<ksnapi::SKIVSimulation*>(this); }
    // Makes `count` targets named "t<index>" (index in decimal, zero-padded to 3 digits).
    void addTargets(size_t count);

    std::vector<std::unique_ptr<RemoteTarget>> targets;
    std::vector<uint32_t> fetches;  // start index of every GetTargetInfos
    ksnapi::SKIVReturn_t infoStatus = 0;
    bool offersSimulation = true, offersBroker = true;
    size_t factoryCount = 0;
    std::vector<std::pair<uint32_t, uint32_t>> factoryFetches;  // (start, desired)
    ksnapi::SKIVReturn_t factoryStatus = 0;

  private:
    class Factory;
    std::vector<std::unique_ptr<Factory>> m_factories;
};

// What RegisterSimulation is handed: a registry that answers "tq.ComponentRegistry".
class SimulationRegistry : public ksnapi::CAInterface {
  public:
    explicit SimulationRegistry(RemoteSimulation* simulation, bool offersComponents = true);
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override;
    tq::SimpleComponentRegistry components{nullptr};
    bool offersComponents;
};

// The registry's host-side doubles.
class RecordingHost : public ksnapi::SKIVHostInterface {
  public:
    void simulationSelected() override {}
    void shutdownRequested(bool flag) override { shutdowns.push_back(flag); }
    void handleCall(ksnapi::RequestPacket request, ksnapi::ICallReceiver* receiver) override;
    void getTargetInfo(const PortmapInstance& instance, ksnapi::SKIVTargetInfo_t* info) override;
    std::vector<bool> shutdowns;
    int calls = 0;
    std::string description = "a test target";
};

class RecordingWrapper : public ksnapi::SKIVWrapperHostInterface {
  public:
    explicit RecordingWrapper(ksnapi::SKIV* target) : target(target) {}
    void setServer(ksnapi::SKIVServer* s) override { server = s; }
    ksnapi::SKIV* getTarget() override { return target; }
    ksnapi::SKIVReturn_t addRef(uint16_t*) override { return 0; }
    ksnapi::SKIVReturn_t release(uint16_t) override { return 0; }
    void afterRelease() override {}
    void setProtocolVersion(uint32_t) override {}
    ksnapi::SKIVReturn_t setApplication(const char*) override { return 0; }
    void output(const char* text) override { outputs.emplace_back(text); }
    void readConsoleInput(uint32_t, uint32_t, uint32_t* actual, char*) override { *actual = 0; }
    ksnapi::SKIV* target;
    ksnapi::SKIVServer* server = nullptr;
    std::vector<std::string> outputs;
};

// A temporary directory that HOVRAPATH names while the object lives.
class PortmapDirectory {
  public:
    PortmapDirectory();
    ~PortmapDirectory();
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string read(const std::string& name) const;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// Sets an environment variable (null: unsets it) for the object's life.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

  private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};

// A free loopback port range of `count` ports that nothing listens on right now (best effort).
int freePortRange(int count);

}  // namespace skivremote
