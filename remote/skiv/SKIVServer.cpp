#include "remote/skiv/SKIVServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "remote/skiv/ServerLines.h"

namespace ksnapi {

namespace {

std::atomic<SKIVHostInterface*> g_hostInterface{nullptr};

template <typename List>
void eraseChannel(List& list, IChannel* channel) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& r) { return r->getChannel() == channel; }),
               list.end());
}

}  // namespace

// ---- SKIVServerDisassemblerCB ----

void SKIVServerDisassemblerCB::ReceiveModeName(uint32_t mode, const char* modename) {
    ++m_receiveCount;
    m_modeIds.push_back(mode);
    m_modeNames.emplace_back(modename ? modename : "");
}

void SKIVServerDisassemblerCB::ReceiveSourceReference(SKIVLocation_t addr, const char* sourceFile,
                                                      uint32_t sourceLine) {
    ++m_receiveCount;
    m_sourceAddress = addr;
    m_sourceFile = sourceFile ? sourceFile : "";
    m_sourceLine = sourceLine;
}

void SKIVServerDisassemblerCB::ReceiveDisassembly(SKIVLocation_t addr, const char* opcodes,
                                                  const char* disassembly) {
    ++m_receiveCount;
    m_addresses.push_back(addr);
    m_opcodes.emplace_back(opcodes ? opcodes : "");
    m_disassembly.emplace_back(disassembly ? disassembly : "");
}

// ---- SKIVSemaphore ----

void SKIVSemaphore::release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count < kMaxCount) ++m_count;
    m_cond.notify_one();
}

void SKIVSemaphore::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [&] { return m_count > 0; });
    --m_count;
}

bool SKIVSemaphore::waitFor(unsigned milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [&] { return m_count > 0; }))
        return true;
    --m_count;
    return false;
}

// ---- Construction and attachment ----

SKIVServer::SKIVServer(IResponseReceiver* replySink, ICallSender* sender) : m_sender(sender) {
    m_marshaller.setVersion(SKIVWireVersion::k2_0);
    m_reply.sink = replySink;
    m_registry.RegisterInterface(SKIVCallbackObj::IFNAME(), 0, static_cast<SKIVCallbackObj*>(this));
    m_registry.RegisterInterface(SKIVProfilingCallbacks::IFNAME(), 0,
                                 static_cast<SKIVProfilingCallbacks*>(this));
    m_registry.RegisterInterface(SKIVErrorCallback::IFNAME(), 0,
                                 static_cast<SKIVErrorCallback*>(this));
    m_registry.RegisterInterface(SKIVSimulationCallback::IFNAME(), 0,
                                 static_cast<SKIVSimulationCallback*>(this));
}

SKIVServer::~SKIVServer() {
    // Before anything goes: no target may call a half-destroyed server, also after a kill.
    withdrawAll();
    if (m_simulation) m_simulation->RemoveCallbackObject(this);
}

void SKIVServer::setTarget(SKIV* target, SKIVWrapperHostInterface* wrapperHost) {
    m_target = target;
    if (target) {
        char enable[SKIV_CB_Last];
        std::memset(enable, 1, sizeof enable);
        m_registeredWithTarget =
            target->SKIVXfaceAddCallback(callbackPart(), enable) == SKIV_STATUS_OK;
        m_profiling = static_cast<SKIVProfiling*>(
            target->ObtainInterface(SKIVProfiling::IFNAME(), 0, nullptr));
    }
    m_wrapperHost = wrapperHost;
}

void SKIVServer::attachBroker(SKIVBroker* broker) {
    m_broker = broker;
    m_target = nullptr;
}

void SKIVServer::detachFromTarget() {
    if (m_target && m_registeredWithTarget) {
        m_target->SKIVXfaceRemoveCallback(callbackPart());
        m_registeredWithTarget = false;
        m_simulationSelected = false;
    }
}

void SKIVServer::setHostInterface(SKIVHostInterface* host) { g_hostInterface = host; }
SKIVHostInterface* SKIVServer::hostInterface() { return g_hostInterface.load(); }

CAInterface* SKIVServer::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                         if_rev_t* revisionOut) {
    return m_registry.ObtainInterface(name, minRevision, revisionOut);
}

SKIVDisassembler* SKIVServer::getDisassembler() {
    return m_target ? m_target->SKIVGetDisassembler() : nullptr;
}

// ---- Registrations ----

