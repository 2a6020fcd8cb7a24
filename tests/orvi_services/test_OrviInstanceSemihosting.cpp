// ctest-labels: threads
// The semihosting add-on: input buffers per descriptor, blocking and non-blocking reads, output
// events and calls offered to clients through synchronous streams.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceSemihosting.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::Answer;
using orvi::r0master::test::SentMessage;
using orvi::r0master::test::TestServiceHost;

namespace {

// The same number is written out as ecInstId in listen() and comes back as instId in the expected
// event texts, so these have to change together.
constexpr uint64_t kOrviInstanceSemihostingClient = 9;
using Sh = OrviInstanceSemihosting;

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Calls go in as a client would make them, through host.call(), while the model side is driven
// directly on sh. Whatever the add-on sends ends up in host.messages, where the tests compare it
// word for word.
class SemihostingBench : public ::testing::Test {
  protected:
    // A stream on the source, enabled unless told otherwise; answers its esId or the error.
    Answer listen(unsigned source, const std::string& extra = "") {
        // The lookup result is used without a null check, so the source must already be published.
        // For kCallExtension that means after enableExtensions().
        uint64_t evSrcId = events.findEventSource(Sh::kSourceNames[source])->evSrcId;
        return host.call("eventStream_create",
                         "{evSrcId:" + std::to_string(evSrcId) + ",ecInstId:9" + extra + "}",
                         kOrviInstanceSemihostingClient);
    }
    // The data argument is the JSON text of an array of 64-bit words, while size counts bytes. The
    // two are independent so that tests can make them disagree.
    Answer provide(uint64_t fDes, const std::string& data, uint64_t size) {
        return host.call("semihosting_provideInputData",
                         "{fDes:" + std::to_string(fDes) + ",data:" + data +
                             ",size:" + std::to_string(size) + "}",
                         kOrviInstanceSemihostingClient);
    }
    std::vector<std::string> sentMethods() const {
        std::vector<std::string> out;
        for (const SentMessage& m : host.messages) out.push_back(m.method());
        return out;
    }

    // The declaration order matters: events takes the host's address and sh takes both, so they
    // are built in this order and destroyed in reverse.
    TestServiceHost host;
    OrviInstanceEvent events{&host};
    OrviInstanceSemihosting sh{&host, &events};
};

TEST_F(SemihostingBench, SourcesAndTheirTexts) {
    EventSourceInfo* request = events.findEventSource("ORVI_SEMIHOSTING_INPUT_REQUEST");
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->fields.size(), 4u);
    EXPECT_EQ(request->fields[2].name, "RAW");
    EXPECT_EQ(request->fields[2].description,
              "If true all following user input should be fed into the model immediately when it "
              "becomes available, as if a terminal is switched to raw I/O. When this is false, the "
              "user input should be fed into the model when the users presses the return key "
              "(terminal 'cooked' mode). The user interface may allow editing the line before "
              "sending it to the model. The raw/cooked mode should stay active until the next "
              "ORVI_SEMIHOSTING_INPUT_REQEST or ORVI_SEMIHOSTING_INPUT_UNBLOCKED event for this "
              "file descriptor.");
    EXPECT_EQ(events.findEventSource("ORVI_SEMIHOSTING_OUTPUT")->fields[0].type, "bytes");
    // The extension source and its return function appear only through enableExtensions(). The
    // second call below shows that enabling twice leaves both in place.
    EXPECT_EQ(events.findEventSource("ORVI_SEMIHOSTING_CALL_EXTENSION"), nullptr);
    EXPECT_EQ(host.functions.count("semihosting_return"), 0u);
    sh.enableExtensions();
    sh.enableExtensions();
    EXPECT_NE(events.findEventSource("ORVI_SEMIHOSTING_CALL_EXTENSION"), nullptr);
    EXPECT_EQ(host.owners["semihosting_return"], "OrviInstanceSemihosting");
}

