// A debugger connection that is reset with requests waiting in the engine's queue gives their
// room back when it is reset, not at the simulation thread's next drain: while the model is busy in
// a long step, a newcomer's registration and requests all enter the queue and are served once the
// simulation takes them. Real clients on loopback, a real SystemC run.
// ctest-labels: threads
#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "ExecBench.h"
#include "debug/orvi/transport/OrviRequestSource.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "tests/support/OrviWireClient.h"

using namespace exectest;
using qntest::OrviWireClient;
using qntest::OrviWireMessage;

namespace {

constexpr size_t kShare = orvi::impl::OrviRequestSource::kMaxQueuedMessages;
// The queue holds one connection's share and half another's; the newcomer sends three quarters
// of a share.
constexpr size_t kCapacity = kShare + kShare / 2;
constexpr size_t kNewcomer = kShare * 3 / 4;
constexpr int kAnswerMs = 10000;

std::string listParams() { return "{\"instId\":0}"; }

// The model's one process: steps time while free; while held it stays in its step (as in a
// long quantum), so the simulation thread serves nothing queued meanwhile.
struct HeldSimulation {
    std::atomic<bool> held{false}, holding{false}, done{false};

    void run() {
        sc_core::sc_spawn([this] {
            while (!done) {
                if (held) {
                    holding = true;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                holding = false;
                sc_core::wait(1, sc_core::SC_US);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            sc_core::sc_stop();
        });
        sc_core::sc_start();
    }
    // Debugger side: the simulation thread is inside its step and stays there.
    bool hold() {
        held = true;
        return eventually([this] { return holding.load(); });
    }
};

}  // namespace

TEST(ClosedConnectionRequests, LeaveTheQueueWhenTheConnectionClosesWhileTheModelIsBusy) {
    ExecEngine e(kCapacity);
    e.setUpOrvi();
    uint16_t port = 0;
    ASSERT_EQ(e.orvi->instance()->getThrowingCallAdapter().tcpServer_start(40000, 60999, port),
              orvi::r0master::E_ok);
    HeldSimulation sim;
    auto debuggers = std::async(std::launch::async, [&] {
        struct Done {
            HeldSimulation& sim;
            ~Done() {
                sim.held = false;
                sim.done = true;
            }
        } end{sim};
        OrviWireClient flooder, newcomer;
        ASSERT_TRUE(flooder.connectTo(port));
        ASSERT_TRUE(flooder.handshake());
        ASSERT_NE(flooder.registerInstance("debugger.flood", kAnswerMs), 0u);
        ASSERT_TRUE(newcomer.connectTo(port));
        ASSERT_TRUE(newcomer.handshake());

        ASSERT_TRUE(sim.hold());
        // The flooder fills its share, then leaves with all of it waiting (a reset: a client
        // that only ends its sending has what it sent answered first).
        std::string batch;
        uint64_t id = 0;
        for (size_t i = 0; i < 2 * kShare; ++i)
            batch += flooder.requestFrame("instanceRegistry_getList", listParams(), id);
        flooder.sendRaw(batch);
        ASSERT_TRUE(eventually([&] { return e.handOver->queuedCount() == kShare; }))
            << e.handOver->queuedCount();
        flooder.reset();
        // What stays is the registry's own removal of the flooder's instance, queued by the
        // close.
        constexpr size_t left = 1;
        EXPECT_TRUE(
            eventually([&] { return e.handOver->queuedCount() == left; }, std::chrono::seconds(5)))
            << e.handOver->queuedCount() - left
            << " requests of the closed connection still queued";

        // The newcomer's requests all enter the queue, its registration first: more than the
        // room the flooder's would have left. None is refused (answered at once).
        std::vector<uint64_t> ids;
        ids.push_back(newcomer.sendRequest(
            "instanceRegistry_registerInstance",
            "{\"instId\":0,\"instName\":\"debugger.newcomer\",\"uniquify\":true}"));
        for (size_t i = 1; i < kNewcomer; ++i)
            ids.push_back(newcomer.sendRequest("instanceRegistry_getList", listParams()));
        EXPECT_TRUE(eventually([&] { return e.handOver->queuedCount() == left + kNewcomer; },
                               std::chrono::seconds(5)))
            << e.handOver->queuedCount() << " queued, not " << left << " and the newcomer's "
            << kNewcomer;

        sim.held = false;
        // Answered in the order sent; one deadline for all.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
        for (size_t i = 0; i < ids.size(); ++i) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            OrviWireMessage answer =
                newcomer.waitForResponse(ids[i], int(std::max<int64_t>(left.count(), 1)));
            EXPECT_EQ(answer.kind, OrviWireMessage::kResponse) << i;
            EXPECT_FALSE(answer.isError()) << i << ": " << answer.json;
            if (i == 0) {
                EXPECT_NE(qntest::jsonNumberAfter(answer.json, "instId"), UINT64_MAX);
            }
        }
    });
    sim.run();
    debuggers.get();
}

// The connection is reset while the simulation thread is serving one of its requests: the rest
// leave the queue at once, the one under way finishes, and its answer, with nobody left to
// take it, is dropped; the server serves the next debugger as before.
TEST(ClosedConnectionRequests, ARequestUnderWayFinishesWhenItsConnectionCloses) {
    ExecEngine e;
    e.setUpOrvi();
    uint16_t port = 0;
    ASSERT_EQ(e.orvi->instance()->getThrowingCallAdapter().tcpServer_start(40000, 60999, port),
              orvi::r0master::E_ok);
    orvi::r0master::OrviInstance slow(&e.global, "test.slow",
                                      orvi::r0master::OrviInstance::kThrowOnError);
    struct Slow {
        orvi::r0master::OrviInterface* remote;
        std::atomic<bool> entered{false}, release{false};
        std::atomic<uint32_t> thread{0};
        void call(orvi::r0master::OrviRequestContext& context) {
            thread = tid();
            entered = true;
            eventually([this] { return release.load(); });
            remote->orviHandleMessage(context.setResultNull().data());
        }
    } own{slow.getGlobalInterface()};
    slow.getFunctionDecoder().registerFunction(&own, &Slow::call, "test_slowCall",
                                               "{descr:'Waits.',args:{},retval:{type:'Null'}}",
                                               "Test");
    const std::string target = "{\"instId\":" + std::to_string(slow.getInstId()) + "}";
    constexpr size_t kBehind = 20;
    HeldSimulation sim;
    auto debuggers = std::async(std::launch::async, [&] {
        struct Done {
            HeldSimulation& sim;
            ~Done() { sim.done = true; }
        } end{sim};
        struct Release {
            Slow& own;
            ~Release() { own.release = true; }
        } release{own};
        OrviWireClient leaving, next;
        ASSERT_TRUE(leaving.connectTo(port));
        ASSERT_TRUE(leaving.handshake());
        ASSERT_NE(leaving.registerInstance("debugger.leaving", kAnswerMs), 0u);
        std::string batch;
        uint64_t id = 0;
        batch += leaving.requestFrame("test_slowCall", target, id);
        for (size_t i = 0; i < kBehind; ++i)
            batch += leaving.requestFrame("instanceRegistry_getList", listParams(), id);
        leaving.sendRaw(batch);
        ASSERT_TRUE(eventually([&] { return own.entered.load(); }));
        ASSERT_TRUE(eventually([&] { return e.handOver->queuedCount() == kBehind; }))
            << e.handOver->queuedCount();
        leaving.reset();
        // What stays is the registry's own removal of the leaving debugger's instance.
        EXPECT_TRUE(
            eventually([&] { return e.handOver->queuedCount() == 1; }, std::chrono::seconds(5)))
            << e.handOver->queuedCount() << " queued while a request of the closed connection "
            << "is under way";
        own.release = true;

        ASSERT_TRUE(next.connectTo(port));
        ASSERT_TRUE(next.handshake());
        EXPECT_NE(next.registerInstance("debugger.next", kAnswerMs), 0u);
        OrviWireMessage answer = next.call("test_slowCall", target, kAnswerMs);
        EXPECT_EQ(answer.kind, OrviWireMessage::kResponse);
        EXPECT_FALSE(answer.isError()) << answer.json;
    });
    sim.run();
    debuggers.get();
    EXPECT_EQ(own.thread.load(), e.simThread);
}
