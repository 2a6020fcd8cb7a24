#pragma once
// The hub of the process's Orvi participants: instance 0 "framework.GlobalInstance". It keeps
// the channels that reach participants, the instance registry mapping instance ids to channels,
// and routes every message by its destination instance id through a replaceable proxy.
//
// Threads: calls come from the simulation thread, transport worker threads and plug-in threads.
// Locks (all plain mutexes): the registry mutex comes before the origin-map mutex and before the
// channel table's mutex. Routing never takes the registry mutex (code holding it routes); it
// reads a copy of the id -> channel map kept under a mutex of its own, held for one look-up.
// No lock is held while a call waits for an answer: the wait runs queued requests, and those
// may take the same lock on the same thread. A network thread never waits at all: a channel it
// closes is detached at once and its removal handed to the registry's own thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "debug/orvi/OrviChannelRegistry.h"
#include "debug/orvi/services/OrviEventSourceStreams.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "protocol/orvi/OrviAbandonedRequests.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {
class DynamicallyLoadedPlugin;
class OrviServiceClient;
class OrviTcpServer;
}  // namespace impl
namespace r0master {

class OrviRequest;
class OrviRequestContext;

class OrviGlobalInstance : public OrviInterface, public OrviConnectionInterface {
  public:
    static constexpr const char* kName = "framework.GlobalInstance";
    static constexpr const char* kSimulationEngineName = "framework.SimulationEngine";
    static constexpr const char* kVersion = "11.8.3";
    static constexpr const char* kComponentName = "OrviGlobalInstance";
    static constexpr const char* kLogLevelVariable = "ORVI_GLOBAL_INSTANCE_LOG_MESSAGES";
    static constexpr const char* kOwnerTypeName = "std::remove_pointer<decltype(this)>::type";

    static constexpr const char* kRegistryChangedSource = "ORVI_INSTANCE_REGISTRY_CHANGED";
    static constexpr const char* kRegistryChangedDescription =
        "This event is generated whenever the list of registered instances changed.";
    static constexpr const char* kShutdownEnterSource = "ORVI_SHUTDOWN_ENTER";
    static constexpr const char* kShutdownEnterDescription =
        "This event is generated when the Orvi system is about to be shut down. This represents "
        "the last opportunity for instances to make calls to other remaining instances.";
    static constexpr const char* kShutdownLeaveSource = "ORVI_SHUTDOWN_LEAVE";
    static constexpr const char* kShutdownLeaveDescription =
        "This event is generated when the Orvi system shut down is complete in the sense that "
        "from now on no instance should take to any other instance. Instances can consider "
        "themselves unregistered from the instance registry upon receiving this event.";
    static constexpr const char* kEventFieldDescription =
        "Event which happened. Must be one of \"added\" or \"removed\"";
    static constexpr const char* kInstIdFieldDescription =
        "Instance id of the instance which was just added/removed.";
    static constexpr const char* kInstNameFieldDescription =
        "Instance name of the instance which was just added/removed.";

    // Texts of routing and the registry.
    static constexpr const char* kRoutePrefix = "OrviGlobalInstance::orviHandleMessage: ";
    static constexpr const char* kUnknownInstanceLog =
        "OrviGlobalInstance::orviHandleMessage(): unknown instance id %llu\n";
    static constexpr const char* kUnknownInstanceRouted =
        "unknown instance id in orviHandleMessage(), instance id not registered in instance "
        "registry";
    static constexpr const char* kInvalidChannelLog =
        "OrviGlobalInstance::instanceRegistry_registerInstance(): channelId is not a valid "
        "channel\n";
    static constexpr const char* kRegisteredLog =
        "OrviGlobalInstance: registered new instance '%s' with instId=%llu\n";
    static constexpr const char* kUnregisterEnterLog =
        "OrviGlobalInstance:unregisterInstanceAndGenerateEvent entered with aInstId=%llu\n";
    static constexpr const char* kUnregisterExitLog =
        "OrviGlobalInstance:unregisterInstanceAndGenerateEvent exit\n";
    static constexpr const char* kAlreadyRegisteredSuffix =
        " already registered and uniquify=false";
    static constexpr const char* kAddFailed = "failed to add instance";
    static constexpr const char* kUnregisterFailed = "failed to unregister instance";
    static constexpr const char* kUnknownInstanceId =
        "instance with this id is not registered in the instance registry";
    static constexpr const char* kUnknownInstanceName =
        "instance with this name is not registered in the instance registry";
    static constexpr const char* kUnknownIdInSet = "Found an unknown instance id in instanceSet";
    static constexpr const char* kClosedConnectionDropLog =
        "OrviGlobalInstance: a connection has closed; dropping the requests it left waiting and "
        "their answers\n";
    // Requests of callers without an instance that may wait for their answers at once.
    static constexpr size_t kMaxAnonymousRequests = 16384;

