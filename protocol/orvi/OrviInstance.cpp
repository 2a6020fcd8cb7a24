#include "protocol/orvi/OrviInstance.h"

#include <cstdio>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviEventPublishing.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviRequestWatchdog.h"
#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kPayloadKey("payload");
constexpr OrviU64JsonKey kEsIdKey("esId");
constexpr OrviU64JsonKey kFieldsKey("fields");
constexpr OrviU64JsonKey kTimeKey("time");
constexpr OrviU64JsonKey kSInstIdKey("sInstId");
constexpr OrviU64JsonKey kSyncEcKey("syncEc");
constexpr OrviU64JsonKey kPointerKey("pointer");
constexpr OrviU64JsonKey kTypeidNameKey("typeidName");
constexpr OrviU64JsonKey kTypeidHashCodeKey("typeidHashCode");
constexpr OrviU64JsonKey kSizeofKey("sizeof");
constexpr OrviU64JsonKey kPidKey("pid");
const char* const kOwner = "OrviInstance";
const char* const kShutdownLeaveCallback = "ec_OrviInstance_ORVI_SHUTDOWN_LEAVE";
const char* const kSimulationTimeCallback = "ec_OrviInstance_SIMULATION_TIME_EVENT";
const char* const kShutdownLeaveDescription =
    "Internal function to mark instance as unregistered when the system shuts down.";

std::string eventCallbackDescription(const std::string& description) {
    return "{descr:'" + description +
           "',args:{  instId:{type:'NumberU64', descr:'Target instance id.'},  "
           "esId:{type:'NumberU64', "
           "descr:'Event stream id.'},  fields:{type:'Object', descr:'Object which contains the "
           "names "
           "and values of event source fields.'},  time:{type:'NumberU64', descr:'Simulation time "
           "timestamp of the event.'},  sInstId:{type:'NumberU64', descr:'Source instId: Instance "
           "which generated and sent this event.'},  syncEc:{type:'Boolean', descr:'Synchronous "
           "callback behaviour.', optional:true},},retval:{type:'Null'}}";
}

// Every instance registers the same few callbacks: each description is built once, and its text
// keeps its address (so its parsed form is found at once).
const std::string& describedCallback(const std::string& description) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> built;
    std::lock_guard<std::mutex> hold(lock);
    auto it = built.find(description);
    if (it == built.end())
        it = built.emplace(description, eventCallbackDescription(description)).first;
    return it->second;
}
}  // namespace

OrviInstance::OrviInstance(OrviConnectionInterface* connection, const std::string& name,
                           uint64_t flags)
    : logger_(name),
      decoder_(logger_),
      client_(*this, logger_),
      throwingAdapter_(&client_, true),
      nonThrowingAdapter_(&client_, false),
      currentAdapter_(&throwingAdapter_) {
    setUp(connection, name, flags);
}

OrviInstance::OrviInstance(const OrviInstanceConstructionInfo& info)
    : OrviInstance(info.connection, info.namePrefix + "." + info.name, info.flags) {}

void OrviInstance::setUp(OrviConnectionInterface* connection, const std::string& name,
                         uint64_t flags) {
    if (connection) setConnectionInterface(connection);
    decoder_.forwardResponsesTo(&client_.pendingRequests);
    // Every instance offers these alike: one shared record each (names, descriptions), the
    // decoder keeps only this instance to call them on.
    using Shared = OrviFunctionDecoder::SharedFunction;
    static const Shared getProperties(
        "instance_getProperties", orviFunctionDescription::instance_getProperties, kOwner,
        &Shared::callMember<OrviInstance, &OrviInstance::instance_getProperties>);
    static const Shared ping("instance_ping", orviFunctionDescription::instance_ping, kOwner,
                             &Shared::callMember<OrviInstance, &OrviInstance::instance_ping>);
    static const Shared getCppInterface(
        "instance_getCppInterfaceOrviInstance",
        orviFunctionDescription::instance_getCppInterfaceOrviInstance, kOwner,
        &Shared::callMember<OrviInstance, &OrviInstance::instance_getCppInterfaceOrviInstance>);
    // An event callback like those registerEventCallback makes, whose delegate is this
    // instance's onShutdownLeave (dispatchEventCallback knows it without a table entry).
    static const Shared shutdownLeave(
        kShutdownLeaveCallback, describedCallback(kShutdownLeaveDescription).c_str(), kOwner,
        &Shared::callMember<OrviInstance, &OrviInstance::dispatchEventCallback>);
    decoder_.registerSharedFunction(getProperties, this);
    decoder_.registerSharedFunction(ping, this);
    decoder_.registerSharedFunction(getCppInterface, this);
    if (globalInterface_ && !name.empty()) {
        OrviErrorCode code = registerInstance(name, flags);
        if (code != E_ok && (flags & kThrowOnError))
            throw OrviErrorExceptionCString(code, kRegistrationFailedMessage);
    }
    decoder_.registerSharedFunction(shutdownLeave, this);
}