SKIVServerCallback* SKIVServer::addCallback(IChannel* channel, const uint8_t* enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SKIVServerCallback* registration = findCallback(channel);
    if (!registration || channel->isValid()) {
        m_callbacks.push_back(
            std::make_unique<SKIVServerCallback>(m_marshaller, channel, m_sender, enable));
        registration = m_callbacks.back().get();
    }
    auto pending = m_pendingInputClients.find(channel);
    if (pending != m_pendingInputClients.end()) {
        registration->setEnabled(SKIV_CB_AppliInput, true);
        registration->setName(pending->second);
        m_pendingInputClients.erase(pending);
    }
    return registration;
}

SKIVServerErrorCallback* SKIVServer::addErrorCallback(IChannel* channel, uint64_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorCallbacks.push_back(
        std::make_unique<SKIVServerErrorCallback>(m_marshaller, channel, m_sender, handle));
    return m_errorCallbacks.back().get();
}

SKIVServerSimulationCallback* SKIVServer::addSimulationCallback(IChannel* channel, uint64_t handle,
                                                                const uint8_t* enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_simulationCallbacks.push_back(std::make_unique<SKIVServerSimulationCallback>(
        m_marshaller, channel, m_sender, handle, enable));
    return m_simulationCallbacks.back().get();
}

void SKIVServer::removeClientLocked(IChannel* channel) {
    eraseChannel(m_callbacks, channel);
    eraseChannel(m_errorCallbacks, channel);
    eraseChannel(m_simulationCallbacks, channel);
    m_inputCond.notify_all();
}

void SKIVServer::removeClient(IChannel* channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    removeClientLocked(channel);
}

void SKIVServer::removeErrorCallbacks(IChannel* channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    eraseChannel(m_errorCallbacks, channel);
}

void SKIVServer::removeSimulationCallbacks(IChannel* channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    eraseChannel(m_simulationCallbacks, channel);
}

SKIVServerCallback* SKIVServer::findCallback(IChannel* channel) {
    for (auto& r : m_callbacks)
        if (r->getChannel() == channel) return r.get();
    return nullptr;
}

bool SKIVServer::hasCallbackLocked(IChannel* channel) const {
    return std::any_of(m_callbacks.begin(), m_callbacks.end(),
                       [&](const auto& r) { return r->getChannel() == channel; });
}

void SKIVServer::acceptAppliInput(IChannel* channel, const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (SKIVServerCallback* registration = findCallback(channel)) {
        registration->setEnabled(SKIV_CB_AppliInput, true);
        registration->setName(name);
    } else {
        m_pendingInputClients[channel] = name;
    }
}

void SKIVServer::notifyInputReady() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputReady = true;
    m_inputCond.notify_all();
}

void SKIVServer::channelClosed(IChannel* channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    removeClientLocked(channel);
    // The channel object goes away after this call; a later one may reuse its address.
    m_pendingInputClients.erase(channel);
}

std::string SKIVServer::inputClientName(IChannel* channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SKIVServerCallback* registration = findCallback(channel);
    return registration && registration->isEnabled(SKIV_CB_AppliInput) ? registration->getName()
                                                                       : std::string();
}

size_t SKIVServer::callbackCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks.size();
}

size_t SKIVServer::errorCallbackCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorCallbacks.size();
}

size_t SKIVServer::simulationCallbackCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_simulationCallbacks.size();
}

// ---- Fan-out ----

uint32_t SKIVServer::appliOpen(const char* sFileName, const char* mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t result = 0xFFFFFFFFu;
    for (auto& r : m_callbacks) result = r->appliOpen(sFileName, mode);
    return result;
}

void SKIVServer::readConsole(uint32_t count, uint32_t* actualCount, char* buffer) {
    if (m_wrapperHost)
        m_wrapperHost->readConsoleInput(0, count, actualCount, buffer);
    else if (actualCount)
        *actualCount = 0;
}

void SKIVServer::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                            char* buffer) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (streamId != 0) {
        for (auto& r : m_callbacks) r->appliInput(streamId, count, actualCount, buffer);
        return;
    }
    SKIVServerCallback* accepting = nullptr;
    for (auto& r : m_callbacks)
        if (r->isEnabled(SKIV_CB_AppliInput)) {
            accepting = r.get();
            break;
        }
    if (!accepting) {
        lock.unlock();
        readConsole(count, actualCount, buffer);
        return;
    }
    IChannel* channel = accepting->getChannel();
    m_inputReady = false;
    accepting->appliInput(0, count, actualCount, buffer);
    m_inputCond.wait(lock, [&] { return m_inputReady || !hasCallbackLocked(channel); });
    SKIVServerCallback* again = findCallback(channel);
    if (!again) {
        lock.unlock();
        readConsole(count, actualCount, buffer);
        return;
    }
    again->appliInput(0, count, actualCount, buffer);
}

