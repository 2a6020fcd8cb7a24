#include "remote/skiv/SKVRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/skiv/ConnServer.h"
#include "remote/skiv/PortmapDatabase.h"
#include "remote/skiv/SKIVCallReceiver.h"
#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVConnServer.h"
#include "remote/skiv/SKIVWireMarshaller.h"
#include "remote/skiv/ServerLines.h"

namespace ksnapi {

namespace {

std::atomic<DefaultSKVRegistry*> g_registry{nullptr};
std::atomic<int> g_listeningPort{0};

// The broker and its record live until the process ends (or the next startServer, which
// comes only after stopServer has stopped every reader).
std::unique_ptr<PortmapDatabase>& processRecord() {
    static std::unique_ptr<PortmapDatabase> record;
    return record;
}

std::unique_ptr<SKIVConnServer>& processBroker() {
    static std::unique_ptr<SKIVConnServer> broker;
    return broker;
}

}  // namespace

// ---- SKIVFrontEndCallReceiver ----

void SKIVFrontEndCallReceiver::handleRequest(const RequestPacket& packet) {
    DefaultSKVRegistry* registry = DefaultSKVRegistry::existing();
    SKIVHostInterface* host = registry ? registry->getHostInterface() : nullptr;
    if (host)
        host->handleCall(packet, m_receiver);
    else if (m_receiver)
        m_receiver->handleRequest(packet);
}

void SKIVFrontEndCallReceiver::channelClosed(IChannel* channel) {
    if (m_receiver) m_receiver->channelClosed(channel);
}

// ---- DefaultSKVRegistry ----

DefaultSKVRegistry* DefaultSKVRegistry::instance() {
    DefaultSKVRegistry* registry = g_registry.load();
    if (!registry) {
        registry = new DefaultSKVRegistry();
        g_registry = registry;
    }
    return registry;
}

void DefaultSKVRegistry::destroyInstance() {
    DefaultSKVRegistry* registry = g_registry.exchange(nullptr);
    delete registry;
}

DefaultSKVRegistry* DefaultSKVRegistry::existing() { return g_registry.load(); }

int DefaultSKVRegistry::listeningPort() { return g_listeningPort.load(); }

int DefaultSKVRegistry::debugLevelFor(const char* value) {
    return value ? int(std::strtol(value, nullptr, 0)) : 0;
}

DefaultSKVRegistry::DefaultSKVRegistry()
    : m_debugLevel(debugLevelFor(std::getenv(kDebugVariable))) {
    if (m_debugLevel) {
        std::printf("%s", kVersionLine);
        std::fflush(stdout);
    }
}

DefaultSKVRegistry::~DefaultSKVRegistry() {
    // A start that failed (or a registry dropped without stopServer) leaves servers registered
    // on their targets and names in the process's channel server: take them down, so that
    // neither a target nor a later server reaches a freed object.
    if (m_connServer || m_brokerServer || !m_servers.empty()) stopServer();
    // The dispatch must not reach a host interface its owner is about to delete.
    if (SKIVServer::hostInterface() == m_hostInterface) SKIVServer::setHostInterface(nullptr);
}

const PortmapDatabase* DefaultSKVRegistry::portmap() const { return processRecord().get(); }

void DefaultSKVRegistry::addTarget(const std::string& instanceName,
                                   SKIVWrapperHostInterface* wrapper, const std::string& typeName) {
    m_targets[instanceName] = wrapper;
    m_types[instanceName] = typeName;
}

void DefaultSKVRegistry::removeTarget(const std::string& instanceName) {
    m_targets.erase(instanceName);
    m_types.erase(instanceName);
}

SKIV* DefaultSKVRegistry::getTarget(const std::string& instanceName) {
    auto found = m_targets.find(instanceName);
    return found != m_targets.end() && found->second ? found->second->getTarget() : nullptr;
}

std::string DefaultSKVRegistry::getTargetType(const std::string& instanceName) {
    auto found = m_types.find(instanceName);
    return found != m_types.end() ? found->second : std::string();
}

void DefaultSKVRegistry::setHostInterface(SKIVHostInterface* host) {
    m_hostInterface = host;
    SKIVServer::setHostInterface(host);
}

void DefaultSKVRegistry::createServersForTargets() {
    PortmapDatabase* record = processBroker() ? processRecord().get() : nullptr;
    for (const auto& [name, wrapper] : m_targets) {
        const std::string type = getTargetType(name);
        m_servers.push_back(std::make_unique<SKIVServer>(m_callReceiver.get(), m_callSender.get()));
        SKIVServer* server = m_servers.back().get();
        if (wrapper) wrapper->setServer(server);
        server->setTarget(wrapper ? wrapper->getTarget() : nullptr, wrapper);
        m_wrappers.push_back(wrapper);
        if (m_connServer) m_connServer->registerChannelName(name, server);
        if (record) record->addInstance(PortmapInstance{type, name, kRecordedPort});
    }
}

int DefaultSKVRegistry::startServer(const char* listenAddress, int firstPort, int lastPort) {
    // The new record and broker replace those of an earlier run only when no reader is left.
    SKIVConnServer::publish(nullptr);
    processBroker() = nullptr;
    processRecord() = std::make_unique<PortmapDatabase>(m_portmapFileName);
    processBroker() = std::make_unique<SKIVConnServer>(processRecord().get());
    SKIVConnServer::publish(processBroker().get());

    m_marshaller = std::make_unique<SKIVWireMarshaller>();
    m_marshaller->setVersion(SKIVWireVersion::k2_0);
    ConnServer::getEnvInt("SERVER", "SKIV_TIMEOUT", m_timeoutMs, kDefaultTimeoutMs);
    m_callSender = std::make_unique<SKIVCallSender>(m_timeoutMs, m_marshaller.get());
    m_callReceiver = std::make_unique<SKIVCallReceiver>();
    m_frontEnd = std::make_unique<SKIVFrontEndCallReceiver>(m_callReceiver.get());
    m_connectionCB = std::make_unique<SKIVConnectionCB>(m_marshaller.get(), m_callSender.get(),
                                                        m_frontEnd.get());
    m_connServer = ConnServer::getInstance();
    m_connServer->initialize(listenAddress, firstPort, lastPort, m_connectionCB.get());

    if (m_broker) {
        m_brokerServer = std::make_unique<SKIVServer>(m_callReceiver.get(), m_callSender.get());
        m_connServer->registerChannelName(kBrokerChannel, m_brokerServer.get());
        m_brokerServer->attachBroker(m_broker);
    }
    createServersForTargets();

    if (!m_connServer->start()) return -1;
    const int port = m_connServer->getPort();
    g_listeningPort = port;
    processRecord()->publish(uint32_t(port));

    std::string ignored;
    if (ConnServer::getEnvString("SERVER", "SKIV_PRINT_PORT", ignored) || m_debugLevel != 0) {
        printServerLines(kPortLine, port);
    }
    return port;
}

void DefaultSKVRegistry::stopServer() {
    if (m_connServer) m_connServer->stop();
    m_brokerServer.reset();
    for (auto& server : m_servers) {
        server->detachFromTarget();
        server.reset();
    }
    m_servers.clear();
    m_wrappers.clear();
    if (m_connServer) {
        ConnServer::deleteInstance();
        m_connServer = nullptr;
    }
    m_connectionCB.reset();
    m_frontEnd.reset();
    m_callReceiver.reset();
    m_callSender.reset();
    m_marshaller.reset();
    if (processRecord()) processRecord()->withdraw();
}

void DefaultSKVRegistry::acceptConnections() {
    if (m_connServer) m_connServer->enableConnections();
}

void DefaultSKVRegistry::shutdown() {
    notifyKillInterface(nullptr);
    if (m_connServer) m_connServer->disableConnections();
    m_semaphore.release();
}

void DefaultSKVRegistry::notifyKillInterface(SKIVServer* except) {
    for (auto& server : m_servers)
        if (server.get() != except) server->killInterface();
}

void DefaultSKVRegistry::notifySimulationShutdown() {
    if (m_brokerServer) m_brokerServer->simShutdown();
}

void DefaultSKVRegistry::detachTargets() {
    for (auto& server : m_servers) server->detachFromTarget();
}

void DefaultSKVRegistry::output(const char* text, SKIVServer* server) {
    const char* t = text ? text : "";
    if (!server) {
        for (auto& s : m_servers) {
            uint32_t actual = 0;
            s->appliOutput(1, uint32_t(std::strlen(t)), &actual, t);
        }
        return;
    }
    size_t index = 0;
    while (index < m_servers.size() && m_servers[index].get() != server) ++index;
    if (index == m_servers.size()) {
        std::printf("%s", kWrapperNotFound);
        std::fflush(stdout);
        index = 0;
    }
    if (index < m_wrappers.size() && m_wrappers[index]) m_wrappers[index]->output(t);
}

}  // namespace ksnapi
