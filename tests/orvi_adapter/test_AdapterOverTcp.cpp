// ctest-labels: threads
// A debugger on a real loopback TCP connection finds a component's instance, reads one of its
// registers and a range of its memory, and writes both.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "framework/tq/trace/TQTraceManager.h"
#include "protocol/orvi/OrviMessage.h"
#include "tests/orvi_adapter/AdapterTestBench.h"

using namespace adaptertest;

namespace {

// A blocking OrviJson client: handshake, one framed JSON-RPC request at a time.
class JsonClient {
  public:
    explicit JsonClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~JsonClient() { ::close(fd_); }

    bool handshake() {
        if (!connected_ || !sendAll("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"))
            return false;
        while (buffer_.find("\r\n\r\n") == std::string::npos)
            if (!fill()) return false;
        const std::string header = buffer_.substr(0, buffer_.find("\r\n\r\n") + 4);
        buffer_.erase(0, header.size());
        return header.find("OrviJson") != std::string::npos;
    }

    // The response to one request: its code and result.
    CallResult request(uint64_t id, const std::string& method, const std::string& params) {
        const std::string json = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                                 ",\"method\":\"" + method + "\",\"params\":" + params + "}";
        CallResult response;
        response.code = E_not_connected;
        std::string body;
        if (!sendAll("OrviJson:" + std::to_string(json.size()) + ":" + json + "\n") ||
            !readFrame(body))
            return response;
        response.text = body;
        // A JSON-RPC text reads as a message.
        OrviU64JsonWriter w;
        jsonTextToU64Json(body, w);
        OrviParsedResponse parsed(w.data(), w.data() + w.size());
        response.code = parsed.getErrorCode();
        if (response.code == E_ok) {
            OrviValueRange result = parsed.readResult();
            response.value = readValueFromWords(result.begin, result.end);
        }
        return response;
    }

  private:
    bool sendAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    bool fill() {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, size_t(n));
        return true;
    }
    // "OrviJson:" length ":" body "\n"
    bool readFrame(std::string& body) {
        size_t colon;
        while ((colon = buffer_.find(':', 9)) == std::string::npos)
            if (!fill()) return false;
        if (buffer_.compare(0, 9, "OrviJson:") != 0) return false;
        const size_t length = std::stoul(buffer_.substr(9, colon - 9));
        while (buffer_.size() < colon + 1 + length + 1)
            if (!fill()) return false;
        body = buffer_.substr(colon + 1, length);
        buffer_.erase(0, colon + 1 + length + 1);
        return true;
    }

    int fd_;
    bool connected_ = false;
    std::string buffer_;
};

OrviValue member(const OrviValueMap& map, const std::string& name) {
    auto it = map.find(name);
    return it == map.end() ? OrviValue() : it->second;
}

// The elements of an array of objects.
std::vector<OrviValueMap> objectsOf(const OrviValue& array) {
    std::vector<OrviValueMap> out;
    size_t n = 0;
    const uint64_t* w =
        array.getType() == OrviValue::Array ? array.getU64JsonDataForObjectOrArray(n) : nullptr;
    if (!w) return out;
    OrviU64JsonReader reader(w, w + n);
    OrviU64JsonArrayReader elements = reader.openArray();
    while (elements.nextElement()) {
        OrviValue element;
        readValue(reader, element);
        out.push_back(membersOf(element));
    }
    return out;
}

uint64_t idOfNamed(const OrviValue& array, const char* key, const std::string& name,
                   const char* idKey) {
    for (const OrviValueMap& o : objectsOf(array))
        if (member(o, key) == OrviValue(name)) return member(o, idKey).toU64();
    return ~uint64_t(0);
}

