#include "remote/skiv/SKIVIPCRemoteConnection.h"

#include <arpa/inet.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/BuiltinPlugins.h"
#include "host/EnvironmentVariables.h"
#include "remote/skiv/PortmapDatabase.h"
#include "remote/skiv/SKIVCallReceiver.h"
#include "remote/skiv/SKVRegistry.h"
#include "remote/skiv/TCPIPConnection.h"
#include "runtime/engine/EngineDebugServers.h"
#include "runtime/engine/SKIVSimulation.h"

namespace SKIVIPCRemoteConnection {

using namespace ksnapi;

namespace {

// Copies at most 1023 characters and zeroes the rest of the 1024-byte field.
void setField(char (&field)[1024], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

std::string fieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

CAInterface* makePlugin(const char* name, uint32_t count, const SKIVParameterValue_t* values) {
    return static_cast<PXT::v0::PluginInstance*>(new Plugin(name, count, values));
}

}  // namespace

void installServer() { pluginFactory().setInstanceMaker(&makePlugin); }

bool isLoopbackAddress(const std::string& address) {
    uint32_t inet = 0;
    if (!TCPIPConnection::getInetAddress(address.c_str(), inet)) return false;
    return (ntohl(inet) >> 24) == 127;
}

// ---- HostInterface ----

void HostInterface::handleCall(RequestPacket request, ICallReceiver* receiver) {
    if (receiver) receiver->handleRequest(request);
}

void HostInterface::getTargetInfo(const ::PortmapInstance& instance, SKIVTargetInfo_t* info) {
    if (!info) return;
    auto found = m_infos.find(instance.id);
    if (found != m_infos.end()) {
        *info = found->second;
        return;
    }
    setField(info->targetName, instance.type);
    setField(info->instanceName, instance.id);
}

void HostInterface::store(const SKIVTargetInfo_t& info) {
    m_infos[fieldText(info.instanceName, sizeof info.instanceName)] = info;
}

// ---- SKIVWrapperHostInterface ----

void SKIVWrapperHostInterface::readLine(std::FILE* input, uint32_t flag, uint32_t count,
                                        uint32_t* actualCount, char* buffer) {
    uint32_t actual = 0;
    // Below 2 there is no room for a character and its terminator.
    if (flag == 0 && count >= 2 && buffer && input) {
        const int room = count > uint32_t(INT_MAX) ? INT_MAX : int(count);
        if (std::fgets(buffer, room, input)) {
            actual = uint32_t(std::strlen(buffer));
            if (actual != 0 && actual < count) {
                buffer[actual - 1] = '\n';
                buffer[actual] = 0;
            }
        }
    }
    if (actualCount) *actualCount = actual;
}

void SKIVWrapperHostInterface::readConsoleInput(uint32_t flag, uint32_t count,
                                                uint32_t* actualCount, char* buffer) {
    readLine(stdin, flag, count, actualCount, buffer);
}

// ---- SKIVCallback ----

CAInterface* SKIVCallback::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                           if_rev_t* revisionOut) {
    if (!name || std::strcmp(name, SKIVCallbackObj::IFNAME()) != 0 || minRevision != 0)
        return nullptr;
    if (revisionOut) *revisionOut = 0;
    return static_cast<SKIVCallbackObj*>(this);
}

void SKIVCallback::appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*) {
    if (actualCount) *actualCount = 0;
}

void SKIVCallback::appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*) {
    if (actualCount) *actualCount = 0;
}

// ---- Plugin ----

Plugin::Plugin(const char* instanceName, uint32_t count, const SKIVParameterValue_t* values)
    : m_name(instanceName ? instanceName : "") {
    for (uint32_t i = 0; values && i < count; ++i) {
        const SKIVParameterValue_t& v = values[i];
        switch (v.parameterID) {
            case PluginFactory::kEnableRemote:
                m_remoteEnabled = v.intValue != 0;
                break;
            case PluginFactory::kListenAddress:
                m_listenAddress = fieldText(v.stringValue, sizeof v.stringValue);
                break;
            case PluginFactory::kPort:
                m_port = uint32_t(v.intValue);
                break;
            case PluginFactory::kRange:
                m_range = uint32_t(v.intValue);
                break;
            default:
                break;
        }
    }
}

Plugin::~Plugin() = default;

CAInterface* Plugin::ObtainInterface(if_name_t name, if_rev_t minRevision, if_rev_t* revisionOut) {
    if (!name || minRevision != 0) return nullptr;
    if (std::strcmp(name, PXT::v0::PluginInstance::IFNAME()) != 0 &&
        std::strcmp(name, PXT::kCAInterfaceName) != 0)
        return nullptr;
    if (revisionOut) *revisionOut = 0;
    return static_cast<PXT::v0::PluginInstance*>(this);
}

uint32_t Plugin::fail(const std::string& text) {
    std::fprintf(stderr, "Error: %s: %s\n", m_name.c_str(), text.c_str());
    std::fflush(stderr);
    return 1;
}