OrviInstance::~OrviInstance() {
    if (registered_) {
        try {
            unregisterInstance();
        } catch (...) {
            // The global side is going away; nothing more to tell it.
        }
    }
    // The stream set belongs to the event add-on: disabled before the holder goes.
    if (stateChangedStreams_) stateChangedStreams_->disableAll();
    stateChangedStreams_ = nullptr;
    services_.reset();
}

void OrviInstance::setConnectionInterface(OrviConnectionInterface* connection) {
    connection_ = connection;
    globalInterface_ = connection ? connection->getOrviInterface() : nullptr;
    client_.connection = connection_;
    client_.globalInterface = globalInterface_;
    decoder_.setRemoteOrviInterface(globalInterface_);
}

void OrviInstance::setInstanceInfoDirectly(uint64_t instId, const std::string& instName) {
    info_.instId = instId;
    info_.instName = instName;
    client_.callerId = instId << 32;
    logger_.setName(instName);
    setProperty("instName", instName);
    setProperty("instId", instId);
}

OrviErrorCode OrviInstance::registerInstance(const std::string& name, uint64_t flags) {
    currentAdapter_ = (flags & kThrowOnError) ? &throwingAdapter_ : &nonThrowingAdapter_;
    logger_.setName(name);
    channelId_ = connection_->registerChannel(&decoder_);
    const bool uniquify = (flags & kUniquify) != 0;
    InstanceInfo info;
    bool subscribed = false;
    // An instance of the global instance's own process is registered there without messages.
    const bool inProcess = connection_->registerInProcess(
        name, channelId_, uniquify, kShutdownLeaveCallback, info.instId, info.instName, subscribed);
    if (!inProcess) {
        OrviErrorCode code =
            nonThrowingAdapter_.instanceRegistry_registerInstance(name, channelId_, uniquify, info);
        if (code != E_ok) {
            registered_ = false;
            connection_->unregisterChannel(channelId_);
            channelId_ = kNoChannel;
            return code;
        }
    }
    registered_ = true;
    info_ = info;
    client_.callerId = info.instId << 32;
    setProperty("instName", info.instName);
    setProperty("instId", info.instId);

    if (!inProcess) {
        uint64_t evSrcId = 0;
        try {
            if (nonThrowingAdapter_.event_getEventSource(0, "ORVI_SHUTDOWN_LEAVE", evSrcId) ==
                E_ok) {
                OrviEventStreamCreateOptions options;
                options.ecFunc = kShutdownLeaveCallback;
                uint64_t esId = 0;
                subscribed = nonThrowingAdapter_.eventStream_create(0, evSrcId, info_.instId,
                                                                    options, esId) == E_ok;
            }
        } catch (OrviErrorException&) {
            subscribed = false;
        }
    }
    if (!subscribed) logger_.orviLogWarning("%s\n", kShutdownSubscriptionWarning);
    return E_ok;
}

OrviErrorCode OrviInstance::unregisterInstance() {
    if (!registered_) return E_internal_error;
    registered_ = false;
    OrviErrorCode code = E_internal_error;
    try {
        code = connection_->unregisterInProcess(info_.instId)
                   ? E_ok
                   : currentAdapter_->instanceRegistry_unregisterInstance(info_.instId);
    } catch (...) {
        connection_->unregisterChannel(channelId_);
        channelId_ = kNoChannel;
        throw;
    }
    connection_->unregisterChannel(channelId_);
    channelId_ = kNoChannel;
    return code;
}

bool OrviInstance::sendRequestAndWait(OrviRequest& request, bool throwOnError) {
    if (!globalInterface_) throw OrviErrorException(E_not_connected);
    if (!request.wantsResponse()) {
        sendMessage(request.getMessage());
        return false;
    }
    OrviPendingRequestSet& pending = client_.pendingRequests;
    if (!request.hasResponseArrived()) {
        // A request sent earlier (with no-wait) is not sent again.
        if (request.isIdUnassigned()) {
            request.assignRequestId(client_.callerId | client_.requestCounter.fetch_add(1));
            pending.addRequest(&request);
            try {
                sendMessage(request.getMessage());
            } catch (...) {
                pending.removeRequest(&request);
                throw;
            }
        }
        if (request.isNoWait() && !request.hasResponseArrived()) return false;
    }
    try {
        // Ends the wait when no answer comes in time.
        std::unique_ptr<OrviRequestWatchdog::Watch> watch;
        if (!request.hasResponseArrived() && waitTimeout_.count() > 0)
            watch.reset(
                new OrviRequestWatchdog::Watch(pending, request, globalInterface_,
                                               OrviRequestWatchdog::Clock::now() + waitTimeout_));
        while (!request.hasResponseArrived()) {
            OrviErrorCode code = connection_ ? connection_->processAsyncMessages(true)
                                             : E_current_thread_does_not_have_a_message_queue;
            if (code == E_ok) continue;
            if (code == E_current_thread_does_not_have_a_message_queue) {
                pending.waitForResponse(&request);
                continue;
            }
            throw OrviErrorException(code);
        }
    } catch (...) {
        // The request may die with the exception: a later response must not find it.
        pending.removeRequest(&request);
        throw;
    }
    request.decodeResponse();
    if (request.getErrorCode() == E_ok) return true;
    std::string text = request.getErrorText();
    if (throwOnError) throw OrviErrorExceptionString(request.getErrorCode(), text, std::string());
    client_.lastErrorMessage = text;
    return false;
}

