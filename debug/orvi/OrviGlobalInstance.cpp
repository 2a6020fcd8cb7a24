#include "debug/orvi/OrviGlobalInstance.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "debug/orvi/OrviPlugins.h"
#include "debug/orvi/transport/OrviServiceClient.h"
#include "debug/orvi/transport/OrviTcpServer.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace orvi {
namespace r0master {

namespace {
uint32_t readLogLevel(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return 0;
    return uint32_t(std::strtoull(text, nullptr, 0));
}
}  // namespace

OrviGlobalInstance::OrviGlobalInstance()
    : own_(nullptr, "", OrviInstance::kThrowOnError), proxy_(&defaultProxy_) {
    own_.setInstanceInfoDirectly(0, kName);
    own_.setProperty("instName", std::string(kName));
    own_.setProperty("instId", uint64_t(0));
    logLevel_ = readLogLevel(kLogLevelVariable);
    own_.setConnectionInterface(this);
    uint64_t ownChannel = registerChannel(own_.getOrviInterface());
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        registerInstance(kName, ownChannel, own_.getOrviInterface());
        table_.resize(2);
        std::lock_guard<std::mutex> routeGuard(routeMutex_);
        routes_.resize(2, kFree);
    }
    own_.setProperty("version", std::string(kVersion));
    own_.setProperty("componentName", std::string(kComponentName));
    own_.setProperty("pid", uint64_t(::getpid()));
    addEventSources();
    eventAddOn_.attachTo(own_);
    registerFunctions();
    setOrviAbandonedRequestCheck(&abandonedCheck_);
}

OrviGlobalInstance::~OrviGlobalInstance() {
    clearOrviAbandonedRequestCheck(&abandonedCheck_);
    uint64_t time = getEventTime();
    {
        // The stream sets change on whatever thread serves the event add-on's requests.
        std::unique_lock<std::recursive_mutex> streams = eventAddOn_.lockStreams();
        emitShutdownEvent(shutdownEnterStreams_, time);
        emitShutdownEvent(shutdownLeaveStreams_, time);
    }
    if (retiringServer_.joinable()) retiringServer_.join();
    server_.reset();
    serviceClient_.reset();
    plugins_.clear();
}

void OrviGlobalInstance::emitShutdownEvent(OrviEventSourceStreams& streams, uint64_t time) {
    streams.emitEventBegin(time);
    streams.emitEventEnd();
}

void OrviGlobalInstance::addEventSources() {
    struct Source {
        const char* name;
        const char* description;
        OrviEventSourceStreams* streams;
    };
    const Source sources[] = {
        {kRegistryChangedSource, kRegistryChangedDescription, &registryStreams_},
        {kShutdownEnterSource, kShutdownEnterDescription, &shutdownEnterStreams_},
        {kShutdownLeaveSource, kShutdownLeaveDescription, &shutdownLeaveStreams_},
    };
    for (const Source& s : sources) {
        EventSourceInfo& info = eventAddOn_.addEventSource(s.name);
        info.description = s.description;
        info.createStream = s.streams->getStreamFactory();
        if (s.streams == &registryStreams_) {
            info.addField("EVENT", "string", 0, kEventFieldDescription);
            info.addField("INST_ID", "uint", 8, kInstIdFieldDescription);
            info.addField("INST_NAME", "string", 1, kInstNameFieldDescription);
        }
    }
}

