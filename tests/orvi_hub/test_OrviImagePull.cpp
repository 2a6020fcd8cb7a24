// ctest-labels: threads
// Image loading end to end: a debugger's instance on a host thread asks a target instance to
// pull an image from it; the target, served on the simulation thread through the engine's
// message queue, reads the chunks back from the debugger's image callback add-on through the
// global instance and writes them into its memory through its own memory_write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "debug/orvi/services/OrviInstanceImage.h"
#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "protocol/orvi/OrviRequestWatchdog.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "tests/orvi_hub/HubTestSupport.h"
#include "tests/support/HandOverHostDouble.h"
#include "tests/support/RunProgram.h"

using namespace hubtest;

namespace {

// The target's memory: bytes written through memory_write.
struct Memory {
    OrviErrorCode write(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth,
                        uint64_t count, const OrviValueMap&, const std::vector<uint64_t>& data,
                        MemoryWriteResult&) {
        if (byteWidth != 1) return E_unaligned_access;
        if (bytes.size() < address + count) bytes.resize(address + count);
        for (uint64_t i = 0; i < count; ++i)
            bytes[address + i] = uint8_t(data[i / 8] >> (8 * (i % 8)));
        return E_ok;
    }
    std::vector<uint8_t> bytes;
};

class ImagePull : public ::testing::Test {
  protected:
    void SetUp() override {
        proxy.addSimulationThread(vov::EngineRequestHandOver::currentThreadId());
        installOrviServiceAddOnCreators();
        testing::internal::CaptureStdout();
        target.reset(new OrviInstance(&g, "component.core", OrviInstance::kThrowOnError));
        OrviInstanceServices& s = target->getServices();
        s.get<OrviInstanceImage>();
        OrviInstanceMemory* memories = s.get<OrviInstanceMemory>();
        memories->setDefaultWriteDelegate(
            MemoryWriteDelegate::bind<Memory, &Memory::write>(&memory));
        memories->addMemorySpace("Memory");
        debugger.reset(new OrviInstance(&g, "client.debugger", OrviInstance::kThrowOnError));
        callback = debugger->getServices().get<OrviInstanceImage_Callback>();
        testing::internal::GetCapturedStdout();
        // From here on the simulation thread is this one, serving the queue.
        g.setOrviProxyInterface(&proxy);
    }
    void TearDown() override {
        g.setOrviProxyInterface(nullptr);
        debugger.reset();
        target.reset();
    }

    // Runs the debugger's call on a host thread while this thread serves the queue.
    OrviErrorCode pull(uint64_t tag, uint64_t rawAddr, std::string& message) {
        std::atomic<bool> done{false};
        auto call = std::async(std::launch::async, [&] {
            OrviRequest r;
            r.beginRequest("image_loadDataPull", target->getInstId());
            r.params().addMember(OrviU64JsonKey("tag"), tag);
            r.params().addMember(OrviU64JsonKey("rawAddr"), rawAddr);
            r.params().addMember(OrviU64JsonKey("rawSpaceId"), uint64_t(0));
            debugger->sendRequestAndWait(r, false);
            message = r.getErrorMessage();
            done = true;
            // Wakes the queue's waiter for the last time.
            proxy.queueAsyncEvent(new Nothing);
            return r.getErrorCode();
        });
        while (!done) proxy.processAsyncMessages(true);
        return call.get();
    }
    struct Nothing : tq::AsyncEvent {
        bool run() override {
            delete this;
            return false;
        }
        void cancel() override { delete this; }
    };

    OrviGlobalInstance g;
    // The engine's own hand-over; the simulation thread is this one.
    qntest::HandOverHostDouble host;
    vov::EngineRequestHandOver proxy{host, nullptr, nullptr};
    Memory memory;
    std::unique_ptr<OrviInstance> target;
    std::unique_ptr<OrviInstance> debugger;
    OrviInstanceImage_Callback* callback = nullptr;
};

TEST_F(ImagePull, TheTargetReadsTheImageBackFromTheDebugger) {
    // Larger than one chunk, so the target asks more than once.
    const size_t size = size_t(OrviInstanceImage::kPullChunkBytes) + 4099;
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 7 + (i >> 11));
    std::string path = testing::TempDir() + "/image_pull_" + std::to_string(getpid()) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    uint64_t tag = callback->openImage(path);
    ASSERT_NE(tag, OrviInstanceImage_Callback::kNoTag);

    std::string message;
    EXPECT_EQ(pull(tag, 0x100, message), E_ok) << message;
    ASSERT_EQ(memory.bytes.size(), 0x100 + size);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.bytes.begin() + 0x100));
    const std::vector<ImageMetaInfo>& loaded =
        target->getServices().find<OrviInstanceImage>()->getMetaInfoList();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].instId, debugger->getInstId());
    EXPECT_EQ(loaded[0].rawAddr, 0x100u);
    EXPECT_EQ(target->getPendingRequestSet().size(), 0u);
    EXPECT_EQ(debugger->getPendingRequestSet().size(), 0u);
    std::remove(path.c_str());
}

TEST_F(ImagePull, AnUnknownTagEndsThePullAtOnce) {
    // The debugger refuses the read; the target answers the pull with its own text.
    std::string message;
    EXPECT_EQ(pull(12345, 0, message), E_io_error);
    EXPECT_EQ(message, OrviInstanceImage::kPullFailed);
    EXPECT_TRUE(memory.bytes.empty());
}

