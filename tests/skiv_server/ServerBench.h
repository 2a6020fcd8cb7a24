// Test benches of the remote SKIV server object: a test target with canned answers, the host
// side, a profiling side and a disassembler, an in-process channel, a reply sink and the
// packet builder the tables are written with.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/skiv/SKIVAllUnsupported.h"
#include "remote/skiv/ConnServer.h"
#include "remote/skiv/IPCReceiver.h"
#include "remote/skiv/SKIVCallReceiver.h"
#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVServer.h"

namespace skivserver {

using Bytes = std::vector<uint8_t>;

// Little-endian packet builder.
struct Pk {
    Bytes b;
    Pk& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Pk& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Pk& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Pk& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    // An address: 4 bytes at exactly 2.0, else 8.
    Pk& a(uint32_t version, uint64_t v) { return version == 0x20000 ? u32(uint32_t(v)) : u64(v); }
    Pk& raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Pk& text(const std::string& s, bool terminator = true) {
        if (!s.empty()) {
            const size_t at = b.size();
            b.resize(at + s.size());
            std::memcpy(b.data() + at, s.data(), s.size());
        }
        if (terminator) b.push_back(0);
        return *this;
    }
    // P: length + 1, the characters, the terminator.
    Pk& p(const std::string& s) { return u32(uint32_t(s.size() + 1)).text(s); }
    Pk& zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

std::string hex(const Bytes& b);

// An in-process channel that records what is sent on it. A responder, when set, answers every
// block sent (on a thread of its own, as a client's reply would arrive).
class TestChannel : public ksnapi::IChannel {
  public:
    explicit TestChannel(uint32_t version = 0, bool loopback = true)
        : m_version(version), m_loopback(loopback) {}
    ~TestChannel() override;

    uint32_t getVersion() override { return m_version; }
    void setVersion(uint32_t v) override { m_version = v; }
    ksnapi::IRequestServer* getHandler() override { return handler; }
    bool send(const DataBlock& block) override;
    bool sendResponse(const DataBlock& block) override { return send(block); }
    bool isValid() override { return true; }
    void disconnect() override;
    bool isPeerLoopback() override { return m_loopback; }
    int getChannelId() override { return 7; }

    std::vector<Bytes> sent();
    // Codes of the callback packets sent (word 1, or word 3 behind a sequence pair).
    std::vector<uint32_t> callbackCodes();
    int disconnects();
    void joinResponders();

    ksnapi::IRequestServer* handler = nullptr;
    std::function<void(const Bytes&)> responder;

  private:
    std::atomic<uint32_t> m_version;
    bool m_loopback;
    std::mutex m_mutex;
    std::vector<Bytes> m_sent;
    std::vector<std::thread> m_threads;
    int m_disconnects = 0;
};

// Records the server's replies.
class ReplySink : public ksnapi::IResponseReceiver {
  public:
    void sendResponse(const ksnapi::RequestPacket& packet) override;
    std::vector<Bytes> replies;
    std::vector<ksnapi::IChannel*> channels;
};

class TestHost : public ksnapi::SKIVWrapperHostInterface {
  public:
    void setServer(ksnapi::SKIVServer*) override {}
    ksnapi::SKIV* getTarget() override { return nullptr; }
    ksnapi::SKIVReturn_t addRef(uint16_t* count) override;
    ksnapi::SKIVReturn_t release(uint16_t count) override;
    void afterRelease() override { ++afterReleases; }
    void setProtocolVersion(uint32_t version) override { protocolVersion = version; }
    ksnapi::SKIVReturn_t setApplication(const char* fileName) override;
    void output(const char*) override {}
    void readConsoleInput(uint32_t flag, uint32_t count, uint32_t* actualCount,
                          char* buffer) override;

