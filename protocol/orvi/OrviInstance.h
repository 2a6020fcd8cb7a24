#pragma once
// One addressable participant of the Orvi protocol: a name and an instance id through which
// others call its functions and from which it calls theirs. Incoming messages reach the
// function decoder; responses to its own calls meet their requests in the pending request set.
//
// Threads: an instance is called on the thread that delivers its messages (the simulation
// thread inside this system). An outgoing call blocks its caller: where the connection can
// serve messages on the calling thread it keeps serving them (nested requests and the
// response itself), otherwise it waits for another thread to store the response. The instance
// mutex guards only the cached run state; it is never held across a call that serves messages.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/orvi/OrviCallAdapter.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviFunctionDecoder.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviLogger.h"
#include "protocol/orvi/OrviPendingRequestSet.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviEventAddOnInterface;
class OrviEventStreamSetInterface;
class OrviInstance;
class OrviInstanceServices;
class OrviRequest;
class OrviRequestContext;

// The state outgoing calls use.
class OrviInstanceClient {
  public:
    explicit OrviInstanceClient(OrviInstance& instance, const OrviLogger& logger)
        : instance(&instance), pendingRequests(logger) {}

    OrviInstance* instance;
    OrviConnectionInterface* connection = nullptr;
    OrviInterface* globalInterface = nullptr;
    OrviPendingRequestSet pendingRequests;
    std::string lastErrorMessage;
    std::atomic<uint32_t> requestCounter{0};
    uint64_t callerId = 0;
};

// (esId, fields, time, sInstId, syncEc, out error message) -> code.
using OrviEventCallbackDelegate =
    OrviDelegate<uint64_t, const OrviValueMap&, uint64_t, uint64_t, bool, std::string&>;
using OrviEventCallbackFunction = OrviErrorCode (*)(uint64_t esId, const OrviValueMap& fields,
                                                    uint64_t time, uint64_t sInstId, bool syncEc,
                                                    std::string& errorMessage);

struct OrviInstanceConstructionInfo {
    OrviConnectionInterface* connection = nullptr;
    std::string namePrefix;
    std::string name;
    uint64_t flags = 2;
};

class OrviInstance {
  public:
    // Construction flags.
    static constexpr uint64_t kUniquify = 1;
    static constexpr uint64_t kThrowOnError = 2;
    static constexpr uint64_t kNoChannel = ~uint64_t(0);

    static constexpr const char* kRegistrationFailedMessage = "Failed to register instance.";
    static constexpr const char* kShutdownSubscriptionWarning =
        "Failed to create event stream for global event ORVI_SHUTDOWN_LEAVE. This may lead to "
        "problems if this instance is still registered when the Orvi system shuts down.";
    static constexpr const char* kStateChangedSource = "ORVI_STATE_CHANGED";
    static constexpr const char* kStateChangedDescription =
        "This event is generated whenever the state of this instance is modified while the "
        "simulation is not running";

    enum RunState : uint32_t { kNotSubscribed = 0, kSubscribed = 1, kRunning = 2, kStopped = 3 };

    // connection may be null and name empty: such an instance does not register.
    OrviInstance(OrviConnectionInterface* connection, const std::string& name, uint64_t flags);
    // The name is prefix + "." + name.
    explicit OrviInstance(const OrviInstanceConstructionInfo& info);
    ~OrviInstance();
    OrviInstance(const OrviInstance&) = delete;
    OrviInstance& operator=(const OrviInstance&) = delete;

    // For an instance made without a connection; registers nothing.
    void setConnectionInterface(OrviConnectionInterface* connection);
    OrviErrorCode registerInstance(const std::string& name, uint64_t flags);
    OrviErrorCode unregisterInstance();
    bool isRegistered() const { return registered_; }
    // The global instance's own instance takes its id and name directly.
    void setInstanceInfoDirectly(uint64_t instId, const std::string& instName);

    // True when a response with code 0 was decoded. A call that waits gets no answer after
    // the wait time-out, or when the connection of the called instance is lost, ends with an
    // error (E_no_response_yet or E_not_connected) and leaves nothing pending.
    bool sendRequestAndWait(OrviRequest& request, bool throwOnError);
    static constexpr std::chrono::milliseconds kDefaultWaitTimeout{5 * 60 * 1000};
    // Zero: wait without limit.
    void setWaitTimeout(std::chrono::milliseconds timeout) { waitTimeout_ = timeout; }
    std::chrono::milliseconds getWaitTimeout() const { return waitTimeout_; }
    OrviCallAdapter& getCallAdapter() { return *currentAdapter_; }
    OrviCallAdapter& getThrowingCallAdapter() { return throwingAdapter_; }
    OrviCallAdapter& getNonThrowingCallAdapter() { return nonThrowingAdapter_; }
    OrviErrorCode processAsyncMessages();
    void sendMessage(const uint64_t* message);
    const std::string& getLastErrorMessage() const { return client_.lastErrorMessage; }

