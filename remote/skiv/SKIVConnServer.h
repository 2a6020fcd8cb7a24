// The connection broker: answers what a client asks before it binds its channel (the targets
// of this simulation with the port, a heartbeat, shutdown, the features and the simulation
// factories). Every request gets one complete reply; the broker keeps no per-channel state.
//
// Threads: created on the simulation thread before connections are admitted; handleRequest
// runs on the receiver thread, one request at a time. The temporary version switch of request
// 6 touches only the broker's own marshaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "remote/skiv/SKIVWireMarshaller.h"

class PortmapDatabase;
struct PortmapInstance;

namespace ksnapi {

// Request ids of the broker.
enum SKVConnRequest : uint32_t {
    SKV_CONN_GET_TARGETS_SHORT = 1,
    SKV_CONN_GET_TARGETS_FULL = 2,
    SKV_CONN_HEARTBEAT = 3,
    SKV_CONN_GET_PORT = 4,
    SKV_CONN_SHUTDOWN = 5,
    SKV_CONN_GET_TARGETS_LIVE = 6,
    SKV_CONN_GET_FEATURES = 9,
    SKV_CONN_GET_FACTORIES = 11,
};

class SKIVConnServer {
  public:
    static constexpr const char* kDebugVariable = "SKVCONNSERVER_DEBUG";
    static constexpr const char* kDebugEnabled =
        "SKIVConnServer: enable debug messages (vlevel=%d).\n";
    static constexpr const char* kTrace = "SKVConnServer::handleRequest: %s\n";
    static constexpr const char* kInvalidRequest =
        "SKIVConnServer::handleRequest: invalid request id '%d'\n";
    static constexpr const char* kFeatures = "SUPPORTS_SKIV20_FACTORY";
    static constexpr uint32_t kLiveTagLimited = 6;
    static constexpr uint32_t kLiveTagFull = 8;
    static constexpr uint32_t kFactoryBatch = 100;
    static constexpr uint32_t kStatusOk = 0;
    static constexpr uint32_t kStatusUnknownCommand = 2;
    static constexpr uint32_t kStatusIllegalArgument = 3;

    // The record is not owned and must outlive the broker.
    explicit SKIVConnServer(const PortmapDatabase* record);
    ~SKIVConnServer() = default;
    SKIVConnServer(const SKIVConnServer&) = delete;
    SKIVConnServer& operator=(const SKIVConnServer&) = delete;

    // The whole reply to one message (as the channel server delivers it, marker word first).
    // Never reads past `length`; a message too short for its request is answered with
    // [0][id or 0][3].
    std::vector<uint8_t> handleRequest(const uint8_t* message, size_t length);

    int verbosity() const { return m_verbosity; }
    uint32_t marshallerVersion() const { return m_marshaller.version(); }

    // The process-wide broker the channel server hands unbound requests to (null: none).
    static void publish(SKIVConnServer* broker);
    static SKIVConnServer* published();

    // The instance name as a full entry carries it at string limit L.
    static std::string shortenedName(const std::string& name, uint32_t limit);

  private:
    void trace(const char* name) const;
    void writeHeader(SKIVWireWriter& w) const;
    void writeFullEntry(SKIVWireWriter& w, const PortmapInstance& instance, uint32_t port) const;

    SKIVWireMarshaller m_marshaller;
    int m_verbosity = 0;
    const PortmapDatabase* m_record;
};

}  // namespace ksnapi
