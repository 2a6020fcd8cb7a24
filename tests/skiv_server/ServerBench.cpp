#include "tests/skiv_server/ServerBench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "remote/skiv/ChannelInfo.h"
#include "remote/skiv/SKIVProfilingRecords.h"
#include "remote/skiv/TCPIPConnection.h"

namespace skivserver {

using namespace ksnapi;

std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i && i % 4 == 0) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

static uint32_t wordAt(const Bytes& b, size_t index) {
    if (b.size() < 4 * index + 4) return 0xDEADBEEF;
    const uint8_t* p = b.data() + 4 * index;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- TestChannel ----

TestChannel::~TestChannel() { joinResponders(); }

bool TestChannel::send(const DataBlock& block) {
    Bytes bytes(block.data, block.data + block.length);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(bytes);
    if (responder) m_threads.emplace_back([this, bytes] { responder(bytes); });
    return true;
}

void TestChannel::disconnect() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_disconnects;
}

std::vector<Bytes> TestChannel::sent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::vector<uint32_t> TestChannel::callbackCodes() {
    std::vector<uint32_t> codes;
    for (const Bytes& b : sent()) codes.push_back(wordAt(b, wordAt(b, 0) == 3 ? 3 : 1));
    return codes;
}

int TestChannel::disconnects() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disconnects;
}

void TestChannel::joinResponders() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& t : threads) t.join();
}

void ReplySink::sendResponse(const RequestPacket& packet) {
    replies.emplace_back(packet.block.data, packet.block.data + packet.block.length);
    channels.push_back(packet.channel);
}

// ---- TestHost ----

SKIVReturn_t TestHost::addRef(uint16_t* count) {
    *count = uint16_t(*count + 4);
    return 0;
}

SKIVReturn_t TestHost::release(uint16_t count) {
    released = count;
    return 5;
}

SKIVReturn_t TestHost::setApplication(const char* fileName) {
    application = fileName;
    return 0;
}

void TestHost::readConsoleInput(uint32_t flag, uint32_t count, uint32_t* actualCount,
                                char* buffer) {
    ++consoleReads;
    if (flag || count == 0) {
        *actualCount = 0;
        return;
    }
    const size_t n = std::min<size_t>(consoleLine.size(), count - 1);
    std::memcpy(buffer, consoleLine.data(), n);
    buffer[n] = 0;
    *actualCount = uint32_t(n);
}

// ---- TestProfiling ----

SKIVReturn_t TestProfiling::ProfileSetup(uint32_t, uint32_t count, const SKIVProfileSetupEntry_t*) {
    calls.push_back("setup " + std::to_string(count));
    return 0;
}

SKIVReturn_t TestProfiling::ProfileControl(uint32_t control) {
    calls.push_back("control " + std::to_string(control));
    return 0;
}

SKIVReturn_t TestProfiling::ProfileGetExecution(uint32_t* info, uint32_t, uint32_t count,
                                                uint32_t* actual, uint64_t* values) {
    *info = 0x11;
    *actual = std::min<uint32_t>(count, 2);
    for (uint32_t i = 0; i < *actual; ++i) values[i] = 0x100 + i;
    return 0;
}

SKIVReturn_t TestProfiling::ProfileGetTrace(uint32_t, uint32_t count, uint32_t* actual,
                                            SKIVTraceEntry_t* entries) {
    *actual = std::min<uint32_t>(count, 1);
    if (*actual) entries[0] = SKIVTraceEntry_t{1, 7, 0};
    return 0;
}

SKIVReturn_t TestProfiling::ProfileGetRegAccesses(uint32_t, uint32_t count,
                                                  SKIVRegAccessCount_t* entries, uint32_t* actual) {
    *actual = count;
    for (uint32_t i = 0; i < count; ++i) entries[i].readCount = entries[i].regNumber * 10;
    return 0;
}

SKIVReturn_t TestProfiling::ProfileSetRegAccesses(uint32_t, uint32_t count,
                                                  const SKIVRegAccessCount_t*, uint32_t* actual) {
    *actual = count;
    return 0;
}

SKIVReturn_t TestProfiling::ProfileGetMemAccesses(SKIVFullAddress_t, uint32_t,
                                                  SKIVMemAccessCount_t*, uint32_t* actual) {
    *actual = 0;
    return 0;
}

SKIVReturn_t TestProfiling::ProfileSetMemAccesses(SKIVFullAddress_t, uint32_t count,
                                                  const SKIVMemAccessCount_t*, uint32_t* actual) {
    *actual = count;
    return 0;
}

SKIVReturn_t TestProfiling::ProfileGetAddrExecutionFrequency(uint64_t, uint32_t count,
                                                             uint64_t* values, uint32_t* actual) {
    *actual = count;
    for (uint32_t i = 0; i < count; ++i) values[i] = 5 + i;
    return 0;
}