    uint64_t getInstId() const { return info_.instId; }
    const InstanceInfo& getInstanceInfo() const { return info_; }
    const std::string& getName() const { return logger_.getName(); }
    uint64_t getChannelId() const { return channelId_; }
    uint64_t getCallerId() const { return client_.callerId; }
    const OrviValueMap& getProperties() const { return properties_; }
    void setProperty(const std::string& name, const OrviValue& value) { properties_[name] = value; }
    void setProperty(const std::string& name, uint64_t value) {
        properties_[name] = OrviValue::fromU64(value);
    }
    void setProperty(const std::string& name, const std::string& value) {
        properties_[name] = OrviValue(value);
    }
    OrviFunctionDecoder& getFunctionDecoder() { return decoder_; }
    // The message sink of this instance (the decoder).
    OrviInterface* getOrviInterface() { return &decoder_; }
    OrviInterface* getGlobalInterface() const { return globalInterface_; }
    OrviConnectionInterface* getConnectionInterface() const { return connection_; }
    const OrviLogger& getLogger() const { return logger_; }
    OrviPendingRequestSet& getPendingRequestSet() { return client_.pendingRequests; }

    // Created on the first call, kept until the instance is destroyed.
    OrviInstanceServices& getServices();
    bool hasServices() const { return services_ != nullptr; }
    // For an owner that adds its services and functions only when the instance is first used:
    // `describe` runs once, at the first of getServices() and the first request (not a
    // notification) that reaches the instance, before either goes on. Replaces one not yet run.
    void describeOnFirstUse(std::function<void()> describe);
    bool isDescribedOnFirstUse() const { return static_cast<bool>(describe_); }

    // Event callbacks: the function is registered with the decoder under the name.
    template <class T, OrviErrorCode (T::*Member)(uint64_t, const OrviValueMap&, uint64_t, uint64_t,
                                                  bool, std::string&)>
    void registerEventCallback(T* object, const std::string& name, const std::string& description,
                               const char* ownerTypeName) {
        registerEventCallback(OrviEventCallbackDelegate::bind<T, Member>(object), name, description,
                              ownerTypeName);
    }
    void registerEventCallback(OrviEventCallbackFunction function, const std::string& name,
                               const std::string& description, const char* ownerTypeName);
    void registerEventCallback(const OrviEventCallbackDelegate& delegate, const std::string& name,
                               const std::string& description, const char* ownerTypeName);
    void unregisterEventCallback(const std::string& name);

    // Publishes "ORVI_STATE_CHANGED" on the event add-on; once.
    void setEventHandler(OrviEventAddOnInterface& eventAddOn);
    // After a debugger changed target state: one event to every stream while stopped.
    void notifyStateChanged();
    uint32_t getCachedRunState() const;

  private:
    void setUp(OrviConnectionInterface* connection, const std::string& name, uint64_t flags);
    void runDescribe();
    void instance_getProperties(OrviRequestContext& context);
    void instance_ping(OrviRequestContext& context);
    void instance_getCppInterfaceOrviInstance(OrviRequestContext& context);
    void dispatchEventCallback(OrviRequestContext& context);
    void sendResponse(const std::vector<uint64_t>& words);
    OrviErrorCode onShutdownLeave(uint64_t, const OrviValueMap&, uint64_t, uint64_t, bool,
                                  std::string&);
    OrviErrorCode onSimulationTimeEvent(uint64_t, const OrviValueMap& fields, uint64_t, uint64_t,
                                        bool, std::string&);
    OrviErrorCode subscribeToSimulationTime();

    OrviLogger logger_;
    OrviFunctionDecoder decoder_;
    OrviInstanceClient client_;
    OrviCallAdapter throwingAdapter_;
    OrviCallAdapter nonThrowingAdapter_;
    OrviCallAdapter* currentAdapter_;
    OrviConnectionInterface* connection_ = nullptr;
    OrviInterface* globalInterface_ = nullptr;
    InstanceInfo info_;
    bool registered_ = false;
    uint64_t channelId_ = kNoChannel;
    OrviValueMap properties_;
    std::map<std::string, OrviEventCallbackDelegate> eventCallbacks_;
    std::unique_ptr<OrviInstanceServices> services_;
    std::function<void()> describe_;
    OrviEventStreamSetInterface* stateChangedStreams_ = nullptr;
    uint32_t cachedRunState_ = kNotSubscribed;
    std::chrono::milliseconds waitTimeout_ = kDefaultWaitTimeout;
    mutable std::mutex mutex_;
};

}  // namespace r0master
}  // namespace orvi