void OrviGlobalInstance::registerFunctions() {
    OrviFunctionDecoder& d = own_.getFunctionDecoder();
    using G = OrviGlobalInstance;
#define QN_REGISTER(name) \
    d.registerFunction(this, &G::name, #name, orviFunctionDescription::name, kOwnerTypeName)
    QN_REGISTER(instanceRegistry_registerInstance);
    QN_REGISTER(instanceRegistry_unregisterInstance);
    QN_REGISTER(instanceRegistry_getList);
    QN_REGISTER(instanceRegistry_getInstanceInfoByInstId);
    QN_REGISTER(instanceRegistry_getInstanceInfoByName);
    QN_REGISTER(perInstanceExecution_setStateAll);
    QN_REGISTER(perInstanceExecution_getStateAll);
    QN_REGISTER(tcpServer_start);
    QN_REGISTER(tcpServer_stop);
    QN_REGISTER(tcpServer_getPort);
    QN_REGISTER(plugin_load);
    QN_REGISTER(service_connect);
    QN_REGISTER(service_disconnect);
#undef QN_REGISTER
}

// ---- channels ----

uint64_t OrviGlobalInstance::registerChannel(OrviInterface* receiver) {
    return channels_.add(
        std::unique_ptr<impl::ChannelEntry>(new impl::OrviInterfaceChannel(receiver)));
}

uint64_t OrviGlobalInstance::registerChannelEntry(std::unique_ptr<impl::ChannelEntry> entry) {
    return channels_.add(std::move(entry));
}

void OrviGlobalInstance::unregisterChannel(uint64_t channelId) {
    // The id is kept from a new channel until the instances are detached: a channel registered
    // meanwhile (say while a send to this one is finishing) would otherwise be given the id and
    // lose the instances registered on it.
    channels_.retire(channelId);
    std::vector<uint64_t> ids;
    const uint64_t closure = ++closures_;
    {
        // Detached at once, so that nothing reaches a receiver that is going and a channel id
        // given out again does not inherit the instances.
        std::lock_guard<std::mutex> guard(registryMutex_);
        std::vector<uint64_t> onIt;
        if (channelId < onChannel_.size()) onIt.swap(onChannel_[channelId]);
        // In the order of their ids, as a walk of the table would take them.
        std::sort(onIt.begin(), onIt.end());
        for (uint64_t id : onIt) {
            InstanceEntry& entry = table_[id];
            if (entry.isFree() || entry.channelId != channelId || entry.detached) continue;
            entry.detached = true;
            entry.receiver = nullptr;
            auto named = names_.find(entry.name);
            if (named != names_.end() && named->second == id) names_.erase(named);
            // What is still under way for it is dropped where it would be served or routed.
            setRoute(id, kDetachedRoute | closure);
            ids.push_back(id);
        }
    }
    abandonAnonymousRequests(channelId);
    channels_.release(channelId);
    // The removal itself tells the watchers, which may wait for their answers: it runs where
    // the registry's requests run, and nobody here waits for it.
    for (uint64_t id : ids) {
        OrviRequest notification;
        notification.beginRequest("instanceRegistry_unregisterInstance", 0);
        notification.params().addMember(OrviU64JsonKey("aInstId"), id);
        notification.setWantsResponse(false);
        try {
            own_.sendRequestAndWait(notification, false);
        } catch (const std::exception&) {
            // Left detached: unreachable and unlisted; the id is not given out again.
        }
    }
}

OrviErrorCode OrviGlobalInstance::processAsyncMessages(bool wait) {
    return proxy_.load()->processAsyncMessages(wait);
}

void OrviGlobalInstance::setOrviProxyInterface(OrviProxyInterface* proxy) {
    proxy_.exchange(proxy ? proxy : &defaultProxy_);
}

void OrviGlobalInstance::setChannelOrigin(uint64_t channelId, const std::string& origin) {
    std::lock_guard<std::mutex> guard(originMutex_);
    origins_[channelId] = origin;
}

bool OrviGlobalInstance::isInstanceOnChannel(uint64_t instId, uint64_t channelId) const {
    std::lock_guard<std::mutex> guard(routeMutex_);
    return instId < routes_.size() && routes_[instId] == channelId;
}

std::string OrviGlobalInstance::getInstanceOrigin(uint64_t instId) const {
    std::lock_guard<std::mutex> guard(registryMutex_);
    return instId < table_.size() ? table_[instId].origin : std::string();
}

// ---- routing ----

void OrviGlobalInstance::printRouted(const uint64_t* message) {
    printOrviMessage(kRoutePrefix, std::cout, message, logLevel_ > 1);
    std::cout.flush();
}

OrviErrorCode OrviGlobalInstance::orviHandleMessage(const uint64_t* message) {
    if (logLevel_ > 0) printRouted(message);
    uint64_t dest = getMessageTargetInstId(message);  // throws -176 for no message header
    const unsigned kind = getMessageKind(message);
    if (dest == 0 && kind == 0xE2 && isAnonymousServedId(getMessageRequestId(message))) {
        answerAnonymous(message);
        return E_ok;
    }
    uint64_t channelId = kFree;
    {
        std::lock_guard<std::mutex> guard(routeMutex_);
        if (dest < routes_.size()) channelId = routes_[dest];
    }
    if (isChannelRoute(channelId)) {
        // The channel stays alive until the hand-over returns (a connection may be closing).
        impl::OrviChannelRegistry::Use use = channels_.use(channelId);
        proxy_.load()->deliver(use.receiver(), dest, message);
        return E_ok;
    }
    if (channelId != kFree && kind == 0xE2) {
        // The answer to a caller whose connection has closed.
        noteDropped(channelId & ~kDetachedRoute);
        return E_ok;
    }
    logger_.orviLogError(kUnknownInstanceLog, static_cast<unsigned long long>(dest));
    if (kind != 0xE0 && kind != 0xE1) return E_ok;
    OrviRequestContext context(message);
    if (context.isNotification()) return E_ok;
    orviHandleMessage(context.setError(E_unknown_instance_id, kUnknownInstanceRouted).data());
    return E_ok;
}

// ---- requests of callers without an instance ----

bool OrviGlobalInstance::adoptAnonymousRequest(uint64_t channelId, uint64_t requestId,
                                               uint64_t& servedId) {
    std::lock_guard<std::mutex> guard(anonymousMutex_);
    if (anonymous_.size() >= kMaxAnonymousRequests) return false;
    uint64_t number;
    do {
        number = nextAnonymous_;
        nextAnonymous_ = (nextAnonymous_ + 1) & (kAnonymousTag - 1);
    } while (anonymous_.count(number));
    anonymous_[number] = AnonymousRequest{channelId, requestId};
    servedId = kAnonymousTag | number;
    return true;
}

size_t OrviGlobalInstance::anonymousRequestCount() const {
    std::lock_guard<std::mutex> guard(anonymousMutex_);
    return anonymous_.size();
}

void OrviGlobalInstance::answerAnonymous(const uint64_t* response) {
    AnonymousRequest request;
    {
        std::lock_guard<std::mutex> guard(anonymousMutex_);
        auto it = anonymous_.find(getMessageRequestId(response) & (kAnonymousTag - 1));
        if (it == anonymous_.end()) {
            // Its connection has closed (or it was answered already): nobody takes it.
            noteDropped(closures_.load());
            return;
        }
        request = it->second;
        anonymous_.erase(it);
    }
    const uint64_t length = getMessageLength(response);
    std::vector<uint64_t> words(response, response + length);
    words[1] = request.requestId;
    try {
        impl::OrviChannelRegistry::Use use = channels_.use(request.channelId);
        use.receiver()->orviHandleMessage(words.data());
    } catch (const std::exception&) {
        // The connection closed meanwhile: nobody is left to answer.
    }
}

void OrviGlobalInstance::abandonAnonymousRequests(uint64_t channelId) {
    // Forgotten at once (whatever never gets an answer is not kept): a request not found
    // when it is served, or its answer when it is routed, is dropped.
    std::lock_guard<std::mutex> guard(anonymousMutex_);
    for (auto it = anonymous_.begin(); it != anonymous_.end();)
        it = it->second.channelId == channelId ? anonymous_.erase(it) : std::next(it);
}

void OrviGlobalInstance::noteDropped(uint64_t closure) {
    // One line per closure, however the drops of closures close together interleave: the
    // closures logged are kept as a window of the latest ones, its first number in the high
    // bits and one bit for each of the window's closures in the low ones. A closure older
    // than the window counts as logged.
    constexpr unsigned kWindow = 16;
    constexpr uint64_t kMask = (uint64_t(1) << kWindow) - 1;
    uint64_t seen = lastLoggedClosure_.load();
    for (;;) {
        uint64_t first = seen >> kWindow, logged = seen & kMask;
        if (closure < first) return;
        if (closure >= first + kWindow) {
            const uint64_t newFirst = closure - kWindow + 1;
            logged = newFirst - first >= kWindow ? 0 : logged >> (newFirst - first);
            first = newFirst;
        }
        const uint64_t bit = uint64_t(1) << (closure - first);
        if (logged & bit) return;
        if (lastLoggedClosure_.compare_exchange_weak(seen, (first << kWindow) | logged | bit))
            break;
    }
    logger_.orviLogInfo("%s", kClosedConnectionDropLog);
}

bool OrviGlobalInstance::isAbandoned(const uint64_t* request) {
    const uint64_t id = getMessageRequestId(request);
    const uint64_t caller = callerInstIdOfRequestId(id);
    if (caller != 0) {
        uint64_t route = kFree;
        {
            std::lock_guard<std::mutex> guard(routeMutex_);
            if (caller < routes_.size()) route = routes_[caller];
        }
        if (isChannelRoute(route) || route == kFree) return false;
        noteDropped(route & ~kDetachedRoute);
        return true;
    }
    if (!isAnonymousServedId(id)) return false;
    {
        std::lock_guard<std::mutex> guard(anonymousMutex_);
        if (anonymous_.count(id & (kAnonymousTag - 1))) return false;
    }
    noteDropped(closures_.load());
    return true;
}

void* OrviGlobalInstance::obtainInterface(uint64_t instId, const std::string& interfaceName) {
    OrviInterface* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        if (isRegisteredLocked(instId)) receiver = table_[instId].receiver;
    }
    if (!receiver) throw OrviErrorException(E_unknown_instance_id);
    return receiver->obtainInterface(instId, interfaceName);
}

}  // namespace r0master
}  // namespace orvi