    // Texts of the server and service functions.
    static constexpr const char* kServerAlreadyRunning =
        "Failed to start Orvi server. Orvi server is already running";
    static constexpr const char* kPortsTooLarge = "maxPort and/or minPort is too large";
    static constexpr const char* kServerStartFailed = "Failed to start Orvi server";
    static constexpr const char* kStopNotRunning =
        "Cannot stop Orvi server. Orvi server is not running";
    static constexpr const char* kPortNotRunning =
        "Failed to get server port. Orvi server is not running";
    static constexpr const char* kPortTooLarge = "Port is too large";
    static constexpr const char* kConnectError = "Error connecting to OrviService";
    static constexpr const char* kConnectFailed = "Failed to connect to OrviService";
    static constexpr const char* kNoClient =
        "Cannot disconnect Orvi Client.Orvi client not created";
    static constexpr const char* kDisconnectFailed = "Failed to disconnect from OrviService.";
    static constexpr uint32_t kServiceConnectTimeoutMs = 1000;
    static constexpr const char* kPluginAlreadyLoadedSuffix = " has already been loaded";
    static constexpr const char* kPluginLoadError = "Error loading plugin";
    static constexpr const char* kPluginLoadRemoteRefused =
        "loading libraries is refused for connections from other machines";

    class DefaultOrviProxyInterface : public OrviProxyInterface {
      public:
        void deliver(OrviInterface* receiver, uint64_t, const uint64_t* message) override {
            receiver->orviHandleMessage(message);
        }
        OrviErrorCode processAsyncMessages(bool) override {
            return E_current_thread_does_not_have_a_message_queue;
        }
        bool deliversInPlace() const override { return true; }
    };

    OrviGlobalInstance();
    ~OrviGlobalInstance() override;
    OrviGlobalInstance(const OrviGlobalInstance&) = delete;
    OrviGlobalInstance& operator=(const OrviGlobalInstance&) = delete;

    // OrviInterface: routing.
    OrviErrorCode orviHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t instId, const std::string& interfaceName) override;

    // OrviConnectionInterface.
    uint64_t registerChannel(OrviInterface* receiver) override;
    // A channel of another kind (a plug-in's).
    uint64_t registerChannelEntry(std::unique_ptr<impl::ChannelEntry> entry);
    void unregisterChannel(uint64_t channelId) override;
    OrviErrorCode processAsyncMessages(bool wait) override;
    OrviInterface* getOrviInterface() override { return this; }
    void setOrviProxyInterface(OrviProxyInterface* proxy) override;
    bool registerInProcess(const std::string& name, uint64_t channelId, bool uniquify,
                           const std::string& shutdownCallback, uint64_t& instId,
                           std::string& instName, bool& subscribed) override;
    bool unregisterInProcess(uint64_t instId) override;
    bool adoptAnonymousRequest(uint64_t channelId, uint64_t requestId, uint64_t& servedId) override;
    // Requests of callers without an instance waiting for their answers.
    size_t anonymousRequestCount() const;

    OrviInstance& getOwnInstance() { return own_; }
    uint32_t getLogLevel() const { return logLevel_; }
    void setLogLevel(uint32_t level) { logLevel_ = level; }
    // A channel whose first registered instance shall carry an origin (a plug-in's path).
    void setChannelOrigin(uint64_t channelId, const std::string& origin);
    std::string getInstanceOrigin(uint64_t instId) const;
    // Whether the instance is registered and reached through that channel (routing's view).
    bool isInstanceOnChannel(uint64_t instId, uint64_t channelId) const;