void SKIVServer::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                             const char* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool delivered = false;
    for (auto& r : m_callbacks)
        if (r->isEnabled(SKIV_CB_AppliOutput)) {
            r->appliOutput(streamId, count, actualCount, buffer);
            delivered = true;
        }
    if (delivered) return;
    // Cut at the first zero byte, as every text is.
    std::string text = buffer ? std::string(buffer, strnlen(buffer, count)) : std::string();
    for (auto& r : m_callbacks)
        if (r->isEnabled(SKIV_CB_String)) {
            r->doString(text.c_str());
            delivered = true;
        }
    if (delivered) {
        if (actualCount) *actualCount = count;
        return;
    }
    printServerText(text);
}

uint32_t SKIVServer::appliClose(uint32_t streamID) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t result = 0xFFFFFFFFu;
    for (auto& r : m_callbacks) result = r->appliClose(streamID);
    return result;
}

void SKIVServer::doString(const char* stringArg) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_callbacks) r->doString(stringArg);
}

void SKIVServer::modeChange(uint32_t newMode, uint32_t bptNumber) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_callbacks) r->modeChange(newMode, bptNumber);
}

void SKIVServer::reset(uint32_t resetLevel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_callbacks) r->reset(resetLevel);
}

void SKIVServer::cycleTick() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_callbacks) r->cycleTick();
}

void SKIVServer::killInterface() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_simulationSelected = false;
    m_registeredWithTarget = false;
    std::vector<SKIVServerCallback*> copy;
    for (auto& r : m_callbacks) copy.push_back(r.get());
    for (SKIVServerCallback* r : copy) {
        auto still = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                                  [&](const auto& p) { return p.get() == r; });
        if (still == m_callbacks.end()) continue;
        IChannel* channel = r->getChannel();
        r->killInterface();
        removeClientLocked(channel);
    }
}

uint32_t SKIVServer::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t result = 0;
    for (auto& r : m_callbacks)
        result = r->bypass(commandLength, command, maxResponseLength, response);
    return result;
}

uint32_t SKIVServer::lookupSymbol(uint32_t symbolLength, const char* symbol,
                                  uint32_t maxResponseLength, char* response) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t result = 0;
    for (auto& r : m_callbacks)
        result = r->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
    return result;
}

void SKIVServer::refresh(uint32_t refreshReason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_callbacks) r->refresh(refreshReason);
}

void SKIVServer::profileResourceAccess(const char* name, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_callbacks) r->profileResourceAccess(name, value);
}

void SKIVServer::profileRegisterHazard(const SKIVRegisterHazard_t* hazard) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_callbacks) r->profileRegisterHazard(hazard);
}

void SKIVServer::Error(uint32_t first, uint32_t second, uint32_t third, const char* message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_errorCallbacks) r->Error(first, second, third, message);
}

void SKIVServer::simMessage(const char* message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& r : m_simulationCallbacks) r->simMessage(message);
}

void SKIVServer::simShutdown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_target && m_registeredWithTarget) {
        m_target->SKIVXfaceRemoveCallback(callbackPart());
        m_registeredWithTarget = false;
        m_simulationSelected = false;
    }
    for (auto& r : m_simulationCallbacks) r->simShutdown();
}

void SKIVServer::simKilled() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_simulationSelected = false;
    for (auto& r : m_simulationCallbacks) r->simKilled();
}

// ---- Replies ----

void SKIVServer::writeReplyHeader(SKIVWireWriter& w, uint32_t sequence, bool hasSequence) {
    if (!hasSequence) return;
    SKIVWireMarshaller::writeU32(w, SKIVCallSender::kSequenceWord);
    SKIVWireMarshaller::writeU32(w, sequence);
}

void SKIVServer::sendReply(const uint8_t* data, uint32_t length) {
    if (!m_reply.sink) return;
    RequestPacket reply;
    reply.block.length = length;
    reply.block.data = const_cast<uint8_t*>(data);
    reply.channel = m_reply.request.channel;
    m_reply.sink->sendResponse(reply);
}

}  // namespace ksnapi