TEST_F(SemihostingBench, ProvidedDataIsCheckedAndCapped) {
    // Two words hold 16 bytes. Size 16 uses them fully and 8 is the smallest size accepted for
    // them, while 7 and 17 are refused on either side of that range.
    struct Case {
        const char* data;
        uint64_t size;
        const char* answer;
    } cases[] = {
        {"[]", 0, "error 0xE102: data parameter does not contain any data"},
        {"[1,2]", 8, "null"},
        {"[1,2]", 7, "error 0xE102: size parameter is too small for the amount of data provided"},
        {"[1,2]", 17, "error 0xE102: size parameter is too large for the amount of data provided"},
        {"[1,2]", 16, "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(provide(3, c.data, c.size).json(), c.answer) << c.data << " " << c.size;
    // The two accepted calls left 8 and 16 bytes, 24 together, so a refused call must add nothing
    // to the buffer. A size of 0 in raw mode takes all that is pending.
    EXPECT_EQ(sh.readInput(3, 0, Sh::kRaw).size(), 24u);

    // One descriptor holds at most kMaxInputBytes pending bytes.
    std::string words = "[0";
    // Counting starts at 1 because the opening text already holds the first word, which gives
    // exactly kMaxInputBytes / 8 words and fills the descriptor to its limit.
    for (size_t i = 1; i < Sh::kMaxInputBytes / 8; ++i) words += ",0";
    words += "]";
    EXPECT_EQ(provide(4, words, Sh::kMaxInputBytes).json(), "null");
    EXPECT_EQ(provide(4, "[1]", 1).error(),
              "error 0xE102: Too much input data is pending for this file descriptor");
    // Taking 10 bytes out makes room again, so the limit applies to what is pending now and not to
    // the total ever provided.
    EXPECT_EQ(sh.readInput(4, 10, Sh::kRaw).size(), 10u);
    EXPECT_EQ(provide(4, "[1]", 1).json(), "null");
}

TEST_F(SemihostingBench, CookedAndRawReads) {
    ASSERT_FALSE(listen(Sh::kInputRequest).isError);
    ASSERT_FALSE(listen(Sh::kInputUnblocked).isError);
    // Start from an empty list, so that the later check for no messages speaks only about the
    // reads.
    host.messages.clear();
    // a, b, newline, c, d
    ASSERT_EQ(provide(0, "[0x64630A6261]", 5).json(), "null");
    // Bytes are taken from the lowest end of the word: 0x61, 0x62, 0x0A, 0x63, 0x64. A cooked read
    // ends just after the newline, which leaves "cd". The next cooked read returns those two bytes
    // although no newline follows, instead of waiting for one.
    EXPECT_EQ(text(sh.readInput(0, 0, 0)), "ab\n");
    EXPECT_EQ(text(sh.readInput(0, 0, 0)), "cd");
    ASSERT_EQ(provide(0, "[0x64630A6261]", 5).json(), "null");
    // Raw mode does not stop at the newline, so one read returns all five bytes.
    EXPECT_EQ(text(sh.readInput(0, 0, Sh::kRaw)), "ab\ncd");
    ASSERT_EQ(provide(0, "[0x64630A6261]", 5).json(), "null");
    // Here the size hint caps the read at two bytes. The other three stay buffered and are what
    // the next read of descriptor 0 returns.
    EXPECT_EQ(text(sh.readInput(0, 2, Sh::kRaw)), "ab");
    EXPECT_TRUE(host.messages.empty()) << "buffered bytes need no request";

    // Non-blocking with nothing buffered: a request, no bytes, then unblocked.
    EXPECT_EQ(text(sh.readInput(0, 0, Sh::kRaw)), "\ncd");
    // Descriptor 1 has had no input, and buffers are kept per descriptor, so this read finds
    // nothing. The flags combine by bitwise or and show up as NONBLOCK and RAW in the request.
    EXPECT_TRUE(sh.readInput(1, 16, Sh::kNonBlocking | Sh::kRaw).empty());
    ASSERT_EQ(host.messages.size(), 2u);
    // The esId tells the streams apart: 0 is the input request stream and 1 the unblocked stream,
    // in the order in which they were created above.
    EXPECT_EQ(host.messages[0].params(),
              "{\"instId\":9,\"time\":0,\"fields\":{\"FDES\":1,\"NONBLOCK\":true,\"RAW\":true,"
              "\"SIZEHINT\":16},\"esId\":0,\"sInstId\":5}");
    EXPECT_EQ(host.messages[1].params(),
              "{\"instId\":9,\"time\":0,\"fields\":{\"FDES\":1},\"esId\":1,\"sInstId\":5}");
}

TEST_F(SemihostingBench, BlockingReadsServeMessagesUntilInputArrives) {
    ASSERT_FALSE(listen(Sh::kInputRequest).isError);
    int pumps = 0;
    sh.setMessagePump([&] {
        // The input arrives from inside the read's own wait, on the same thread, so the read must
        // not hold anything that semihosting_provideInputData also needs. The three bytes are
        // 0x68, 0x69, 0x0A, or "hi" and a newline, which completes a cooked line.
        if (++pumps == 3) provide(0, "[0x0A6968]", 3);
        return E_ok;
    });
    EXPECT_EQ(text(sh.readInput(0, 0, 0)), "hi\n");
    EXPECT_EQ(pumps, 3);

    // A client that went away ends the wait at once.
    pumps = 0;
    sh.setMessagePump([&] {
        ++pumps;
        return E_not_connected;
    });
    EXPECT_TRUE(sh.readInput(0, 0, 0).empty());
    EXPECT_EQ(pumps, 1);

    // So does the time-out.
    sh.setMessagePump([] { return E_ok; });
    sh.setWaitTimeout(std::chrono::milliseconds(20));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sh.readInput(0, 0, 0).empty());
    // Only the lower bound is checked, because how late a thread wakes up depends on the load of
    // the machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    // And an unblock from another thread.
    sh.setWaitTimeout(std::chrono::minutes(1));
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sh.unblockInput();
    });
    EXPECT_TRUE(sh.readInput(0, 0, 0).empty());
    // The thread uses sh by reference, so it has to finish before the fixture is destroyed.
    other.join();
}