SKIVReturn_t TestProfiling::ProfileSetAddrExecutionFrequency(uint64_t, uint32_t count,
                                                             const uint64_t* values,
                                                             uint32_t* actual) {
    counts.assign(values, values + count);
    *actual = count;
    return 0;
}

SKIVReturn_t TestProfiling::GetNumberOfInstructions(uint32_t* count) {
    *count = 42;
    return 0;
}

SKIVReturn_t TestProfiling::InitInstructionResultArray(uint32_t, SKIVInstructionResult_t*,
                                                       uint32_t* actual) {
    *actual = 0;
    return 0;
}

SKIVReturn_t TestProfiling::GetInstructionExecutionFrequency(uint32_t count,
                                                             SKIVInstructionResult_t* entries,
                                                             uint32_t* actual) {
    ids.clear();
    for (uint32_t i = 0; i < count; ++i) {
        ids.push_back(entries[i].instructionId);
        entries[i].executionCount = 1000 + entries[i].instructionId;
    }
    *actual = count;
    return 0;
}

SKIVReturn_t TestProfiling::SetInstructionExecutionFrequency(uint32_t count,
                                                             const SKIVInstructionResult_t* e,
                                                             uint32_t* actual) {
    ids.clear();
    counts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        ids.push_back(e[i].instructionId);
        counts.push_back(e[i].executionCount);
    }
    *actual = count;
    return 0;
}

SKIVReturn_t TestProfiling::RegisterProfileResourceAccess(const char* name, uint32_t value) {
    calls.push_back(std::string("resource ") + name + " " + std::to_string(value));
    return 0;
}

SKIVReturn_t TestProfiling::RegisterCallBack(SKIVProfilingCallbacks* cb) {
    callbacks = cb;
    return 0;
}

// ---- TestDisassembler ----

void TestDisassembler::GetModeNames(SKIVDisassemblerCB* callback) {
    callback->ReceiveModeName(0, "A32");
    callback->ReceiveModeName(1, "T32");
}

SKIVReturn_t TestDisassembler::GetSourceReferenceForAddress(SKIVDisassemblerCB* callback,
                                                            SKIVLocation_t address) {
    callback->ReceiveSourceReference(address, "main.c", 12);
    return 0;
}

SKIVReturn_t TestDisassembler::GetAddressForSourceReference(const char*, uint32_t sourceLine,
                                                            SKIVLocation_t* address) {
    address->spaceId = 1;
    address->addr = 0x1000 + sourceLine;
    return 0;
}

SKIVReturn_t TestDisassembler::GetDisassembly(SKIVDisassemblerCB* callback, SKIVLocation_t address,
                                              SKIVLocation_t* nextAddr, uint32_t,
                                              uint32_t desiredCount) {
    for (uint32_t i = 0; i < desiredCount; ++i) {
        SKIVLocation_t at = address;
        at.addr += 2 * i;
        callback->ReceiveDisassembly(at, "bf00", "nop");
    }
    *nextAddr = address;
    nextAddr->addr += 2 * desiredCount;
    return 0;
}

SKIVReturn_t TestDisassembler::GetInstructionType(SKIVLocation_t, uint32_t* insn_type) {
    *insn_type = 3;
    return 0;
}

// ---- TestTarget ----

CAInterface* TestTarget::ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) {
    if (name && profiling && std::strcmp(name, SKIVProfiling::IFNAME()) == 0) return profiling;
    return nullptr;
}

SKIVReturn_t TestTarget::SKIVXfaceAddCallback(SKIVCallbackObj* cb, const char* enable) {
    for (uint32_t i = 0; i < SKIV_CB_Last; ++i)
        if (enable[i] != 1) return SKIV_STATUS_IllegalArgument;
    if (addCallbackStatus != 0) return addCallbackStatus;
    callback = cb;
    if (auto* tracker = dynamic_cast<tq::SKIVCallbackRegistrations*>(cb))
        tracker->registered(this, cb);
    return 0;
}

void TestTarget::dropRegistration(void* cb) {
    if (cb != callback) return;
    callback = nullptr;
    if (auto* tracker =
            dynamic_cast<tq::SKIVCallbackRegistrations*>(static_cast<SKIVCallbackObj*>(cb)))
        tracker->unregistered(this);
}

SKIVReturn_t TestTarget::SKIVXfaceRemoveCallback(SKIVCallbackObj* cb) {
    if (cb != callback) return SKIV_STATUS_IllegalArgument;
    callback = nullptr;
    ++removals;
    if (auto* tracker = dynamic_cast<tq::SKIVCallbackRegistrations*>(cb))
        tracker->unregistered(this);
    return 0;
}

