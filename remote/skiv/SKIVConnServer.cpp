#include "remote/skiv/SKIVConnServer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/SKIV.h"
#include "remote/skiv/ConnServer.h"
#include "remote/skiv/PortmapDatabase.h"
#include "remote/skiv/SKIVServer.h"
#include "remote/skiv/SKVRegistry.h"
#include "remote/skiv/ServerLines.h"

namespace ksnapi {

namespace {

using M = SKIVWireMarshaller;

std::atomic<SKIVConnServer*> g_published{nullptr};

uint32_t wordAt(const uint8_t* data, size_t length, size_t offset) {
    if (!data || offset + 4 > length) return 0;
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 |
           uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24;
}

uint32_t numberOf(const std::string& text) {
    return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

// Runs body over a counting writer, then over a buffer of the size it counted.
template <class Body>
std::vector<uint8_t> build(SKIVWireLayout layout, Body&& body) {
    SKIVWireWriter counter(nullptr, 0, layout);
    body(counter);
    std::vector<uint8_t> out(counter.size());
    SKIVWireWriter w(out.data(), out.size(), layout);
    body(w);
    out.resize(w.size());
    return out;
}

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    return build(SKIVWireLayout{}, [&](SKIVWireWriter& w) {
        for (uint32_t v : values) M::writeU32(w, v);
    });
}

}  // namespace

SKIVConnServer::SKIVConnServer(const PortmapDatabase* record) : m_record(record) {
    m_marshaller.setVersion(SKIVWireVersion::k2_0);
    if (const char* value = std::getenv(kDebugVariable)) {
        m_verbosity = ConnServer::decimalValue(value);
        printServerLines(kDebugEnabled, m_verbosity);
    }
}

void SKIVConnServer::publish(SKIVConnServer* broker) { g_published = broker; }
SKIVConnServer* SKIVConnServer::published() { return g_published.load(); }

std::string SKIVConnServer::shortenedName(const std::string& name, uint32_t limit) {
    if (limit < 15 || name.size() <= limit - 1) return name;
    return name.substr(0, 10) + "..." + name.substr(name.size() - (limit - 14));
}

void SKIVConnServer::trace(const char* name) const {
    if (!m_verbosity) return;
    printServerLines(kTrace, name);
}

void SKIVConnServer::writeHeader(SKIVWireWriter& w) const {
    if (!m_record) {
        M::writeU32(w, 0);
        for (int i = 0; i < 5; ++i) M::writeTextZ(w, "");
        M::writeU32(w, 0);
        return;
    }
    M::writeU32(w, numberOf(m_record->pid()));
    M::writeTextZ(w, m_record->hostname().c_str());
    M::writeTextZ(w, m_record->workingdirectory().c_str());
    M::writeTextZ(w, m_record->user().c_str());
    M::writeTextZ(w, m_record->starttime().c_str());
    M::writeTextZ(w, m_record->simulatortype().c_str());
    M::writeU32(w, uint32_t(m_record->instanceCount()));
}

void SKIVConnServer::writeFullEntry(SKIVWireWriter& w, const PortmapInstance& instance,
                                    uint32_t port) const {
    const uint32_t limit = w.layout().stringLimit;
    SKIVTargetInfo_t info;
    if (DefaultSKVRegistry* registry = DefaultSKVRegistry::existing())
        if (SKIVHostInterface* host = registry->getHostInterface())
            host->getTargetInfo(instance, &info);
    const std::string instanceName = shortenedName(
        std::string(info.instanceName, strnlen(info.instanceName, sizeof info.instanceName)),
        limit);
    M::writeU32(w, port);
    M::writeTextZ(w, limit, info.targetName, sizeof info.targetName);
    M::writeTextZ(w, limit, instanceName.c_str());
    M::writeTextZ(w, 1024, info.version, sizeof info.version);
    M::writeTextZ(w, 1024, info.description, sizeof info.description);
    M::writeTextZ(w, limit, info.componentType, sizeof info.componentType);
    M::writeU32(w, info.numberOfParameters);
    M::writeByte(w, info.executesSoftware ? 1 : 0);
    M::writeU32(w, info.isHardwareModel);
    M::writeTextZ(w, limit, info.systemName, sizeof info.systemName);
    M::writeTextP(w, info.systemDescription, sizeof info.systemDescription);
}

std::vector<uint8_t> SKIVConnServer::handleRequest(const uint8_t* message, size_t length) {
    if (!message || length < 8) return words({0, 0, kStatusIllegalArgument});
    const uint32_t id = wordAt(message, length, 4);
    DefaultSKVRegistry* registry = DefaultSKVRegistry::existing();
    switch (id) {
        case SKV_CONN_GET_TARGETS_SHORT:
        case SKV_CONN_GET_TARGETS_FULL:
        case SKV_CONN_GET_PORT:
        case SKV_CONN_GET_TARGETS_LIVE: {
            if (id == SKV_CONN_GET_TARGETS_LIVE && length < 12)
                return words({0, id, kStatusIllegalArgument});
            trace("SKV_CONN_GET_TARGETS");
            const uint32_t livePort = uint32_t(DefaultSKVRegistry::listeningPort());
            const bool fullNames =
                id == SKV_CONN_GET_TARGETS_LIVE && wordAt(message, length, 8) == 0;
            if (fullNames) m_marshaller.setVersion(SKIVWireVersion::k7_0);
            const SKIVWireLayout layout = m_marshaller.layout();
            std::vector<uint8_t> reply = build(layout, [&](SKIVWireWriter& w) {
                M::writeU32(w, 0);
                if (id == SKV_CONN_GET_TARGETS_LIVE)
                    M::writeU32(w, fullNames ? kLiveTagFull : kLiveTagLimited);
                else
                    M::writeU32(w, id);
                writeHeader(w);
                const size_t count = m_record ? m_record->instanceCount() : 0;
                if (id == SKV_CONN_GET_PORT) {
                    M::writeU32(w, livePort);
                } else {
                    for (size_t i = 0; i < count; ++i) {
                        const PortmapInstance& instance = m_record->instance(i);
                        if (id == SKV_CONN_GET_TARGETS_SHORT) {
                            M::writeTextZ(w, instance.id.c_str());
                            M::writeTextZ(w, instance.type.c_str());
                            M::writeU32(w, numberOf(instance.port));
                        } else {
                            writeFullEntry(w, instance,
                                           id == SKV_CONN_GET_TARGETS_FULL ? numberOf(instance.port)
                                                                           : livePort);
                        }
                    }
                }
                M::writeU32(w, kStatusOk);
            });
            if (fullNames) m_marshaller.setVersion(SKIVWireVersion::k2_0);
            return reply;
        }
        case SKV_CONN_HEARTBEAT:
            trace("SKV_CONN_HEARTBEAT");
            return words({0, id, kStatusOk});
        case SKV_CONN_SHUTDOWN: {
            trace("SKV_CONN_SHUTDOWN");
            std::vector<uint8_t> reply = words({0, id, kStatusOk});
            if (registry)
                if (SKIVHostInterface* host = registry->getHostInterface())
                    host->shutdownRequested(false);
            return reply;
        }
        case SKV_CONN_GET_FEATURES: {
            trace("SKV_CONN_GET_FEATURES");
            const char* features = registry && registry->getBroker() ? kFeatures : "";
            return build(SKIVWireLayout{}, [&](SKIVWireWriter& w) {
                M::writeU32(w, 0);
                M::writeU32(w, id);
                M::writeTextP(w, features);
            });
        }
        case SKV_CONN_GET_FACTORIES: {
            trace("SKV_CONN_GET_FACTORIES");
            struct Entry {
                uint64_t handle;
                std::string name, description;
            };
            std::vector<Entry> entries;
            if (SKIVBroker* broker = registry ? registry->getBroker() : nullptr) {
                std::vector<SKIVSimulationFactory*> batch(kFactoryBatch);
                for (uint32_t start = 0;;) {
                    uint32_t actual = 0;
                    std::fill(batch.begin(), batch.end(), nullptr);
                    if (broker->GetSimulationFactories(start, kFactoryBatch, &actual,
                                                       batch.data()) != kStatusOk)
                        break;
                    if (actual > kFactoryBatch) actual = kFactoryBatch;
                    for (uint32_t i = 0; i < actual; ++i) {
                        SKIVSimulationFactory* f = batch[i];
                        const char* name = f ? f->GetName() : nullptr;
                        const char* description = f ? f->GetDescription() : nullptr;
                        entries.push_back({SKIVServer::factoryHandle(start + i), name ? name : "",
                                           description ? description : ""});
                    }
                    start += actual;
                    if (actual != kFactoryBatch) break;
                }
            }
            return build(SKIVWireLayout{}, [&](SKIVWireWriter& w) {
                M::writeU32(w, 0);
                M::writeU32(w, id);
                for (const Entry& e : entries) {
                    M::writeU64(w, e.handle);
                    M::writeTextP(w, e.name.c_str());
                    M::writeTextP(w, e.description.c_str());
                }
                M::writeU64(w, 0);
            });
        }
        default:
            if (m_verbosity) {
                printServerLines(kInvalidRequest, int(id));
            }
            return words({0, id, kStatusUnknownCommand});
    }
}

}  // namespace ksnapi