    int afterReleases = 0;
    uint32_t protocolVersion = 0;
    uint16_t released = 0;
    std::string application;
    std::string consoleLine = "typed\n";
    int consoleReads = 0;
};

class TestHostInterface : public ksnapi::SKIVHostInterface {
  public:
    void simulationSelected() override { ++selections; }
    void shutdownRequested(bool shutdown) override { shutdowns.push_back(shutdown); }
    void handleCall(ksnapi::RequestPacket, ksnapi::ICallReceiver*) override {}
    void getTargetInfo(const PortmapInstance&, ksnapi::SKIVTargetInfo_t*) override {}
    int selections = 0;
    std::vector<bool> shutdowns;
};

// Records and answers every profiling operation with small fixed lists.
class TestProfiling : public ksnapi::SKIVProfiling {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    ksnapi::SKIVReturn_t ProfileSetup(uint32_t, uint32_t count,
                                      const ksnapi::SKIVProfileSetupEntry_t*) override;
    ksnapi::SKIVReturn_t ProfileControl(uint32_t control) override;
    ksnapi::SKIVReturn_t ProfileTraceControl(uint32_t, uint32_t, uint32_t) override { return 0; }
    ksnapi::SKIVReturn_t ProfileGetExecution(uint32_t* info, uint32_t, uint32_t count,
                                             uint32_t* actual, uint64_t* values) override;
    ksnapi::SKIVReturn_t ProfileGetMemory(uint32_t* info, uint32_t start, uint32_t count,
                                          uint32_t* actual, uint64_t* values) override {
        return ProfileGetExecution(info, start, count, actual, values);
    }
    ksnapi::SKIVReturn_t ProfileGetTrace(uint32_t, uint32_t count, uint32_t* actual,
                                         ksnapi::SKIVTraceEntry_t* entries) override;
    ksnapi::SKIVReturn_t ProfileGetRegAccesses(uint32_t, uint32_t, ksnapi::SKIVRegAccessCount_t*,
                                               uint32_t* actual) override;
    ksnapi::SKIVReturn_t ProfileSetRegAccesses(uint32_t, uint32_t count,
                                               const ksnapi::SKIVRegAccessCount_t*,
                                               uint32_t* actual) override;
    ksnapi::SKIVReturn_t ProfileGetMemAccesses(ksnapi::SKIVFullAddress_t, uint32_t,
                                               ksnapi::SKIVMemAccessCount_t*,
                                               uint32_t* actual) override;
    ksnapi::SKIVReturn_t ProfileSetMemAccesses(ksnapi::SKIVFullAddress_t, uint32_t count,
                                               const ksnapi::SKIVMemAccessCount_t*,
                                               uint32_t* actual) override;
    ksnapi::SKIVReturn_t ProfileGetAddrExecutionFrequency(uint64_t, uint32_t count,
                                                          uint64_t* values,
                                                          uint32_t* actual) override;
    ksnapi::SKIVReturn_t ProfileSetAddrExecutionFrequency(uint64_t, uint32_t count,
                                                          const uint64_t* values,
                                                          uint32_t* actual) override;
    ksnapi::SKIVReturn_t GetNumberOfInstructions(uint32_t* count) override;
    ksnapi::SKIVReturn_t InitInstructionResultArray(uint32_t, ksnapi::SKIVInstructionResult_t*,
                                                    uint32_t* actual) override;
    ksnapi::SKIVReturn_t GetInstructionExecutionFrequency(uint32_t count,
                                                          ksnapi::SKIVInstructionResult_t* entries,
                                                          uint32_t* actual) override;
    ksnapi::SKIVReturn_t SetInstructionExecutionFrequency(
        uint32_t count, const ksnapi::SKIVInstructionResult_t* entries, uint32_t* actual) override;
    ksnapi::SKIVReturn_t RegisterProfileResourceAccess(const char* name, uint32_t value) override;
    ksnapi::SKIVReturn_t UnregisterProfileResourceAccess(const char*) override { return 0; }
    ksnapi::SKIVReturn_t RegisterCallBack(ksnapi::SKIVProfilingCallbacks* callbacks) override;
    ksnapi::SKIVReturn_t UnregisterCallBack(ksnapi::SKIVProfilingCallbacks*) override { return 0; }

