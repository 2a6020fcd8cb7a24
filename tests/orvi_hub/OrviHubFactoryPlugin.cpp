// An Orvi plug-in library built on the library-side connection. Its entry point registers a
// receiver on a channel of its own and registers one instance on it through the connection.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "debug/orvi/OrviPluginLibrarySide.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviRequest.h"

using namespace orvi::r0master;

namespace {

struct Receiver : OrviInterface {
    OrviErrorCode orviHandleMessage(const uint64_t*) override {
        ++received;
        return E_ok;
    }
    void* obtainInterface(uint64_t instId, const std::string& name) override {
        lastInstId = instId;
        if (name == "receiver") return this;
        if (name == "plain") throw std::runtime_error("not an Orvi error");
        throw OrviErrorException(E_function_not_supported_by_instance);
    }
    size_t received = 0;
    uint64_t lastInstId = 0;
};

std::unique_ptr<OrviCConnection> connection;
Receiver receiver;
uint64_t channel = ~uint64_t(0);

}  // namespace

extern "C" void* orviHubFactoryPluginReceiver() { return &receiver; }
extern "C" size_t orviHubFactoryPluginReceived() { return receiver.received; }
extern "C" uint64_t orviHubFactoryPluginLastInstId() { return receiver.lastInstId; }
extern "C" int32_t orviHubFactoryPluginProcess() { return connection->processAsyncMessages(false); }
// 0, or the code the connection threw.
extern "C" int32_t orviHubFactoryPluginUnregister() {
    try {
        connection->unregisterChannel(channel);
    } catch (const OrviErrorException& e) {
        return e.code;
    }
    return E_ok;
}

extern "C" void orviInitPlugin(const orvi::impl::OrviCConnectionTable* table) {
    connection.reset(new OrviCConnection(*table));  // the table itself dies after this call
    receiver = Receiver();
    channel = connection->registerChannel(&receiver);
    OrviRequest r;
    r.beginRequest("instanceRegistry_registerInstance", 0);
    r.params().addMember(OrviU64JsonKey("instName"), std::string("factory.plugin.one"));
    r.params().addMember(OrviU64JsonKey("channelId"), channel);
    r.assignRequestId(1);
    connection->getOrviInterface()->orviHandleMessage(r.getMessage());
}
