// The target registry: the one process-wide object through which the remote SKIV server is
// assembled and taken down. The server plug-in hands it the host interface, the targets and the
// simulation's broker; startServer builds the broker, marshaller, call sender and receivers,
// the connection callback, one SKIVServer per target and one for the broker, names their
// channels and starts listening; stopServer takes it all down again.
//
// Threads: every operation runs on the simulation thread. The receiver thread reads the broker,
// the host interface and the listening port while serving; all three are set before
// acceptConnections and not changed until stopServer has stopped that thread, so no lock is
// taken. Channel names are all registered in startServer, before the listener exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "remote/skiv/SKIVChannel.h"
#include "remote/skiv/SKIVServer.h"

class SKIVWireMarshaller;
class PortmapDatabase;

namespace ksnapi {

class ConnServer;
class SKIVConnServer;
class SKIVCallSender;
class SKIVCallReceiver;
class SKIVConnectionCB;

// Puts the host interface between the channel layer and the call receiver.
class SKIVFrontEndCallReceiver : public IRequestServer {
  public:
    explicit SKIVFrontEndCallReceiver(ICallReceiver* receiver) : m_receiver(receiver) {}
    void handleRequest(const RequestPacket& packet) override;
    void channelClosed(IChannel* channel) override;

  private:
    ICallReceiver* m_receiver;
};

class SKVRegistry {
  public:
    virtual ~SKVRegistry() = default;
    virtual void setBroker(SKIVBroker* broker) = 0;
    virtual SKIVBroker* getBroker() = 0;
    virtual void addTarget(const std::string& instanceName, SKIVWrapperHostInterface* wrapper,
                           const std::string& typeName) = 0;
    virtual void removeTarget(const std::string& instanceName) = 0;
    virtual SKIV* getTarget(const std::string& instanceName) = 0;
    virtual std::string getTargetType(const std::string& instanceName) = 0;
    virtual void createServersForTargets() = 0;
    virtual int startServer(const char* listenAddress, int firstPort, int lastPort) = 0;
    virtual void stopServer() = 0;
    virtual void acceptConnections() = 0;
    virtual void wait() = 0;
    virtual void shutdown() = 0;
    virtual void notifyKillInterface(SKIVServer* except) = 0;
    virtual void notifySimulationShutdown() = 0;
    virtual void detachTargets() = 0;
    virtual void setHostInterface(SKIVHostInterface* host) = 0;
    virtual SKIVHostInterface* getHostInterface() = 0;
    virtual const std::vector<SKIVWrapperHostInterface*>& getWrappers() = 0;
    virtual void output(const char* text, SKIVServer* server) = 0;
};

class DefaultSKVRegistry : public SKVRegistry {
  public:
    static constexpr const char* kDebugVariable = "SKVSERVER_DEBUG";
    static constexpr const char* kVersionLine = "SKIVServer: TCP-only-version p0\n";
    static constexpr const char* kPortLine = "SKIV server started listening to port %d\n";
    static constexpr const char* kWrapperNotFound = "SKIVServer: wrapper not found\n";
    static constexpr const char* kBrokerChannel = "_BROKER_CHANNEL_";
    static constexpr const char* kPortmapFileName = "target.xml";
    static constexpr const char* kRecordedPort = "6666";
    static constexpr int kDefaultTimeoutMs = 5000;

    // The process's registry, made on first use; destroyInstance deletes it.
    static DefaultSKVRegistry* instance();
    static void destroyInstance();
    // The registry if one exists (never makes one): for the receiver thread.
    static DefaultSKVRegistry* existing();
    // The port the server listens on since the last successful startServer (0 before).
    static int listeningPort();
    // SKVSERVER_DEBUG read as C does (0x.. hexadecimal, 0.. octal); 0 when unset.
    static int debugLevelFor(const char* value);

    DefaultSKVRegistry();
    // Runs stopServer when server objects are left (a failed start), else frees the tables.
    ~DefaultSKVRegistry() override;
    DefaultSKVRegistry(const DefaultSKVRegistry&) = delete;
    DefaultSKVRegistry& operator=(const DefaultSKVRegistry&) = delete;

    void setBroker(SKIVBroker* broker) override { m_broker = broker; }
    SKIVBroker* getBroker() override { return m_broker; }
    void addTarget(const std::string& instanceName, SKIVWrapperHostInterface* wrapper,
                   const std::string& typeName) override;
    void removeTarget(const std::string& instanceName) override;
    SKIV* getTarget(const std::string& instanceName) override;
    std::string getTargetType(const std::string& instanceName) override;
    void createServersForTargets() override;
    int startServer(const char* listenAddress, int firstPort, int lastPort) override;
    void stopServer() override;
    void acceptConnections() override;
    void wait() override { m_semaphore.wait(); }
    void shutdown() override;
    void notifyKillInterface(SKIVServer* except) override;
    void notifySimulationShutdown() override;
    void detachTargets() override;
    void setHostInterface(SKIVHostInterface* host) override;
    SKIVHostInterface* getHostInterface() override { return m_hostInterface; }
    const std::vector<SKIVWrapperHostInterface*>& getWrappers() override { return m_wrappers; }
    void output(const char* text, SKIVServer* server) override;

    int debugLevel() const { return m_debugLevel; }
    int callbackTimeoutMs() const { return m_timeoutMs; }
    const std::vector<std::unique_ptr<SKIVServer>>& servers() const { return m_servers; }
    SKIVServer* brokerServer() const { return m_brokerServer.get(); }
    // The broker's record of this run (null before startServer).
    const PortmapDatabase* portmap() const;
    ConnServer* connServer() const { return m_connServer; }

  private:
    SKIVBroker* m_broker = nullptr;
    std::unique_ptr<SKIVServer> m_brokerServer;
    std::map<std::string, SKIVWrapperHostInterface*> m_targets;
    std::map<std::string, std::string> m_types;
    std::vector<SKIVWrapperHostInterface*> m_wrappers;
    std::vector<std::unique_ptr<SKIVServer>> m_servers;
    std::string m_portmapFileName = kPortmapFileName;
    SKIVHostInterface* m_hostInterface = nullptr;
    std::unique_ptr<SKIVWireMarshaller> m_marshaller;
    std::unique_ptr<SKIVCallSender> m_callSender;
    std::unique_ptr<SKIVCallReceiver> m_callReceiver;
    std::unique_ptr<SKIVFrontEndCallReceiver> m_frontEnd;
    std::unique_ptr<SKIVConnectionCB> m_connectionCB;
    ConnServer* m_connServer = nullptr;
    SKIVSemaphore m_semaphore;
    const int m_debugLevel;
    int m_timeoutMs = kDefaultTimeoutMs;
};

}  // namespace ksnapi