OrviErrorCode OrviInstance::processAsyncMessages() {
    if (!connection_) return E_current_thread_does_not_have_a_message_queue;
    return connection_->processAsyncMessages(false);
}

void OrviInstance::sendMessage(const uint64_t* message) {
    if (!globalInterface_) throw OrviErrorException(E_not_connected);
    globalInterface_->orviHandleMessage(message);
}

void OrviInstance::sendResponse(const std::vector<uint64_t>& words) {
    if (globalInterface_) globalInterface_->orviHandleMessage(words.data());
}

OrviInstanceServices& OrviInstance::getServices() {
    if (describe_) runDescribe();
    if (!services_) services_.reset(new OrviInstanceServices(*this));
    return *services_;
}

void OrviInstance::describeOnFirstUse(std::function<void()> describe) {
    describe_ = std::move(describe);
    if (describe_)
        decoder_.setBeforeFirstRequest([this] { runDescribe(); });
    else
        decoder_.setBeforeFirstRequest(nullptr);
}

void OrviInstance::runDescribe() {
    // Taken first: describing asks for the services itself.
    const std::function<void()> describe = std::move(describe_);
    describe_ = nullptr;
    decoder_.setBeforeFirstRequest(nullptr);
    if (describe) describe();
}

void OrviInstance::instance_getProperties(OrviRequestContext& context) {
    writeObjectMap(context.beginResult(), properties_);
    sendResponse(context.finishResponse());
}

void OrviInstance::instance_ping(OrviRequestContext& context) {
    OrviValue payload;
    if (context.getOptionalArgValue(kPayloadKey, payload))
        sendResponse(context.setResult(payload));
    else
        sendResponse(context.setResultNull());
}

void OrviInstance::instance_getCppInterfaceOrviInstance(OrviRequestContext& context) {
    OrviU64JsonWriter& w = context.beginResult();
    {
        OrviU64JsonWriterScope object = w.beginObject();
        object.addMember(kPointerKey, uint64_t(reinterpret_cast<uintptr_t>(this)));
        object.addMember(kTypeidNameKey, std::string(typeid(*this).name()));
        object.addMember(kTypeidHashCodeKey, uint64_t(typeid(*this).hash_code()));
        object.addMember(kSizeofKey, uint64_t(sizeof(*this)));
        object.addMember(kPidKey, uint64_t(getProcessId()));
    }
    sendResponse(context.finishResponse());
}

void OrviInstance::registerEventCallback(OrviEventCallbackFunction function,
                                         const std::string& name, const std::string& description,
                                         const char* ownerTypeName) {
    OrviEventCallbackDelegate delegate(
        reinterpret_cast<void*>(function),
        [](void* f, uint64_t esId, const OrviValueMap& fields, uint64_t time, uint64_t sInstId,
           bool syncEc, std::string& message) -> OrviErrorCode {
            return reinterpret_cast<OrviEventCallbackFunction>(f)(esId, fields, time, sInstId,
                                                                  syncEc, message);
        });
    registerEventCallback(delegate, name, description, ownerTypeName);
}

void OrviInstance::registerEventCallback(const OrviEventCallbackDelegate& delegate,
                                         const std::string& name, const std::string& description,
                                         const char* ownerTypeName) {
    eventCallbacks_[name] = delegate;
    decoder_.registerFunction(this, &OrviInstance::dispatchEventCallback, name,
                              describedCallback(description).c_str(), ownerTypeName);
}

void OrviInstance::unregisterEventCallback(const std::string& name) {
    decoder_.unregisterFunction(name);
    eventCallbacks_.erase(name);
}