    std::vector<std::string> calls;
    ksnapi::SKIVProfilingCallbacks* callbacks = nullptr;
    std::vector<uint32_t> ids;
    std::vector<uint64_t> counts;
};

// Reports three instructions at 0x100, 0x102, 0x104 and two modes.
class TestDisassembler : public ksnapi::SKIVDisassembler {
  public:
    uint32_t GetType() override { return 9; }
    uint32_t GetModeCount() override { return 2; }
    void GetModeNames(ksnapi::SKIVDisassemblerCB* callback) override;
    uint32_t GetCurrentMode() override { return 1; }
    ksnapi::SKIVReturn_t GetSourceReferenceForAddress(ksnapi::SKIVDisassemblerCB* callback,
                                                      ksnapi::SKIVLocation_t address) override;
    ksnapi::SKIVReturn_t GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                      ksnapi::SKIVLocation_t* address) override;
    ksnapi::SKIVReturn_t GetDisassembly(ksnapi::SKIVDisassemblerCB* callback,
                                        ksnapi::SKIVLocation_t address,
                                        ksnapi::SKIVLocation_t* nextAddr, uint32_t mode,
                                        uint32_t desiredCount) override;
    ksnapi::SKIVReturn_t GetInstructionType(ksnapi::SKIVLocation_t address,
                                            uint32_t* insn_type) override;
};

// A target with canned answers for the calls the tables use; every other call is unsupported.
class TestTarget : public ksnapi::SKIVAllUnsupported, public tq::SKIVCallbackRegistrations::Holder {
  public:
    // A tracking callback object removes itself through this.
    void dropRegistration(void* callback) override;
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override;
    ksnapi::SKIVReturn_t SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj* callback,
                                              const char* enable) override;
    ksnapi::SKIVReturn_t SKIVXfaceRemoveCallback(ksnapi::SKIVCallbackObj* callback) override;
    ksnapi::SKIVReturn_t SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                         uint32_t maxResponseLength, char* response) override;
    ksnapi::SKIVReturn_t SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) override;
    ksnapi::SKIVReturn_t SKIVRegGetGroups(uint32_t, uint32_t desired, uint32_t* actual,
                                          ksnapi::SKIVRegGroup_t* groups) override;
    ksnapi::SKIVReturn_t SKIVRegRead(uint32_t regCount, ksnapi::SKIVReg_t* reg,
                                     uint32_t* numRegsRead, bool) override;
    ksnapi::SKIVReturn_t SKIVMemRead(ksnapi::SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data,
                                     uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVMemWrite(ksnapi::SKIVAddrComplete_t startAddress,
                                      uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVExecGetMode(uint32_t* execMode) override;
    ksnapi::SKIVReturn_t SKIVExecLoadApplication(const char* filename, bool, bool,
                                                 const char*) override;
    ksnapi::SKIVReturn_t SKIVGetParameterValues(uint32_t parameterCount, uint32_t* actual,
                                                ksnapi::SKIVParameterValue_t* values) override;
    ksnapi::SKIVReturn_t SKIVGetCacheInfo(uint32_t memSpaceID,
                                          ksnapi::SKIVCacheInfo_t* cacheInfo) override;
    ksnapi::SKIVReturn_t SKIVCacheRead(ksnapi::SKIVAddrComplete_t addr, uint32_t linesToRead,
                                       uint8_t* data, uint8_t* tags, bool* is_dirty, bool* is_valid,
                                       uint32_t* numLinesRead, bool) override;
    uint64_t SKIVGetPC() override { return 0x1234; }
    uint64_t SKIVGetPC(bool* isVirtual) override;
    ksnapi::SKIVDisassembler* SKIVGetDisassembler() override { return disassembler; }

    ksnapi::SKIVReturn_t addCallbackStatus = 0;
    ksnapi::SKIVCallbackObj* callback = nullptr;
    int removals = 0;
    std::vector<std::string> bypasses;
    std::vector<std::string> loads;
    Bytes written;
    uint64_t lastReadAddress = 0;
    uint8_t lastSideEffects = 0xFF;
    ksnapi::SKIVReturn_t errorStatus = 0;
    ksnapi::SKIVProfiling* profiling = nullptr;
    ksnapi::SKIVDisassembler* disassembler = nullptr;
};

// A simulation and a broker with one simulation and (optionally) one factory.
class TestSimulation : public ksnapi::SKIVSimulation {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    void Release(bool shutdown) override { releases.push_back(shutdown); }
    void AddCallbackObject(ksnapi::SKIVSimulationCallback*) override {}
    void RemoveCallbackObject(ksnapi::SKIVSimulationCallback* cb) override {
        removed.push_back(cb);
    }
    ksnapi::SKIVReturn_t GetTargetInfos(uint32_t start, uint32_t desired,
                                        ksnapi::SKIVTargetInfo_t* out, uint32_t* actual) override;
    ksnapi::CAInterface* GetTarget(uint32_t) override { return nullptr; }
    std::vector<bool> releases;
    std::vector<ksnapi::SKIVSimulationCallback*> removed;
};

class TestFactory : public ksnapi::SKIVSimulationFactory {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    const char* GetName() override { return "factory"; }
    const char* GetDescription() override { return "makes one"; }
    ksnapi::SKIVReturn_t GetParameterInfos(uint32_t start, uint32_t desired,
                                           ksnapi::SKIVParameterInfo_t* out,
                                           uint32_t* actual) override;
    ksnapi::SKIVSimulation* Instantiate(const ksnapi::SKIVParameterValue_t* parameters,
                                        ksnapi::SKIVErrorCallback*, ksnapi::SKIVSimulationCallback*,
                                        const uint8_t*) override;
    TestSimulation* made = nullptr;
    std::vector<uint32_t> parameterIds;
    int instantiations = 0;
};

class TestBroker : public ksnapi::SKIVBroker {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    void Release() override {}
    ksnapi::SKIVReturn_t GetSimulationFactories(uint32_t start, uint32_t desired, uint32_t* actual,
                                                ksnapi::SKIVSimulationFactory** out) override;
    ksnapi::SKIVReturn_t GetSimulationInfos(uint32_t start, uint32_t desired,
                                            ksnapi::SKIVSimulationInfo_t* out,
                                            uint32_t* actual) override;
    ksnapi::SKIVSimulation* SelectSimulation(uint32_t id, ksnapi::SKIVErrorCallback* errorCb,
                                             ksnapi::SKIVSimulationCallback* simCb,
                                             const uint8_t* enables) override;
    TestSimulation simulation;
    TestFactory* factory = nullptr;
    std::vector<uint32_t> selectedIds;
    ksnapi::SKIVSimulationCallback* simulationCallback = nullptr;
};

// A target server over a test target, or the broker's server, with its channel and sink.
struct ServerBench {
    // loopback: replies go out on their channel (through a call receiver), not to `sink`.
    explicit ServerBench(bool withTarget = true, uint32_t channelVersion = 0,
                         int senderTimeoutMs = 300, bool loopback = false);
    ~ServerBench();

    // Sends the packet as a call on the channel and answers the replies it produced.
    std::vector<Bytes> call(const Bytes& packet, ksnapi::IChannel* on = nullptr);
    // Announces the version as "LORV_VERSION major.minor" and drops the reply.
    void announce(uint32_t version, ksnapi::IChannel* on = nullptr);

    ReplySink sink;
    ksnapi::SKIVCallReceiver callReceiver;
    TestChannel channel;
    TestHost host;
    TestTarget target;
    TestBroker broker;
    ksnapi::SKIVCallSender sender;
    std::unique_ptr<ksnapi::SKIVServer> server;
};

// A blocking client on 127.0.0.1 that speaks [u32 length][payload] frames.
class LoopbackClient {
  public:
    ~LoopbackClient();
    // Connects and reads the hello frame.
    bool connectTo(int port);
    bool sendFrame(const Bytes& payload);
    bool readFrame(Bytes& payload, int timeoutMs = 5000);
    // One call: sends it and reads the next frame.
    Bytes call(const Bytes& payload);

  private:
    bool readExactly(uint8_t* out, size_t n, int timeoutMs);
    int m_fd = -1;
};

// The bench's server behind the real channel server and packet routing on a loopback port:
// a client binds to it by name, calls go to the call receiver, callback responses to the
// sender.
class LoopbackRig {
  public:
    static constexpr const char* kChannelName = "target";
    explicit LoopbackRig(ServerBench& bench);
    ~LoopbackRig();
    // Connects the client and binds its channel to the server.
    bool attach(LoopbackClient& client);

    ServerBench& bench;
    ksnapi::SKIVConnectionCB routing;
    ksnapi::ConnServer server;
    int port = 0;
};

// The call header of a request: [kind 0][code], behind [3][seq] when seq is given.
Pk request(uint32_t code);
Pk sequenced(uint32_t seq, uint32_t code);
// The reply header: [0][code].
Pk replyOf(uint32_t code);

}  // namespace skivserver
