// The built-in plug-in that serves every debug target of the simulation over the remote SKIV
// protocol. Handed the simulation at the end of elaboration it registers each target with the
// target registry (with a do-nothing callback object and a wrapper host interface, optionally
// behind the call logger) and starts the server; released at the end of the simulation it
// tells the clients and stops the server.
//
// Listening: "localhost", ports 7000 to 7063, unless enable_remote_skiv is set; then the
// configured address and port range, with a warning on standard error when that address is
// not a loopback one.
//
// Threads: RegisterSimulation and Release run on the simulation thread; the host interface is
// filled before the server starts and only read afterwards (receiver thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/skiv/SKIVCallbackRegistrations.h"
#include "framework/tq/plugin/PluginInterfaces.h"
#include "host/SKIV.h"
#include "host/SKIVRecords.h"

namespace SKIVIPCRemoteConnection {

struct Texts {
    static constexpr const char* kNoComponentRegistry = "cannot get ComponentRegistry interface";
    static constexpr const char* kNoSimulationComponent = "cannot get skivSimulation component";
    static constexpr const char* kNoSimulation = "cannot get SKIVSimulation interface";
    static constexpr const char* kGetTargetInfos = "error: cannot GetTargetInfos";
    static constexpr const char* kNoTargetInterface =
        "error: failed to get SKIV interface for target ";
    static constexpr const char* kCallbackRefused =
        "error: failed to set SKIV callback for target ";
    static constexpr const char* kNoBrokerComponent = "cannot get skivBroker component";
    static constexpr const char* kNoBroker = "cannot get SKIVBroker interface";
    static constexpr const char* kBindPort = "failed to bind to specified port (";
    static constexpr const char* kBindRange = "failed to bind to any port in range";
    static constexpr const char* kRemoteAllowed =
        "SKIVServer: remote connections are allowed: anyone who can reach port %d controls the "
        "simulation\n";
    static constexpr const char* kSkivLogVariable = "TQ_ENABLE_SKIV_LOG";
    static constexpr const char* kSkivLogPrefix = "SKIVlog-";
    static constexpr const char* kSimulationComponent = "skivSimulation";
    static constexpr const char* kDefaultAddress = "localhost";
    static constexpr int kDefaultFirstPort = 7000;
    static constexpr int kDefaultLastPort = 7063;
    static constexpr uint32_t kBatch = 100;
};

class HostInterface : public ksnapi::SKIVHostInterface {
  public:
    void simulationSelected() override {}
    // A client's shutdown request leaves the simulation running.
    void shutdownRequested(bool) override {}
    void handleCall(ksnapi::RequestPacket request, ksnapi::ICallReceiver* receiver) override;
    void getTargetInfo(const ::PortmapInstance& instance, ksnapi::SKIVTargetInfo_t* info) override;

    void store(const ksnapi::SKIVTargetInfo_t& info);
    size_t size() const { return m_infos.size(); }

  private:
    std::map<std::string, ksnapi::SKIVTargetInfo_t> m_infos;
};

class SKIVWrapperHostInterface : public ksnapi::SKIVWrapperHostInterface {
  public:
    explicit SKIVWrapperHostInterface(ksnapi::SKIV* target) : m_target(target) {}
    void setServer(ksnapi::SKIVServer*) override {}
    ksnapi::SKIV* getTarget() override { return m_target; }
    ksnapi::SKIVReturn_t addRef(uint16_t*) override { return 0; }
    ksnapi::SKIVReturn_t release(uint16_t) override { return 0; }
    void afterRelease() override {}
    void setProtocolVersion(uint32_t) override {}
    ksnapi::SKIVReturn_t setApplication(const char*) override { return 0; }
    void output(const char*) override {}
    // One line of standard input; a count below 2 stores nothing.
    void readConsoleInput(uint32_t flag, uint32_t count, uint32_t* actualCount,
                          char* buffer) override;

    // The line-reading rule over any stream.
    static void readLine(std::FILE* input, uint32_t flag, uint32_t count, uint32_t* actualCount,
                         char* buffer);

  private:
    ksnapi::SKIV* m_target;
};

// Registered on each target with no callback kind enabled. Deleting it withdraws its
// registrations, so no target calls a freed object.
class SKIVCallback : public ksnapi::SKIVCallbackObj, public tq::SKIVCallbackRegistrations {
  public:
    ~SKIVCallback() override { withdrawAll(); }
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*) override;
    void appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*) override;
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}
};

class Plugin : public PXT::v0::PluginInstance {
  public:
    Plugin(const char* instanceName, uint32_t count, const ksnapi::SKIVParameterValue_t* values);
    ~Plugin() override;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t RegisterSimulation(ksnapi::CAInterface* simulation) override;
    void Release() override;
    const char* GetName() override { return m_name.c_str(); }

    bool remoteEnabled() const { return m_remoteEnabled; }
    const std::string& listenAddress() const { return m_listenAddress; }
    uint32_t port() const { return m_port; }
    uint32_t range() const { return m_range; }
    int serverPort() const { return m_serverPort; }
    size_t targetCount() const { return m_wrappers.size(); }
    size_t loggerCount() const { return m_loggers.size(); }

  private:
    uint32_t fail(const std::string& text);

    // Call loggers standing in for their targets; they go after the objects that use them.
    std::vector<std::unique_ptr<ksnapi::SKIV>> m_loggers;
    std::unique_ptr<HostInterface> m_host;
    std::vector<std::unique_ptr<SKIVCallback>> m_callbacks;
    std::vector<std::unique_ptr<SKIVWrapperHostInterface>> m_wrappers;
    std::string m_name;
    bool m_remoteEnabled = false;
    std::string m_listenAddress = "127.0.0.1";
    uint32_t m_port = 31627;
    uint32_t m_range = 0;
    int m_serverPort = -1;
};

// Gives the built-in factory its instance maker (the program mains call it once).
void installServer();

// Whether the address resolves to 127.0.0.0/8: listening anywhere else draws the warning.
bool isLoopbackAddress(const std::string& address);

}  // namespace SKIVIPCRemoteConnection
