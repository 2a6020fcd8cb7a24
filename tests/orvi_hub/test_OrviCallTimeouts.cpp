// ctest-labels: threads
// Calls through an instance that get no answer end at the instance's wait time-out, whether
// the caller blocks on its pending requests or serves the engine's message queue meanwhile,
// and leave nothing pending.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/orvi/OrviRequestWatchdog.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "tests/orvi_hub/HubTestSupport.h"
#include "tests/support/HandOverHostDouble.h"

using namespace hubtest;
using Clock = std::chrono::steady_clock;

namespace {

// An instance's channel that takes every message and never answers.
struct Silent : OrviInterface {
    // The words are copied, with the length taken from the message itself, so a test can decode or
    // answer the message long after this call has returned.
    OrviErrorCode orviHandleMessage(const uint64_t* message) override {
        std::lock_guard<std::mutex> guard(mutex);
        received.emplace_back(message, message + getMessageLength(message));
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    // Held for each push. The answering thread of AnAnswerInTimeIsNotCut polls received while the
    // caller's send fills it.
    std::mutex mutex;
    std::vector<std::vector<uint64_t>> received;
};

enum class Waiting { OnPendingRequests, ServingTheEngineQueue };

class CallTimeouts : public ::testing::TestWithParam<Waiting> {
  protected:
    // Registers the silent receiver by a hand-made request and learns its instance id from the
    // answer, so that the tests start with an empty received list and a caller whose time-out is
    // short.
    void SetUp() override {
        proxy.addSimulationThread(vov::EngineRequestHandOver::currentThreadId());
        if (GetParam() == Waiting::ServingTheEngineQueue) g.setOrviProxyInterface(&proxy);
        caller.reset(new OrviInstance(&g, "test.caller", OrviInstance::kThrowOnError));
        // The registry answers on the registering channel: the silent one keeps the answer.
        OrviRequest registration;
        registration.beginRequest("instanceRegistry_registerInstance", 0);
        registration.params().addMember(OrviU64JsonKey("instName"), std::string("test.silent"));
        registration.params().addMember(OrviU64JsonKey("channelId"), g.registerChannel(&silent));
        // The request id is what makes this a request that gets an answer; without one it would be
        // a notification.
        registration.assignRequestId(1);
        g.orviHandleMessage(registration.getMessage());
        // The answer has to be there when orviHandleMessage returns, for both parameter values.
        // The assertion also guards the access to received[0] that follows.
        ASSERT_EQ(silent.received.size(), 1u);
        OrviParsedResponse answer(silent.received[0].data(),
                                  silent.received[0].data() + silent.received[0].size());
        ASSERT_EQ(answer.getErrorCode(), E_ok);
        OrviValueRange result = answer.readResult();
        OrviU64JsonReader reader(result.begin, result.end);
        OrviU64JsonObjectReader object = reader.openObject();
        object.getU64(OrviU64JsonKey("instId"), silentId);
        // Cleared only after instId is read, since the parser was built on pointers into
        // received[0]. From here on received[0] is the first message a test sends.
        silent.received.clear();
        // Set last, so the caller's own registration does not run under the short limit.
        caller->setWaitTimeout(std::chrono::milliseconds(150));
    }
    // The caller goes while g can still deliver through the proxy. Then g must let go of the
    // proxy: members are destroyed in reverse, so the proxy dies before g.
    void TearDown() override {
        caller.reset();
        g.setOrviProxyInterface(nullptr);
    }

    OrviGlobalInstance g;
    // The simulation thread is this one: the caller serves the queue while it waits.
    qntest::HandOverHostDouble host;
    vov::EngineRequestHandOver proxy{host, nullptr, nullptr};
    Silent silent;
    std::unique_ptr<OrviInstance> caller;
    uint64_t silentId = 0;
};

TEST_P(CallTimeouts, AnUnansweredCallEndsAndLeavesNothingPending) {
    OrviRequest ping;
    ping.beginRequest("instance_ping", silentId);
    const Clock::time_point start = Clock::now();
    // With false the time-out comes back as the return value, and its code and text stay readable
    // in ping, although the caller was made with kThrowOnError.
    EXPECT_FALSE(caller->sendRequestAndWait(ping, false));
    const auto waited = Clock::now() - start;
    // The lower bound is the time-out itself. The upper one is wide, to leave room for a slow
    // machine and still catch a wait that nothing cut short.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(ping.getErrorCode(), E_no_response_yet);
    EXPECT_EQ(ping.getErrorMessage(), OrviRequestWatchdog::kNoResponseMessage);
    EXPECT_EQ(caller->getLastErrorMessage(), OrviRequestWatchdog::kNoResponseMessage);
    EXPECT_EQ(caller->getPendingRequestSet().size(), 0u);
    // The watchdog is shared by the whole process, so this also requires that no other watch is
    // still open.
    EXPECT_EQ(OrviRequestWatchdog::get().watchCount(), 0u);
    ASSERT_EQ(silent.received.size(), 1u);

    // The throwing adapter throws the same answer.
    try {
        caller->getThrowingCallAdapter().simulationTime_stop(silentId);
        ADD_FAILURE() << "no exception";
    } catch (const OrviErrorException& e) {
        EXPECT_EQ(e.code, E_no_response_yet);
    }

    // An answer that comes after all finds no request: a warning, nothing else.
    testing::internal::CaptureStdout();
    // received[0] is still the ping, as the stop call was sent after it, so this answer carries
    // the id of a request that has already ended.
    OrviRequestContext late(silent.received[0].data());
    g.orviHandleMessage(late.setResultNull().data());
    // Serves the queue once before the output is read, so an answer still waiting there would be
    // seen too.
    proxy.processAsyncMessages(false);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no such request is waiting"),
              std::string::npos);
    EXPECT_EQ(caller->getPendingRequestSet().size(), 0u);
}

TEST_P(CallTimeouts, AnAnswerInTimeIsNotCut) {
    // Far above the 50 ms delay below, so it is the answer and not the time-out that ends the
    // wait.
    caller->setWaitTimeout(std::chrono::seconds(20));
    // The silent instance answers from another thread after a while.
    std::thread answer([&] {
        // The lock is dropped before each sleep; otherwise the caller's send would block in
        // Silent::orviHandleMessage.
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(silent.mutex);
                if (!silent.received.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<uint64_t> request;
        {
            std::lock_guard<std::mutex> guard(silent.mutex);
            request = silent.received[0];
        }
        OrviRequestContext context(request.data());
        g.orviHandleMessage(context.setResult(OrviValue::fromU64(7)).data());
    });
    OrviRequest ping;
    ping.beginRequest("instance_ping", silentId);
    EXPECT_TRUE(caller->sendRequestAndWait(ping, false)) << caller->getLastErrorMessage();
    // The caller may wake while the other thread is still inside orviHandleMessage. The join also
    // keeps the locals that the lambda captured by reference alive for as long as it runs.
    answer.join();
    EXPECT_EQ(caller->getPendingRequestSet().size(), 0u);
    EXPECT_EQ(OrviRequestWatchdog::get().watchCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothWaits, CallTimeouts,
                         ::testing::Values(Waiting::OnPendingRequests,
                                           Waiting::ServingTheEngineQueue),
                         [](const ::testing::TestParamInfo<Waiting>& info) {
                             // The returned text becomes the last part of the test's name, as in
                             // BothWaits/CallTimeouts.AnAnswerInTimeIsNotCut/OnPendingRequests.
                             return info.param == Waiting::OnPendingRequests
                                        ? "OnPendingRequests"
                                        : "ServingTheEngineQueue";
                         });

}  // namespace