  private:
    struct InstanceEntry {
        std::string name;
        uint64_t channelId = kFree;
        OrviInterface* receiver = nullptr;
        std::string origin;
        // The channel has gone: not routed, not listed, name free; the registry's own thread
        // still has to remove the entry and tell the watchers.
        bool detached = false;
        bool isFree() const { return channelId == kFree; }
    };
    static constexpr uint64_t kFree = ~uint64_t(0);
    // A route whose channel has closed: the instance is detached until the registry removes
    // it; the low bits number the closure. kFree has the bit too: neither is a channel.
    static constexpr uint64_t kDetachedRoute = uint64_t(1) << 63;
    static bool isChannelRoute(uint64_t route) { return (route & kDetachedRoute) == 0; }
    // The low word of a request id given to a request of a caller without an instance
    // (caller id 0) that arrived over a connection; the rest of the word numbers it.
    static constexpr uint64_t kAnonymousTag = uint64_t(1) << 31;
    static bool isAnonymousServedId(uint64_t requestId) {
        return (requestId >> 32) == 0 && (requestId & kAnonymousTag) != 0;
    }
    static constexpr size_t kMaxDetachedEvents = 256;

    // The registry events of one change: the requests to the streams' instances, and the
    // instance whose removal the own event add-on's registry watch is told of directly
    // (kFree when none): its callback is ours, and nobody else sees its events.
    struct RegistryEvents {
        std::vector<std::unique_ptr<OrviRequest>> requests;
        uint64_t removedForWatch = kFree;
    };

    // Registry (the callers hold the registry mutex).
    uint64_t registerInstance(const std::string& name, uint64_t channelId, OrviInterface* receiver);
    void forgetOnChannel(uint64_t channelId, uint64_t instId);
    // Whether channelId still names the channel whose receiver was looked up.
    bool channelStill(uint64_t channelId, OrviInterface* receiver) const;
    void unregisterInstanceAndGenerateEvent(InstanceEntry& entry, uint64_t instId, uint64_t time,
                                            RegistryEvents& events);
    // One "added" or "removed" event per registry stream (except the instance's own), built for
    // sending after the registry mutex is released.
    void buildRegistryEvents(const char* what, uint64_t instId, const std::string& name,
                             uint64_t time, RegistryEvents& events);
    // Sends events built under the registry mutex, with the mutex released: a synchronous
    // stream's wait runs queued requests, which may take the mutex. A network thread does not
    // wait; its requests are kept until their answers come.
    void sendRegistryEvents(RegistryEvents& events);
    // Whether a registry stream other than the own watch is there: only such events carry the
    // simulation time.
    bool registryWatchedFromOutside();
    // Delivers to the channel's receiver while the channel is held; nothing when it has gone.
    void answerOnChannel(uint64_t channelId, const uint64_t* message);
    // The answer to a request adopted from a connection: back to that connection under the
    // request's own id; dropped when the connection has closed.
    void answerAnonymous(const uint64_t* response);
    // Forgets what a closing channel still waits for: its adopted requests.
    void abandonAnonymousRequests(uint64_t channelId);
    // One line per closed connection for all that is dropped of it.
    void noteDropped(uint64_t closure);
    bool isAbandoned(const uint64_t* request);
    class AbandonedCheck : public OrviAbandonedRequestCheck {
      public:
        explicit AbandonedCheck(OrviGlobalInstance& owner) : owner_(owner) {}
        bool isAbandoned(const uint64_t* request) override { return owner_.isAbandoned(request); }