uint32_t Plugin::RegisterSimulation(CAInterface* simulation) {
    auto* components = simulation ? static_cast<tq::ComponentRegistry*>(simulation->ObtainInterface(
                                        tq::ComponentRegistry::IFNAME(), 0, nullptr))
                                  : nullptr;
    if (!components) return fail(Texts::kNoComponentRegistry);
    CAInterface* component = components->findComponent(Texts::kSimulationComponent);
    if (!component) return fail(Texts::kNoSimulationComponent);
    auto* skivSimulation = static_cast<SKIVSimulation*>(
        component->ObtainInterface(SKIVSimulation::IFNAME(), 0, nullptr));
    if (!skivSimulation) return fail(Texts::kNoSimulation);

    DefaultSKVRegistry* registry = DefaultSKVRegistry::instance();
    m_host = std::make_unique<HostInterface>();
    registry->setHostInterface(m_host.get());

    const bool logging = QNEnvironmentVariables::is_env_present(Texts::kSkivLogVariable);
    std::vector<SKIVTargetInfo_t> batch(Texts::kBatch);
    for (uint32_t start = 0;;) {
        std::fill(batch.begin(), batch.end(), SKIVTargetInfo_t());
        uint32_t actual = 0;
        const SKIVReturn_t status =
            skivSimulation->GetTargetInfos(start, Texts::kBatch, batch.data(), &actual);
        if (status == SKIV_STATUS_IllegalArgument && start > 0) break;
        if (status != SKIV_STATUS_OK) return fail(Texts::kGetTargetInfos);
        if (actual > Texts::kBatch) actual = Texts::kBatch;
        start += actual;
        for (uint32_t i = 0; i < actual; ++i) {
            const SKIVTargetInfo_t record = batch[i];
            const std::string name = fieldText(record.instanceName, sizeof record.instanceName);
            m_host->store(record);
            CAInterface* source = skivSimulation->GetTarget(record.id);
            auto* target =
                source ? static_cast<SKIV*>(source->ObtainInterface(SKIV::IFNAME(), 0, nullptr))
                       : nullptr;
            if (!target) return fail(Texts::kNoTargetInterface + std::to_string(record.id));
            if (logging)
                if (vov::SkivLoggerFactory factory = vov::skivLoggerFactory())
                    if (std::unique_ptr<SKIV> logger =
                            factory(target, Texts::kSkivLogPrefix + name, std::string())) {
                        target = logger.get();
                        m_loggers.push_back(std::move(logger));
                    }
            m_callbacks.push_back(std::make_unique<SKIVCallback>());
            char enable[16] = {};
            const SKIVReturn_t added =
                target->SKIVXfaceAddCallback(m_callbacks.back().get(), enable);
            if (added != SKIV_STATUS_OK && added != SKIV_STATUS_CmdNotSupported)
                return fail(Texts::kCallbackRefused + std::to_string(record.id));
            m_wrappers.push_back(std::make_unique<SKIVWrapperHostInterface>(target));
            registry->addTarget(name, m_wrappers.back().get(),
                                fieldText(record.targetName, sizeof record.targetName));
        }
        if (actual != Texts::kBatch) break;
    }

    component = components->findComponent(Texts::kSimulationComponent);
    if (!component) return fail(Texts::kNoBrokerComponent);
    auto* broker =
        static_cast<SKIVBroker*>(component->ObtainInterface(SKIVBroker::IFNAME(), 0, nullptr));
    if (!broker) return fail(Texts::kNoBroker);
    registry->setBroker(broker);

    if (m_remoteEnabled) {
        const uint64_t last = uint64_t(m_port) + m_range;
        m_serverPort = registry->startServer(m_listenAddress.c_str(), int(m_port),
                                             last > uint64_t(INT_MAX) ? INT_MAX : int(last));
        if (m_serverPort == -1) return fail(Texts::kBindPort + std::to_string(m_port) + ")");
        if (!isLoopbackAddress(m_listenAddress)) {
            std::fprintf(stderr, Texts::kRemoteAllowed, m_serverPort);
            std::fflush(stderr);
        }
    } else {
        m_serverPort = registry->startServer(Texts::kDefaultAddress, Texts::kDefaultFirstPort,
                                             Texts::kDefaultLastPort);
        if (m_serverPort == -1) return fail(Texts::kBindRange);
    }
    registry->acceptConnections();
    return 0;
}

void Plugin::Release() {
    if (m_serverPort != -1)
        if (DefaultSKVRegistry* registry = DefaultSKVRegistry::existing()) {
            registry->notifySimulationShutdown();
            registry->notifyKillInterface(nullptr);
            registry->shutdown();
            registry->stopServer();
        }
    DefaultSKVRegistry::destroyInstance();
    m_callbacks.clear();
    m_wrappers.clear();
    m_host.reset();
    m_loggers.clear();
    delete this;
}

}  // namespace SKIVIPCRemoteConnection