TEST_F(SemihostingBench, OutputEvents) {
    const uint8_t bytes[] = "Hello, W!";
    EXPECT_FALSE(sh.writeOutput(1, bytes, 9)) << "no listener";
    ASSERT_FALSE(listen(Sh::kOutput).isError);
    // An empty write reports false even with a listener and sends nothing, which is why the count
    // below is one and not two.
    EXPECT_FALSE(sh.writeOutput(1, bytes, 0));
    EXPECT_TRUE(sh.writeOutput(2, bytes, 9));
    ASSERT_EQ(host.messages.size(), 1u);
    // Output is packed into 64-bit words with the first byte lowest. 6278066737626506568 is
    // 0x57202C6F6C6C6548, the eight characters "Hello, W", and 33 is the "!" left over in a second
    // word. SIZE says how many of the 16 bytes count.
    EXPECT_EQ(host.messages[0].params(),
              "{\"instId\":9,\"time\":0,\"fields\":{\"DATA\":[6278066737626506568,33],\"SIZE\":9,"
              "\"FDES\":2},\"esId\":0,\"sInstId\":5}");
}

TEST_F(SemihostingBench, CallsGoToClientsOneAfterTheOther) {
    ASSERT_FALSE(listen(Sh::kCall).isError);
    // Before extensions are enabled a call is only announced as an event. Nobody can answer it, so
    // it comes back unhandled and the state remains kDisabled.
    SemihostingCallResult before = sh.semihostingCall(5, 6);
    EXPECT_FALSE(before.handled);
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(sh.getCallState(), Sh::kDisabled);

    sh.enableExtensions();
    EXPECT_EQ(host.call("semihosting_return", "{retval:1}").error(),
              "error 0xE10C: Unprompted semihosting_return() call.");
    EXPECT_EQ(host.call("semihosting_notImplemented").error(),
              "error 0xE10C: Unprompted semihosting_notImplemented() call.");
    EXPECT_EQ(listen(Sh::kCallExtension).code, E_error_enabling_event_stream)
        << "a call must be answered before the simulation goes on";
    // With syncEc the stream sends requests instead of notifications. Two such streams are opened
    // so that the order of offers can be seen.
    ASSERT_FALSE(listen(Sh::kCallExtension, ",syncEc:true").isError);
    ASSERT_FALSE(listen(Sh::kCallExtension, ",syncEc:true").isError);

    // What each client does when offered a call.
    std::vector<std::function<void()>> clients;
    int offers = 0;
    // This runs while semihostingCall() is still sending, so a scripted client answers from within
    // the call. It holds clients and offers by reference, and each step below rescripts it by
    // assigning both anew.
    host.onSend = [&](const SentMessage& m) {
        // Only requests that carry an OPERATION field are offers; notifications are passed over.
        if (m.params().find("\"OPERATION\"") == std::string::npos || !m.isRequest) return;
        // Using at() makes an offer beyond the scripted clients throw instead of passing
        // unnoticed.
        clients.at(offers++)();
    };
    auto decline = [&] { EXPECT_EQ(host.call("semihosting_notImplemented").json(), "null"); };
    auto answer7 = [&] { EXPECT_EQ(host.call("semihosting_return", "{retval:7}").json(), "null"); };

    // When every client declines, the result is unhandled with a return value of 0, and the state
    // goes back to kIdle, ready for the next call.
    clients = {decline, decline};
    SemihostingCallResult r = sh.semihostingCall(1, 2);
    EXPECT_FALSE(r.handled);
    EXPECT_EQ(r.retval, 0u);
    EXPECT_EQ(offers, 2);
    EXPECT_EQ(sh.getCallState(), Sh::kIdle);

    offers = 0;
    clients = {answer7, answer7};
    r = sh.semihostingCall(1, 2);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.retval, 7u);
    EXPECT_EQ(offers, 1) << "the second client is not offered a handled call";

    // A return without a value is refused and the call keeps waiting for a real answer.
    offers = 0;
    // While one call waits, a second call throws and a stream that takes part cannot be disabled.
    // The valid return at the end proves that none of these attempts closed the waiting call.
    clients = {[&] {
        EXPECT_EQ(host.call("semihosting_return").code, E_missing_mandatory_argument);
        EXPECT_EQ(sh.getCallState(), Sh::kWaiting);
        EXPECT_THROW(sh.semihostingCall(3, 4), OrviInternalError);
        EXPECT_EQ(host.call("eventStream_disable", "{esId:1}", kOrviInstanceSemihostingClient).code,
                  E_error_disabling_event_stream);
        EXPECT_EQ(host.call("semihosting_return", "{retval:3}").json(), "null");
    }};
    r = sh.semihostingCall(1, 2);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.retval, 3u);

    // A client that never answers is taken as declining once no one can answer any more.
    offers = 0;
    // The first client stays silent, so the call waits on the pump, whose error ends that wait.
    // The second client answers during its own offer and therefore needs no pump.
    clients = {[] {}, answer7};
    sh.setMessagePump([] { return E_not_connected; });
    r = sh.semihostingCall(1, 2);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(offers, 2);
}

