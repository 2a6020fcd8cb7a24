// Helpers for driving the global instance with real Orvi instances: a proxy that records
// every delivery, and an instance that answers the per-instance execution functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/transport/OrviTcpServerChannelGuard.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace hubtest {

using namespace orvi::r0master;

// Delivers at once, as the built-in proxy does, and keeps a copy of each message.
class RecordingProxy : public OrviProxyInterface {
  public:
    struct Delivery {
        uint64_t dest;
        std::vector<uint64_t> words;
    };
    void deliver(OrviInterface* receiver, uint64_t dest, const uint64_t* message) override;
    OrviErrorCode processAsyncMessages(bool) override;
    // Every delivery's JSON text, in order.
    std::vector<std::string> texts() const;
    std::vector<Delivery> deliveries;
};

// An instance with a per-instance execution state of its own.
class SwitchableInstance {
  public:
    SwitchableInstance(OrviConnectionInterface* c, const std::string& name);
    uint64_t id() const { return instance.getInstId(); }
    void setState(OrviRequestContext& c);
    void getState(OrviRequestContext& c);
    OrviInstance instance;
    bool enabled = true;
};

// Stands for a connection's adapter: keeps every message the channel guard passes to it.
struct RecordingConnection : OrviInterface {
    OrviErrorCode orviHandleMessage(const uint64_t* message) override {
        received.emplace_back(message, message + getMessageLength(message));
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    std::vector<std::vector<uint64_t>> received;
};

// A debugger's connection as the TCP server's channel guard sees it (its peer on loopback or
// not), registered with the global instance, what reaches it recorded.
struct GuardedConnection {
    GuardedConnection(OrviGlobalInstance& g, bool loopback)
        : guard(
              g,
              [&g](uint64_t instId, uint64_t channelId) {
                  return g.isInstanceOnChannel(instId, channelId);
              },
              loopback, logger) {
        guard.registerChannel(&connection);
    }
    OrviLogger logger{"test.peer"};
    RecordingConnection connection;
    orvi::impl::OrviTcpServerChannelGuard guard;
};

// The code and message of a throwing call.
template <class Fn>
std::pair<OrviErrorCode, std::string> errorOf(Fn call) {
    try {
        call();
    } catch (const OrviErrorException& e) {
        return {e.code, e.getMessage()};
    }
    return {E_ok, std::string()};
}

}  // namespace hubtest