TEST_F(ImagePull, AHungDebuggerEndsThePullAtTheWaitTimeOut) {
    // A debugger whose process hangs: its channel takes every message and answers none.
    struct Silent : OrviInterface {
        OrviErrorCode orviHandleMessage(const uint64_t* m) override {
            received.emplace_back(m, m + getMessageLength(m));
            return E_ok;
        }
        void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
        std::vector<std::vector<uint64_t>> received;
    } silent;
    OrviRequest registration;
    registration.beginRequest("instanceRegistry_registerInstance", 0);
    registration.params().addMember(OrviU64JsonKey("instName"), std::string("client.hung"));
    registration.params().addMember(OrviU64JsonKey("channelId"), g.registerChannel(&silent));
    registration.assignRequestId(1);
    g.orviHandleMessage(registration.getMessage());
    ASSERT_EQ(silent.received.size(), 1u);
    OrviParsedResponse answer(silent.received[0].data(),
                              silent.received[0].data() + silent.received[0].size());
    OrviValueRange result = answer.readResult();
    OrviU64JsonReader reader(result.begin, result.end);
    uint64_t hung = 0;
    reader.openObject().getU64(OrviU64JsonKey("instId"), hung);
    silent.received.clear();

    target->setWaitTimeout(std::chrono::milliseconds(100));
    OrviRequest pullRequest;
    pullRequest.beginRequest("image_loadDataPull", target->getInstId());
    pullRequest.params().addMember(OrviU64JsonKey("tag"), uint64_t(0));
    pullRequest.assignRequestId(makeRequestId(hung, 7));
    // Sent on the simulation thread: the target waits for the read serving the queue.
    const auto start = std::chrono::steady_clock::now();
    g.orviHandleMessage(pullRequest.getMessage());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // The read request, then the answer to the pull.
    ASSERT_EQ(silent.received.size(), 2u);
    OrviRequestContext read(silent.received[0].data());
    EXPECT_EQ(read.getMethod(), "image_loadDataRead");
    OrviParsedResponse failed(silent.received[1].data(),
                              silent.received[1].data() + silent.received[1].size());
    OrviErrorCode code = 0;
    std::string text;
    failed.readError(code, text);
    EXPECT_EQ(code, E_no_response_yet);
    EXPECT_EQ(text, OrviInstanceImage::kPullFailed);
    EXPECT_EQ(target->getPendingRequestSet().size(), 0u);
    EXPECT_TRUE(memory.bytes.empty());
}

std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The debugger is another process on a TCP connection: the target's reads go back to it over
// the connection, and its answers reach the target on the simulation thread.
TEST_F(ImagePull, OverTcpTheReadsGoBackToTheDebuggersProcess) {
    uint16_t port = 0;
    ASSERT_EQ(debugger->getThrowingCallAdapter().tcpServer_start(40000, 60999, port), E_ok);
    const std::string target = std::to_string(this->target->getInstId());
    const std::vector<std::string> actions{
        "send:" + hex("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"),
        "header",
        "json:{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
        "\"params\":{\"instId\":0,\"instName\":\"dbg.remote\"}}",
        "frame",
        "json:{\"jsonrpc\":\"2.0\",\"id\":$CALLER,\"method\":\"image_loadDataPull\",\"params\":{"
        "\"instId\":" +
            target + ",\"tag\":5,\"rawAddr\":16,\"rawSpaceId\":0}}",
        "frame",  // the first read
        "json:{\"jsonrpc\":\"2.0\",\"id\":$LASTID,\"result\":{\"data\":[478560413032],\"size\":5}}",
        "frame",  // the closing read
        "json:{\"jsonrpc\":\"2.0\",\"id\":$LASTID,\"result\":{\"data\":[],\"size\":0}}",
        "frame",  // the answer to the pull
    };
    std::atomic<bool> done{false};
    auto client = std::async(std::launch::async, [&] {
        std::vector<std::string> args{
            qntest::sourceDir() + "/tests/orvi_transport/orvi_test_client.py",
            std::to_string(port)};
        args.insert(args.end(), actions.begin(), actions.end());
        qntest::ProgramResult r = qntest::runProgram("/usr/bin/python3", args, {}, {}, 20);
        done = true;
        proxy.queueAsyncEvent(new Nothing);
        return r;
    });
    while (!done) proxy.processAsyncMessages(true);
    qntest::ProgramResult r = client.get();
    EXPECT_EQ(r.exitStatus, 0) << (r.out + r.err);
    EXPECT_NE((r.out + r.err).find("image_loadDataRead"), std::string::npos) << (r.out + r.err);
    ASSERT_EQ(memory.bytes.size(), 16u + 5u) << (r.out + r.err);
    EXPECT_EQ(std::string(memory.bytes.begin() + 16, memory.bytes.end()), "hello");
    const std::vector<ImageMetaInfo>& loaded =
        this->target->getServices().find<OrviInstanceImage>()->getMetaInfoList();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(this->target->getPendingRequestSet().size(), 0u);
    EXPECT_EQ(debugger->getThrowingCallAdapter().tcpServer_stop(), E_ok);
}

}  // namespace