TEST_F(SemihostingBench, StreamsCanBeEnabledAgainAndOutliveTheAddOn) {
    ASSERT_FALSE(listen(Sh::kOutput).isError);
    const uint8_t byte = 'x';
    EXPECT_EQ(host.call("eventStream_disable", "{esId:0}", kOrviInstanceSemihostingClient).json(),
              "null");
    // A disabled stream keeps its esId but no longer counts as a listener, so the write reports
    // false until the same id is enabled again.
    EXPECT_FALSE(sh.writeOutput(1, &byte, 1));
    EXPECT_EQ(host.call("eventStream_enable", "{esId:0}", kOrviInstanceSemihostingClient).json(),
              "null");
    EXPECT_TRUE(sh.writeOutput(1, &byte, 1));
}

// The add-on dies at the end of the inner scope while its stream stays registered with events.
// Disabling and destroying must then work without touching the dead add-on, whereas enabling has
// to fail because nothing remains to feed the stream.
TEST(SemihostingLifetime, StreamsLeftBehindAreHarmless) {
    TestServiceHost host;
    OrviInstanceEvent events(&host);
    {
        OrviInstanceSemihosting sh(&host, &events);
        ASSERT_FALSE(host.call("eventStream_create", "{evSrcId:2,ecInstId:9}",
                               kOrviInstanceSemihostingClient)
                         .isError);
    }
    EXPECT_EQ(host.call("eventStream_disable", "{esId:0}", kOrviInstanceSemihostingClient).json(),
              "null");
    EXPECT_TRUE(
        host.call("eventStream_enable", "{esId:0}", kOrviInstanceSemihostingClient).isError);
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:0}", kOrviInstanceSemihostingClient).json(),
              "null");
}

}  // namespace