SKIVReturn_t TestTarget::SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                         uint32_t maxResponseLength, char* response) {
    bypasses.emplace_back(command, strnlen(command, commandLength));
    if (maxResponseLength >= 3) std::memcpy(response, "ok", 3);
    return 0;
}

SKIVReturn_t TestTarget::SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) {
    const char* text = "boom";
    const uint32_t n = std::min<uint32_t>(4, maxMessageLength ? maxMessageLength - 1 : 0);
    std::memcpy(errorMessage, text, n);
    *actualMessageLength = maxMessageLength ? n + 1 : 0;  // the terminator counts
    return errorStatus;
}

SKIVReturn_t TestTarget::SKIVRegGetGroups(uint32_t, uint32_t desired, uint32_t* actual,
                                          SKIVRegGroup_t* groups) {
    *actual = std::min<uint32_t>(desired, 2);
    for (uint32_t i = 0; i < *actual; ++i)
        groups[i] = SKIVRegGroup_t(i, "Core registers", 16, i ? "Sys" : "Core", false);
    return 0;
}

SKIVReturn_t TestTarget::SKIVRegRead(uint32_t regCount, SKIVReg_t* reg, uint32_t* numRegsRead,
                                     bool) {
    for (uint32_t i = 0; i < regCount; ++i) reg[i].bytes[0] = uint8_t(reg[i].regNumber + 1);
    *numRegsRead = regCount;
    return 0;
}

SKIVReturn_t TestTarget::SKIVMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data,
                                     uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) {
    lastReadAddress = startAddress.location.addr;
    lastSideEffects = doSideEffects;
    for (size_t i = 0; i < size_t(unitsToRead) * unitSizeInBytes; ++i) data[i] = uint8_t(0xA0 + i);
    *actualNumOfUnitsRead = unitsToRead;
    return 0;
}

SKIVReturn_t TestTarget::SKIVMemWrite(SKIVAddrComplete_t, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) {
    written.assign(data, data + size_t(unitsToWrite) * unitSizeInBytes);
    lastSideEffects = doSideEffects;
    *actualNumOfUnitsWritten = unitsToWrite;
    return 0;
}

SKIVReturn_t TestTarget::SKIVExecGetMode(uint32_t* execMode) {
    *execMode = SKIV_EXEC_MODE_Run;
    return 0;
}

SKIVReturn_t TestTarget::SKIVExecLoadApplication(const char* filename, bool, bool, const char*) {
    loads.push_back(filename);
    return 0;
}

SKIVReturn_t TestTarget::SKIVGetParameterValues(uint32_t parameterCount, uint32_t* actual,
                                                SKIVParameterValue_t* values) {
    for (uint32_t i = 0; i < parameterCount; ++i) values[i].intValue = 100 + values[i].parameterID;
    *actual = parameterCount;
    return 0;
}

SKIVReturn_t TestTarget::SKIVGetCacheInfo(uint32_t memSpaceID, SKIVCacheInfo_t* cacheInfo) {
    if (memSpaceID != 1) return SKIV_STATUS_IllegalArgument;
    cacheInfo->cacheLineSize = 4;
    cacheInfo->associativity = 2;
    return 0;
}

SKIVReturn_t TestTarget::SKIVCacheRead(SKIVAddrComplete_t, uint32_t linesToRead, uint8_t* data,
                                       uint8_t* tags, bool* is_dirty, bool* is_valid,
                                       uint32_t* numLinesRead, bool) {
    for (uint32_t i = 0; i < linesToRead; ++i) {
        std::memset(data + 4 * i, int(0x10 + i), 4);
        tags[i] = uint8_t(i);
        is_dirty[i] = i == 0;
        is_valid[i] = true;
    }
    *numLinesRead = linesToRead;
    return 0;
}

uint64_t TestTarget::SKIVGetPC(bool* isVirtual) {
    *isVirtual = true;
    return 0x1234;
}

// ---- Simulation, factory, broker ----

SKIVReturn_t TestSimulation::GetTargetInfos(uint32_t start, uint32_t desired, SKIVTargetInfo_t* out,
                                            uint32_t* actual) {
    *actual = start == 0 && desired ? 1 : 0;
    if (*actual) out[0] = SKIVTargetInfo_t(4, "Core", "board.cpu0");
    return 0;
}

SKIVReturn_t TestFactory::GetParameterInfos(uint32_t start, uint32_t desired,
                                            SKIVParameterInfo_t* out, uint32_t* actual) {
    *actual = start == 0 && desired ? 1 : 0;
    if (*actual) out[0] = SKIVParameterInfo_t(3, "speed", SKIV_PARAM_INT);
    return 0;
}

