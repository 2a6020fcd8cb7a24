// The object through which remote debuggers reach one debug target, or the simulation broker.
//
// A target server is the target's callback object (registered with every callback enabled) and
// passes each callback on to the registrations of its clients, in registration order, combining
// their answers (the fan-out); with no client the host console serves application input and
// output. It is also the request server of the channels bound to it: handleRequest decodes a
// remote call, performs it on the target and sends the reply.
//
// Threads: callbacks arrive on the thread that raises them (normally the simulation thread);
// handleRequest, channelClosed and the registration operations run on the channel receiver
// thread. m_mutex guards the registration lists, the pending-input map, the input flag and every
// fan-out from start to end (a registration that waits for its client's reply waits under it).
// Lock order: m_mutex, then the call sender's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/skiv/SKIVCallbackRegistrations.h"
#include "framework/skiv/SKIVProfilingCallbacks.h"
#include "host/InterfaceRegistry.h"
#include "host/SKIV.h"
#include "remote/skiv/SKIVCallReceiver.h"
#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVChannel.h"
#include "remote/skiv/SKIVServerCallback.h"
#include "remote/skiv/SKIVServerErrorCallback.h"
#include "remote/skiv/SKIVServerSimulationCallback.h"
#include "remote/skiv/SKIVWireMarshaller.h"
#include "runtime/engine/SKIVSimulation.h"

namespace ksnapi {

// Collects what a disassembler reports during one call.
class SKIVServerDisassemblerCB : public SKIVDisassemblerCB {
  public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t mode, const char* modename) override;
    void ReceiveSourceReference(SKIVLocation_t addr, const char* sourceFile,
                                uint32_t sourceLine) override;
    void ReceiveDisassembly(SKIVLocation_t addr, const char* opcodes,
                            const char* disassembly) override;

    int32_t m_receiveCount = 0;
    std::vector<uint32_t> m_modeIds;
    std::vector<std::string> m_modeNames;
    SKIVLocation_t m_sourceAddress;
    std::string m_sourceFile;
    uint32_t m_sourceLine = 0;
    std::vector<SKIVLocation_t> m_addresses;
    std::vector<std::string> m_opcodes;
    std::vector<std::string> m_disassembly;
};

// A counting semaphore: count 0 at creation, at most 10.
class SKIVSemaphore {
  public:
    static constexpr unsigned kMaxCount = 10;
    void release();
    void wait();
    // True when no unit was obtained within the time.
    bool waitFor(unsigned milliseconds);

  private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    unsigned m_count = 0;
};

// Where the handler's replies go: the reply sink and the request being served.
struct SKIVReplyRoute {
    IResponseReceiver* sink = nullptr;
    RequestPacket request;
};

