// Arbitrary call packets through the remote SKIV server's call handler on a small target, at
// the protocol versions whose layouts differ, from a loopback and a remote peer: no read past
// the packet, no reply or buffer beyond the frame limit, at most one reply per call.
#include <cstdint>
#include <cstring>
#include <memory>

#include "framework/skiv/SKIVAllUnsupported.h"
#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVServer.h"

using namespace ksnapi;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

const uint32_t kVersions[] = {0x20000, 0x20001, 0x50000, 0x60000, 0x70000, 0x70001, 0x70002};

class FuzzChannel : public IChannel {
  public:
    uint32_t getVersion() override { return version; }
    void setVersion(uint32_t v) override { version = v; }
    IRequestServer* getHandler() override { return nullptr; }
    bool send(const DataBlock&) override { return true; }
    bool sendResponse(const DataBlock&) override { return true; }
    bool isValid() override { return true; }
    void disconnect() override {}
    bool isPeerLoopback() override { return loopback; }
    int getChannelId() override { return 1; }
    uint32_t version = 0;
    bool loopback = true;
};

class CountingSink : public IResponseReceiver {
  public:
    void sendResponse(const RequestPacket& packet) override {
        check(packet.block.length <= SKIVServer::kReplyLimit);
        check(packet.block.length >= 8);
        // Touch every byte, so a reply pointing at freed or short storage is found.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < packet.block.length; ++i)
            sum = uint8_t(sum + packet.block.data[i]);
        ++replies;
    }
    int replies = 0;
};

// Answers the calls that fill buffers, each using exactly what it was given.
class FuzzTarget : public SKIVAllUnsupported {
  public:
    SKIVReturn_t SKIVXfaceAddCallback(SKIVCallbackObj*, const char*) override { return 0; }
    SKIVReturn_t SKIVXfaceRemoveCallback(SKIVCallbackObj*) override { return 0; }
    SKIVReturn_t SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                 uint32_t maxResponseLength, char* response) override {
        check(commandLength <= SKIVServer::kBypassCommandSize);
        volatile char c = commandLength ? command[commandLength - 1] : 0;
        (void)c;
        if (maxResponseLength) std::memset(response, 'r', maxResponseLength);
        return 0;
    }
    SKIVReturn_t SKIVXfaceGetError(uint32_t max, uint32_t* actual, char* message) override {
        if (max) std::memset(message, 'e', max);
        *actual = max + 7;  // a target may claim more than it wrote
        return 0;
    }
    SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t, uint32_t units, uint32_t unitSize, uint8_t* data,
                             uint32_t* actual, uint8_t) override {
        std::memset(data, 0x5A, size_t(units) * unitSize);
        *actual = units + 1;  // more than asked: the server must not trust it
        return 0;
    }
    SKIVReturn_t SKIVMemWrite(SKIVAddrComplete_t, uint32_t units, uint32_t unitSize,
                              const uint8_t* data, uint32_t* actual, uint8_t) override {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size_t(units) * unitSize; ++i) sum = uint8_t(sum + data[i]);
        *actual = units;
        return 0;
    }
    SKIVReturn_t SKIVRegGetGroups(uint32_t, uint32_t desired, uint32_t* actual,
                                  SKIVRegGroup_t* groups) override {
        for (uint32_t i = 0; i < desired; ++i) groups[i] = SKIVRegGroup_t(i, "d", 1, "n", false);
        *actual = desired + 3;
        return 0;
    }
    SKIVReturn_t SKIVRegRead(uint32_t count, SKIVReg_t* reg, uint32_t* read, bool) override {
        for (uint32_t i = 0; i < count; ++i) reg[i].bytes[15] = 1;
        *read = count;
        return 0;
    }
    SKIVReturn_t SKIVGetCacheInfo(uint32_t space, SKIVCacheInfo_t* info) override {
        info->cacheLineSize = uint16_t(space & 0xFFFF);
        return space ? 0 : SKIV_STATUS_IllegalArgument;
    }
    SKIVReturn_t SKIVCacheRead(SKIVAddrComplete_t, uint32_t lines, uint8_t* data, uint8_t* tags,
                               bool* dirty, bool* valid, uint32_t* read, bool) override {
        (void)data;
        for (uint32_t i = 0; i < lines; ++i) tags[i] = 1, dirty[i] = true, valid[i] = true;
        *read = lines;
        return 0;
    }
    SKIVReturn_t SKIVExecGetLoadedApplications(uint32_t, uint32_t desired, uint32_t* actual,
                                               char* names, uint32_t nameLength, char* params,
                                               uint32_t paramLength) override {
        std::memset(names, 'n', size_t(desired) * nameLength);
        std::memset(params, 'p', size_t(desired) * paramLength);
        *actual = desired;
        return 0;
    }
    SKIVReturn_t SKIVGetParameterValues(uint32_t count, uint32_t* actual,
                                        SKIVParameterValue_t* values) override {
        for (uint32_t i = 0; i < count; ++i) values[i].intValue = 1;
        *actual = count;
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t version = kVersions[(data[0] & 0x7F) % (sizeof kVersions / sizeof *kVersions)];
    FuzzChannel channel;
    channel.loopback = (data[0] & 0x80) == 0;
    CountingSink sink;
    FuzzTarget target;
    SKIVCallSender sender(0, nullptr);
    auto server = std::make_unique<SKIVServer>(&sink, &sender);
    server->setTarget(&target, nullptr);

    // Announce the version the way a client does, then the packet itself.
    const std::string command =
        "LORV_VERSION " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
    std::vector<uint8_t> announce(16 + command.size() + 1 + 4, 0);
    const uint32_t words[3] = {0, 6, uint32_t(command.size() + 1)};
    std::memcpy(announce.data(), words, 12);
    std::memcpy(announce.data() + 12, command.c_str(), command.size() + 1);
    server->handleRequest(
        RequestPacket{DataBlock{uint32_t(announce.size()), announce.data()}, &channel});
    check(sink.replies == 1);

    // The packet in storage of exactly its size, so a read past it is found.
    std::unique_ptr<uint8_t[]> packet(new uint8_t[size - 1]);
    std::memcpy(packet.get(), data + 1, size - 1);
    server->handleRequest(RequestPacket{DataBlock{uint32_t(size - 1), packet.get()}, &channel});
    check(sink.replies <= 2);
    server->detachFromTarget();
    return 0;
}