SKIVSimulation* TestFactory::Instantiate(const SKIVParameterValue_t* parameters, SKIVErrorCallback*,
                                         SKIVSimulationCallback*, const uint8_t*) {
    ++instantiations;
    parameterIds.clear();
    for (const SKIVParameterValue_t* p = parameters;; ++p) {
        parameterIds.push_back(p->parameterID);
        if (p->parameterID == 0xFFFFFFFFu) break;
    }
    return made;
}

SKIVReturn_t TestBroker::GetSimulationFactories(uint32_t start, uint32_t desired, uint32_t* actual,
                                                SKIVSimulationFactory** out) {
    *actual = factory && start == 0 && desired ? 1 : 0;
    if (*actual) out[0] = factory;
    return 0;
}

SKIVReturn_t TestBroker::GetSimulationInfos(uint32_t start, uint32_t desired,
                                            SKIVSimulationInfo_t* out, uint32_t* actual) {
    *actual = start == 0 && desired ? 1 : 0;
    if (*actual) out[0] = SKIVSimulationInfo_t(0, "sim", "the simulation");
    return 0;
}

SKIVSimulation* TestBroker::SelectSimulation(uint32_t id, SKIVErrorCallback*,
                                             SKIVSimulationCallback* simCb, const uint8_t*) {
    selectedIds.push_back(id);
    simulationCallback = simCb;
    return id == 0 ? &simulation : nullptr;
}

// ---- ServerBench ----

ServerBench::ServerBench(bool withTarget, uint32_t channelVersion, int senderTimeoutMs,
                         bool loopback)
    : channel(channelVersion), sender(senderTimeoutMs, nullptr) {
    server = std::make_unique<SKIVServer>(
        loopback ? static_cast<IResponseReceiver*>(&callReceiver) : &sink, &sender);
    channel.handler = server.get();
    if (withTarget)
        server->setTarget(&target, &host);
    else
        server->attachBroker(&broker);
}

ServerBench::~ServerBench() {
    channel.joinResponders();
    if (server) server->detachFromTarget();
    server.reset();
    SKIVServer::setHostInterface(nullptr);
}

std::vector<Bytes> ServerBench::call(const Bytes& packet, IChannel* on) {
    const size_t before = sink.replies.size();
    Bytes copy = packet;  // the handler may keep pointers only during the call
    RequestPacket request;
    request.block = DataBlock{uint32_t(copy.size()), copy.data()};
    request.channel = on ? on : &channel;
    server->handleRequest(request);
    return std::vector<Bytes>(sink.replies.begin() + long(before), sink.replies.end());
}

void ServerBench::announce(uint32_t version, IChannel* on) {
    const std::string command =
        "LORV_VERSION " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
    call(request(6).u32(uint32_t(command.size() + 1)).text(command).u32(0).b, on);
}

// ---- LoopbackRig ----

LoopbackRig::LoopbackRig(ServerBench& b) : bench(b), routing(nullptr, &b.sender, &b.callReceiver) {
    server.initialize("127.0.0.1", 47100, 47999, &routing);
    server.registerChannelName(kChannelName, bench.server.get());
    server.start();
    server.enableConnections();
    port = server.getPort();
}

LoopbackRig::~LoopbackRig() { server.stop(); }

bool LoopbackRig::attach(LoopbackClient& client) {
    if (!client.connectTo(port)) return false;
    return hex(client.call(Pk().u32(7).text(kChannelName).b)) == hex(Pk().u32(7).u32(0).b);
}

// ---- LoopbackClient ----

LoopbackClient::~LoopbackClient() {
    if (m_fd >= 0) ::close(m_fd);
}

bool LoopbackClient::connectTo(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    Bytes hello;
    return readFrame(hello);
}

bool LoopbackClient::sendFrame(const Bytes& payload) {
    Bytes frame = Pk().u32(uint32_t(payload.size())).raw(payload).b;
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::send(m_fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool LoopbackClient::readExactly(uint8_t* out, size_t n, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        const ssize_t got = ::recv(m_fd, out + done, n - done, 0);
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool LoopbackClient::readFrame(Bytes& payload, int timeoutMs) {
    uint8_t length[4];
    if (!readExactly(length, 4, timeoutMs)) return false;
    uint32_t n = 0;
    std::memcpy(&n, length, 4);
    payload.assign(n, 0);
    return n == 0 || readExactly(payload.data(), n, timeoutMs);
}

Bytes LoopbackClient::call(const Bytes& payload) {
    Bytes reply;
    if (!sendFrame(payload) || !readFrame(reply)) reply.clear();
    return reply;
}

Pk request(uint32_t code) { return Pk().u32(0).u32(code); }
Pk sequenced(uint32_t seq, uint32_t code) { return Pk().u32(3).u32(seq).u32(0).u32(code); }
Pk replyOf(uint32_t code) { return Pk().u32(0).u32(code); }

}  // namespace skivserver