      private:
        OrviGlobalInstance& owner_;
    };
    void setRoute(uint64_t instId, uint64_t channelId);
    uint64_t getEventTime();
    // The registry's requests are served at once on this thread, their routes unlogged.
    bool servesInProcess() const;
    // What the register request does short of its answer: false when the channel is gone
    // (nobody to answer); throws for a name taken.
    bool addInstance(const std::string& requested, bool uniquify, uint64_t channelId, uint64_t& id,
                     std::string& name);
    bool isRegisteredLocked(uint64_t instId) const {
        return instId < table_.size() && !table_[instId].isFree();
    }
    // Registered and still reachable: what the listings and the per-instance calls see.
    std::vector<uint64_t> listedIds() const;
    bool isListedLocked(uint64_t instId) const {
        return isRegisteredLocked(instId) && !table_[instId].detached;
    }

    // Orvi functions.
    void instanceRegistry_registerInstance(OrviRequestContext& c);
    void instanceRegistry_unregisterInstance(OrviRequestContext& c);
    void instanceRegistry_getList(OrviRequestContext& c);
    void instanceRegistry_getInstanceInfoByInstId(OrviRequestContext& c);
    void instanceRegistry_getInstanceInfoByName(OrviRequestContext& c);
    void perInstanceExecution_setStateAll(OrviRequestContext& c);
    void perInstanceExecution_getStateAll(OrviRequestContext& c);
    void tcpServer_start(OrviRequestContext& c);
    void tcpServer_stop(OrviRequestContext& c);
    void tcpServer_getPort(OrviRequestContext& c);
    void plugin_load(OrviRequestContext& c);
    void service_connect(OrviRequestContext& c);
    void service_disconnect(OrviRequestContext& c);
    void registerFunctions();
    void addEventSources();
    void emitShutdownEvent(OrviEventSourceStreams& streams, uint64_t time);
    void printRouted(const uint64_t* message);

    OrviInstance own_;
    // The stream sets outlive the add-on, which deletes the streams in them.
    OrviEventSourceStreams registryStreams_;
    OrviEventSourceStreams shutdownEnterStreams_;
    OrviEventSourceStreams shutdownLeaveStreams_;
    OrviInstanceEvent eventAddOn_;
    std::atomic<uint32_t> logLevel_{0};
    OrviLogger logger_{kName};
    impl::OrviChannelRegistry channels_;

    mutable std::mutex registryMutex_;
    std::vector<InstanceEntry> table_;
    std::vector<uint64_t> freeIds_;
    std::map<std::string, uint64_t> names_;
    // By channel id: the instances registered on it and not detached (what a channel's removal
    // detaches), so that the removal does not walk the whole table.
    std::vector<std::vector<uint64_t>> onChannel_;

    // Routing's view: instance id -> channel id (kFree when none).
    mutable std::mutex routeMutex_;
    std::vector<uint64_t> routes_;

    // Requests of callers without an instance that came over a connection, by the number in
    // the id they are served under, until their answers go back or the connection closes.
    struct AnonymousRequest {
        uint64_t channelId;
        uint64_t requestId;
    };
    mutable std::mutex anonymousMutex_;
    std::unordered_map<uint64_t, AnonymousRequest> anonymous_;
    uint64_t nextAnonymous_ = 0;
    std::atomic<uint64_t> closures_{0};
    std::atomic<uint64_t> lastLoggedClosure_{0};
    AbandonedCheck abandonedCheck_{*this};

    // Events sent from a network thread without waiting, until their answers arrive.
    std::mutex detachedEventsMutex_;
    std::vector<std::unique_ptr<OrviRequest>> detachedEvents_;

    mutable std::mutex originMutex_;
    std::unordered_map<uint64_t, std::string> origins_;

    // Read and changed only where the own instance handles its requests.
    std::unique_ptr<impl::OrviTcpServer> server_;
    std::unique_ptr<impl::OrviServiceClient> serviceClient_;
    // A server stopped from its own worker thread is destroyed by this thread instead.
    std::thread retiringServer_;

    // Loaded plug-ins by path; the mutex is held while an entry point runs.
    std::mutex pluginMutex_;
    std::unordered_map<std::string, std::unique_ptr<impl::DynamicallyLoadedPlugin>> plugins_;

    DefaultOrviProxyInterface defaultProxy_;
    std::atomic<OrviProxyInterface*> proxy_;
};

}  // namespace r0master
}  // namespace orvi