TEST(AdapterOverTcp, DebuggerReadsAndWritesARegisterAndMemory) {
    OrviGlobalInstance global;
    Client local(global, "test.starter");
    TestComponent top("Top"), dev("Top.dev");
    for (size_t i = 0; i < 16; ++i) dev.ram[0x40 + i] = uint8_t(0xA0 + i);
    TargetsDouble targets;
    targets.add("Top", "Top", top.interface());
    targets.add("DEV", "dev", dev.interface());
    TQTraceManager traces({{"Top", top.interface()}, {"Top.dev", dev.interface()}});
    SKIVOrviTargetListOf<TargetsDouble> list(&targets);
    SKIVOrviAdapterManager::Sources sources;
    sources.targets = &list;
    sources.traces = &traces;
    sources.connection = &global;
    SKIVOrviAdapterManager manager(sources);

    CallResult started = local.call(0, "tcpServer_start", "{\"minPort\":40000,\"maxPort\":60999}");
    ASSERT_EQ(started.code, E_ok) << started.text;
    {
        JsonClient debugger(uint16_t(started.value.toU64()));
        ASSERT_TRUE(debugger.handshake());
        CallResult registered = debugger.request(1, "instanceRegistry_registerInstance",
                                                 "{\"instId\":0,\"instName\":\"dbg\"}");
        ASSERT_EQ(registered.code, E_ok) << registered.text;
        const uint64_t self = member(membersOf(registered.value), "instId").toU64();
        uint32_t counter = 0;
        auto next = [&] { return makeRequestId(self, ++counter); };

        CallResult listed = debugger.request(next(), "instanceRegistry_getList",
                                             "{\"instId\":0,\"prefix\":\"component\"}");
        const uint64_t devId = idOfNamed(listed.value, "instName", "component.Top.dev", "instId");
        ASSERT_NE(devId, ~uint64_t(0));
        const std::string target = "{\"instId\":" + std::to_string(devId);

        CallResult resources = debugger.request(next(), "resource_getList", target + "}");
        const uint64_t r32 = idOfNamed(resources.value, "name", "R32", "rscId");
        ASSERT_NE(r32, ~uint64_t(0)) << resources.text;
        CallResult read = debugger.request(next(), "resource_read",
                                           target + ",\"rscIds\":[" + std::to_string(r32) + "]}");
        EXPECT_EQ(wordsOf(read.value, "data"), std::vector<uint64_t>{0x12345678}) << read.text;

        CallResult memory =
            debugger.request(next(), "memory_read",
                             target + ",\"spaceId\":0,\"address\":64,\"byteWidth\":4,\"count\":4}");
        EXPECT_EQ(wordsOf(memory.value, "data"),
                  (std::vector<uint64_t>{0xA7A6A5A4A3A2A1A0ull, 0xAFAEADACABAAA9A8ull}))
            << memory.text;
        // A short read reports the units it lacks, over the wire too.
        CallResult edge = debugger.request(
            next(), "memory_read",
            target + ",\"spaceId\":0,\"address\":512,\"byteWidth\":4,\"count\":4}");
        EXPECT_EQ(wordsOf(edge.value, "error"), (std::vector<uint64_t>{524, 0xE142})) << edge.text;

        CallResult w1 =
            debugger.request(next(), "resource_write",
                             target + ",\"rscIds\":[" + std::to_string(r32) + "],\"data\":[42]}");
        EXPECT_EQ(w1.code, E_ok) << w1.text;
        EXPECT_TRUE(wordsOf(w1.value, "error").empty()) << w1.text;
        CallResult w2 =
            debugger.request(next(), "memory_write",
                             target +
                                 ",\"spaceId\":0,\"address\":128,\"byteWidth\":1,\"count\":2,"
                                 "\"data\":[48879]}");
        EXPECT_EQ(w2.code, E_ok) << w2.text;
        EXPECT_TRUE(wordsOf(w2.value, "error").empty()) << w2.text;
    }
    EXPECT_EQ(local.call(0, "tcpServer_stop").code, E_ok);
    // The worker thread has gone: the component may be looked at again.
    EXPECT_EQ(dev.r32, 42u);
    EXPECT_EQ(dev.ram[128], 0xEF);
    EXPECT_EQ(dev.ram[129], 0xBE);
}

}  // namespace