void OrviInstance::dispatchEventCallback(OrviRequestContext& context) {
    std::string name = context.getMethod();
    auto it = eventCallbacks_.find(name);
    // The shared shutdown callback setUp registers has no table entry.
    const bool ownShutdownLeave = it == eventCallbacks_.end() && name == kShutdownLeaveCallback;
    if (it == eventCallbacks_.end() && !ownShutdownLeave)
        throw OrviErrorExceptionString(E_function_not_supported_by_instance,
                                       OrviFunctionDecoder::kFunctionNotSupportedMessage,
                                       std::string());
    uint64_t esId = context.getArgU64(kEsIdKey);
    OrviValueMap fields = context.getArgMap(kFieldsKey);
    uint64_t time = context.getArgU64(kTimeKey);
    uint64_t sInstId = context.getArgU64(kSInstIdKey);
    bool syncEc = false;
    context.getOptionalArgBool(kSyncEcKey, syncEc);
    std::string message;
    // Copied: the callback may unregister itself.
    OrviEventCallbackDelegate delegate =
        ownShutdownLeave
            ? OrviEventCallbackDelegate::bind<OrviInstance, &OrviInstance::onShutdownLeave>(this)
            : it->second;
    OrviErrorCode code = delegate(esId, fields, time, sInstId, syncEc, message);
    if (!context.isNotification()) {
        sendResponse(code != E_ok ? context.setError(code, message) : context.setResultNull());
    } else if (code != E_ok) {
        logger_.orviLogError("%s returned %s: %s", name.c_str(), orviErrorCodeName(code),
                             message.c_str());
    }
}

OrviErrorCode OrviInstance::onShutdownLeave(uint64_t, const OrviValueMap&, uint64_t, uint64_t, bool,
                                            std::string&) {
    registered_ = false;
    return E_ok;
}

void OrviInstance::setEventHandler(OrviEventAddOnInterface& eventAddOn) {
    if (stateChangedStreams_) throw OrviInternalError("OrviInstance event handler is already set");
    uint64_t evSrcId = 0;
    stateChangedStreams_ = &eventAddOn.addEventSourceWithStreamSet(
        kStateChangedSource, kStateChangedDescription, {}, evSrcId,
        [this] { return subscribeToSimulationTime(); });
    registerEventCallback<OrviInstance, &OrviInstance::onSimulationTimeEvent>(
        this, kSimulationTimeCallback, "Internal function to update cached simulation run state.",
        kOwner);
}

OrviErrorCode OrviInstance::subscribeToSimulationTime() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (cachedRunState_ != kNotSubscribed) return E_ok;
    }
    // The calls below serve incoming messages while they wait, and those may need the mutex
    // (the simulation-time callback, a nested stream creation): it is not held across them.
    try {
        OrviCallAdapter& adapter = *currentAdapter_;
        uint64_t evSrcId = 0;
        if (adapter.event_getEventSource(1, "ORVI_SIMULATION_TIME_EVENT", evSrcId) != E_ok)
            return E_error_creating_event_stream;
        std::vector<std::string> fields{"RUNNING"};
        OrviEventStreamCreateOptions options;
        options.fields = &fields;
        options.ecFunc = kSimulationTimeCallback;
        options.syncEc = true;
        uint64_t esId = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (cachedRunState_ != kNotSubscribed)
                return E_ok;  // a nested creation got there first
        }
        if (adapter.eventStream_create(1, evSrcId, info_.instId, options, esId) != E_ok)
            return E_error_creating_event_stream;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (cachedRunState_ == kNotSubscribed) cachedRunState_ = kSubscribed;
        }
        OrviSimulationTime time;
        if (adapter.getSimulationTime(1, time) != E_ok) return E_error_creating_event_stream;
        std::lock_guard<std::mutex> guard(mutex_);
        if (cachedRunState_ == kSubscribed) cachedRunState_ = time.running ? kRunning : kStopped;
    } catch (OrviErrorException&) {
        return E_error_creating_event_stream;
    }
    return E_ok;
}

OrviErrorCode OrviInstance::onSimulationTimeEvent(uint64_t, const OrviValueMap& fields, uint64_t,
                                                  uint64_t, bool, std::string&) {
    auto it = fields.find("RUNNING");
    if (it == fields.end()) return E_ok;
    bool running = it->second.getBoolLenient(false);
    std::lock_guard<std::mutex> guard(mutex_);
    cachedRunState_ = running ? kRunning : kStopped;
    return E_ok;
}

uint32_t OrviInstance::getCachedRunState() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return cachedRunState_;
}

void OrviInstance::notifyStateChanged() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (cachedRunState_ != kStopped) return;
    }
    // Emitted without the mutex: a synchronous callback serves messages while it waits.
    if (!stateChangedStreams_ || stateChangedStreams_->empty()) return;
    stateChangedStreams_->emitEventBegin(0);
    stateChangedStreams_->emitEventEnd();
}

}  // namespace r0master
}  // namespace orvi