class SKIVServer : public SKIVCallbackObj,
                   public SKIVProfilingCallbacks,
                   public SKIVErrorCallback,
                   public SKIVSimulationCallback,
                   public IRequestServer,
                   public tq::SKIVCallbackRegistrations {
  public:
    static constexpr const char* kRegistryName = "ksnapi::SKIVServer";
    static constexpr const char* kCannotAllocate =
        "SKIVServer::handleRequest: cannot allocate data buffer";
    static constexpr const char* kCannotGetCacheLineSize =
        "SKIVServer::handleRequest: cannot get cache len size";
    static constexpr const char* kVersionCommand = "LORV_VERSION ";
    static constexpr const char* kAcceptsAppliInput = "AcceptsAppliInput";
    static constexpr const char* kDefaultInputName = "Debugger";
    static constexpr uint32_t kBypassCommandSize = 100000;
    // No reply, and no buffer behind one, may pass the transport's frame limit.
    static constexpr size_t kReplyLimit = 16u << 20;
    // The handle of the selected simulation on the wire: an id, never an address.
    static constexpr uint64_t kSimulationHandle = 1;

    SKIVServer(IResponseReceiver* replySink, ICallSender* sender);
    ~SKIVServer() override;
    SKIVServer(const SKIVServer&) = delete;
    SKIVServer& operator=(const SKIVServer&) = delete;

    // Simulation thread, before connections are admitted.
    void setTarget(SKIV* target, SKIVWrapperHostInterface* wrapperHost);
    void attachBroker(SKIVBroker* broker);
    void detachFromTarget();

    // The process-wide host interface of the remote server (set by the target registry; none
    // until then).
    static void setHostInterface(SKIVHostInterface* host);
    static SKIVHostInterface* hostInterface();
    // Factory handles are positions in the broker's factory list, counted from 1 (0 is none).
    static uint64_t factoryHandle(uint32_t index) { return uint64_t(index) + 1; }

    // --- Registrations (receiver thread) ---
    SKIVServerCallback* addCallback(IChannel* channel, const uint8_t* enable);
    SKIVServerErrorCallback* addErrorCallback(IChannel* channel, uint64_t handle);
    SKIVServerSimulationCallback* addSimulationCallback(IChannel* channel, uint64_t handle,
                                                        const uint8_t* enable);
    void removeClient(IChannel* channel);
    void removeErrorCallbacks(IChannel* channel);
    void removeSimulationCallbacks(IChannel* channel);
    // The caller holds m_mutex.
    SKIVServerCallback* findCallback(IChannel* channel);
    void acceptAppliInput(IChannel* channel, const std::string& name);
    void notifyInputReady();

    SKIVDisassembler* getDisassembler();
    SKIVProfiling* profiling() const { return m_profiling; }
    uint32_t getVersion() const { return m_version.load(); }
    bool isRegisteredWithTarget() const { return m_registeredWithTarget.load(); }
    bool isSimulationSelected() const { return m_simulationSelected.load(); }
    // The name of the channel's callback registration when it accepts application input,
    // else the empty text.
    std::string inputClientName(IChannel* channel);
    size_t callbackCount();
    size_t errorCallbackCount();
    size_t simulationCallbackCount();

    // --- Interface parts ---
    CAInterface* ObtainInterface(if_name_t name, if_rev_t minRevision,
                                 if_rev_t* revisionOut) override;

    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                    char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                     const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

    void profileResourceAccess(const char* name, uint32_t value) override;
    void profileRegisterHazard(const SKIVRegisterHazard_t* hazard) override;

    void Error(uint32_t first, uint32_t second, uint32_t third, const char* message) override;

    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;

    // One remote call (receiver thread): zero or one reply before it returns.
    void handleRequest(const RequestPacket& packet) override;
    void channelClosed(IChannel* channel) override;

    // --- Reply helpers ---
    // [3][seq] when hasSequence; the writer is left after them.
    static void writeReplyHeader(SKIVWireWriter& w, uint32_t sequence, bool hasSequence);
    void sendReply(const uint8_t* data, uint32_t length);

  private:
    class Dispatch;
    friend class Dispatch;

    using CallbackList = std::vector<std::unique_ptr<SKIVServerCallback>>;
    using ErrorCallbackList = std::vector<std::unique_ptr<SKIVServerErrorCallback>>;
    using SimulationCallbackList = std::vector<std::unique_ptr<SKIVServerSimulationCallback>>;

    // The caller holds m_mutex.
    void removeClientLocked(IChannel* channel);
    bool hasCallbackLocked(IChannel* channel) const;
    void readConsole(uint32_t count, uint32_t* actualCount, char* buffer);
    SKIVCallbackObj* callbackPart() { return this; }
    SKIVSimulationFactory* findFactory(uint64_t handle);

    CallbackList m_callbacks;
    ErrorCallbackList m_errorCallbacks;
    SimulationCallbackList m_simulationCallbacks;
    std::mutex m_mutex;
    std::condition_variable m_inputCond;
    SKIVSimulation* m_simulation = nullptr;
    std::atomic<bool> m_simulationSelected{false};
    std::atomic<bool> m_registeredWithTarget{false};
    std::map<IChannel*, std::string> m_pendingInputClients;
    SKIV* m_target = nullptr;
    SKIVWrapperHostInterface* m_wrapperHost = nullptr;
    SKIVBroker* m_broker = nullptr;
    SKIVWireMarshaller m_marshaller;
    SKIVReplyRoute m_reply;
    std::atomic<uint32_t> m_version{SKIVWireVersion::k2_0};
    SKIVProfiling* m_profiling = nullptr;
    bool m_inputReady = false;
    ICallSender* m_sender;
    CAInterfaceRegistry m_registry{kRegistryName, true};
};

}  // namespace ksnapi
