// ctest-labels: threads
// Sequences of debugger messages that must never freeze the simulator: the test platform
// program (the real engine and its hand-over) with its Orvi server, and debuggers on loopback
// written from the wire protocol. After each sequence a new debugger is answered at once and
// the program ends when asked to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/orvi_freeze/OrviPlatform.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/OrviWireClient.h"
#include "tests/support/RunProgram.h"

using qntest::OrviWireClient;
using qntest::OrviWireMessage;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerMs = 2000;
constexpr int kExitSeconds = 5;
// E_operation_interrupted: what the hand-over answers when it refuses a request.
const std::string kRefusedCode = "\"code\":" + std::to_string(0xE13C);

std::string params(uint64_t instId, const std::string& more = "") {
    return "{\"instId\":" + std::to_string(instId) + (more.empty() ? "" : "," + more) + "}";
}

class Simulator : public ::testing::Test {
  protected:
    void SetUp() override {
        program = freezetest::startOrviPlatform();
        port = freezetest::orviPort(*program);
        ASSERT_NE(port, 0) << program->out << program->err;
    }

    // A debugger registered under the name (uniquified): answers are routed to its instance.
    std::unique_ptr<OrviWireClient> connect(const std::string& name = "debugger.probe") {
        std::unique_ptr<OrviWireClient> c(new OrviWireClient);
        EXPECT_TRUE(c->connectTo(port));
        EXPECT_TRUE(c->handshake());
        EXPECT_NE(c->registerInstance(name), 0u) << name;
        return c;
    }

    // A debugger that comes now is answered at once, by the registry and by the engine.
    void expectNewDebuggerAnswered() {
        std::unique_ptr<OrviWireClient> c = connect();
        for (uint64_t instId : {0, 1}) {
            const auto start = Clock::now();
            OrviWireMessage pong =
                c->call("instance_ping", params(instId, "\"payload\":\"alive\""), kAnswerMs);
            EXPECT_EQ(pong.kind, OrviWireMessage::kResponse) << "instance " << instId;
            EXPECT_NE(pong.json.find("\"alive\""), std::string::npos) << pong.json;
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kAnswerMs));
        }
    }

    // Asked to shut down, the program ends normally within the time.
    void expectExitOnShutdown() {
        std::unique_ptr<OrviWireClient> c = connect();
        OrviWireMessage answer = c->call("simulation_requestShutdown", params(1), kAnswerMs);
        EXPECT_EQ(answer.kind, OrviWireMessage::kResponse);
        EXPECT_FALSE(answer.isError()) << answer.json;
        const auto start = Clock::now();
        EXPECT_EQ(program->wait(kExitSeconds), 0) << program->out << program->err;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(kExitSeconds));
    }

    // A synchronous stream of the registry's "ORVI_INSTANCE_REGISTRY_CHANGED" to the client's
    // instance.
    void watchRegistry(OrviWireClient& watcher) {
        OrviWireMessage source = watcher.call(
            "event_getEventSource", params(0, "\"name\":\"ORVI_INSTANCE_REGISTRY_CHANGED\""));
        ASSERT_FALSE(source.isError()) << source.json;
        const uint64_t evSrcId = qntest::jsonNumberAfter(source.json, "evSrcId");
        ASSERT_NE(evSrcId, UINT64_MAX) << source.json;
        OrviWireMessage stream =
            watcher.call("eventStream_create",
                         params(0, "\"evSrcId\":" + std::to_string(evSrcId) +
                                       ",\"ecInstId\":" + std::to_string(watcher.instId()) +
                                       ",\"ecFunc\":\"ec_registryChanged\",\"syncEc\":true"));
        ASSERT_FALSE(stream.isError()) << stream.json;
    }

    std::unique_ptr<qntest::RunningProgram> program;
    uint16_t port = 0;
};

// A registry call that waits for every instance (here for the caller's own) while the caller
// sends another registry request: the wait serves it, and nothing stays locked.
TEST_F(Simulator, RegistryRequestWhileGetStateAllWaitsForTheCaller) {
    std::unique_ptr<OrviWireClient> a = connect("debugger.a");
    const uint64_t all = a->sendRequest("perInstanceExecution_getStateAll", params(0));
    OrviWireMessage ask = a->waitForIncoming(kAnswerMs);
    ASSERT_EQ(ask.method, "perInstanceExecution_getState") << ask.json;
    EXPECT_EQ(ask.targetInstId, a->instId());

    OrviWireMessage list = a->call("instanceRegistry_getList", params(0), kAnswerMs);
    ASSERT_EQ(list.kind, OrviWireMessage::kResponse) << "the registry froze";
    EXPECT_NE(list.json.find("\"debugger.a\""), std::string::npos) << list.json;

    a->respond(ask, "{\"enable\":true}");
    OrviWireMessage states = a->waitForResponse(all, kAnswerMs);
    ASSERT_EQ(states.kind, OrviWireMessage::kResponse);
    EXPECT_NE(states.json.find("\"enabledSet\""), std::string::npos) << states.json;
    expectNewDebuggerAnswered();
    expectExitOnShutdown();
}

// While such a call waits for a slow debugger, another connection ends: the network thread
// must not block on the registry, so every other debugger is still served.
TEST_F(Simulator, ConnectionClosingWhileARegistryCallWaitsForASlowDebugger) {
    std::unique_ptr<OrviWireClient> slow = connect("debugger.slow");
    const uint64_t all = slow->sendRequest("perInstanceExecution_getStateAll", params(0));
    OrviWireMessage ask = slow->waitForIncoming(kAnswerMs);
    ASSERT_EQ(ask.method, "perInstanceExecution_getState") << ask.json;

    // One that registered, and one that never finished its handshake.
    std::unique_ptr<OrviWireClient> leaving = connect("debugger.leaving");
    leaving->close();
    OrviWireClient halfway;
    ASSERT_TRUE(halfway.connectTo(port));
    halfway.sendRaw("CONNECT / Orvi");
    halfway.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    expectNewDebuggerAnswered();
    // The one that left is gone from the registry's lists at once.
    std::unique_ptr<OrviWireClient> c = connect();
    OrviWireMessage list = c->call("instanceRegistry_getList", params(0), kAnswerMs);
    EXPECT_EQ(list.json.find("\"debugger.leaving\""), std::string::npos) << list.json;
    EXPECT_NE(list.json.find("\"debugger.slow\""), std::string::npos) << list.json;

    slow->respond(ask, "{\"enable\":false}");
    OrviWireMessage states = slow->waitForResponse(all, kAnswerMs);
    ASSERT_EQ(states.kind, OrviWireMessage::kResponse);
    EXPECT_NE(states.json.find("\"disabledSet\":[" + std::to_string(slow->instId())),
              std::string::npos)
        << states.json;
    expectExitOnShutdown();
}

// A connection closes while another debugger watches the registry synchronously: the removal
// waits for the watcher's answer, which the network thread must still be free to read.
TEST_F(Simulator, ConnectionClosingWhileADebuggerWatchesTheRegistrySynchronously) {
    std::unique_ptr<OrviWireClient> watcher = connect("debugger.watcher");
    ASSERT_NO_FATAL_FAILURE(watchRegistry(*watcher));

    std::unique_ptr<OrviWireClient> other(new OrviWireClient);
    ASSERT_TRUE(other->connectTo(port));
    ASSERT_TRUE(other->handshake());
    const uint64_t registering =
        other->sendRequest("instanceRegistry_registerInstance",
                           "{\"instId\":0,\"instName\":\"debugger.other\",\"uniquify\":true}");
    OrviWireMessage added = watcher->waitForIncoming(kAnswerMs);
    ASSERT_EQ(added.method, "ec_registryChanged") << added.json;
    EXPECT_NE(added.json.find("\"added\""), std::string::npos) << added.json;
    watcher->respond(added, "null");
    OrviWireMessage registered = other->waitForResponse(registering, kAnswerMs);
    ASSERT_FALSE(registered.isError()) << registered.json;
    const uint64_t otherId = qntest::jsonNumberAfter(registered.json, "instId");

    other->close();
    OrviWireMessage removed = watcher->waitForIncoming(kAnswerMs);
    ASSERT_EQ(removed.method, "ec_registryChanged") << removed.json;
    EXPECT_NE(removed.json.find("\"removed\""), std::string::npos) << removed.json;
    EXPECT_EQ(qntest::jsonNumberAfter(removed.json, "INST_ID"), otherId) << removed.json;
    watcher->respond(removed, "null");

    // From here on the watcher answers every event (the new debuggers register).
    std::atomic<bool> watching{true};
    std::thread answering([&] {
        while (watching) {
            OrviWireMessage event = watcher->waitForIncoming(50);
            if (event.kind == OrviWireMessage::kRequest) watcher->respond(event, "null");
        }
    });
    expectNewDebuggerAnswered();
    expectExitOnShutdown();
    watching = false;
    answering.join();
}

// Shut down while a synchronous watcher is connected: once the server's worker has stopped, the
// watcher's answers can no longer be read, so the connections are unregistered without
// waiting for them.
TEST_F(Simulator, ShutdownWithASynchronousWatcherConnected) {
    // Registered before the watch begins; at the end its removal is announced to the watcher.
    std::unique_ptr<OrviWireClient> other = connect("debugger.other");
    std::unique_ptr<OrviWireClient> watcher = connect("debugger.watcher");
    ASSERT_NO_FATAL_FAILURE(watchRegistry(*watcher));
    // The watcher answers every event it can read, to the end (the components leave first).
    std::atomic<bool> watching{true};
    std::thread answering([&] {
        while (watching) {
            OrviWireMessage event = watcher->waitForIncoming(50);
            if (event.kind == OrviWireMessage::kRequest) watcher->respond(event, "null");
        }
    });
    OrviWireMessage answer = other->call("simulation_requestShutdown", params(1), kAnswerMs);
    EXPECT_EQ(answer.kind, OrviWireMessage::kResponse);
    EXPECT_FALSE(answer.isError()) << answer.json;
    const auto start = Clock::now();
    EXPECT_EQ(program->wait(kExitSeconds), 0) << program->out << program->err;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(kExitSeconds));
    watching = false;
    answering.join();
}

// From the start of the end of the simulation, a debugger's request to a component is refused:
// nothing of it runs on the network thread.
TEST_F(Simulator, RequestsDuringTheEndOfTheSimulationAreRefused) {
    // A debugger holds the end at its start by not answering the phase event yet.
    std::unique_ptr<OrviWireClient> holder = connect("debugger.holder");
    OrviWireMessage source = holder->call(
        "event_getEventSource", params(1, "\"name\":\"ORVI_SIM_PHASE_END_OF_SIMULATION\""));
    ASSERT_FALSE(source.isError()) << source.json;
    const uint64_t evSrcId = qntest::jsonNumberAfter(source.json, "evSrcId");
    OrviWireMessage stream = holder->call(
        "eventStream_create", params(1, "\"evSrcId\":" + std::to_string(evSrcId) +
                                            ",\"ecInstId\":" + std::to_string(holder->instId()) +
                                            ",\"ecFunc\":\"ec_phase\",\"syncEc\":true"));
    ASSERT_FALSE(stream.isError()) << stream.json;

    std::unique_ptr<OrviWireClient> c = connect();
    OrviWireMessage resources = c->call("resource_getList", params(1), kAnswerMs);
    const size_t at = resources.json.find("\"ThreadIdResourceRd\"");
    ASSERT_NE(at, std::string::npos) << resources.json;
    const size_t idAt = resources.json.rfind("\"rscId\"", at);
    const uint64_t readerRsc = qntest::jsonNumberAfter(resources.json.substr(idAt), "rscId");
    OrviWireMessage instances = c->call("instanceRegistry_getList", params(0), kAnswerMs);
    const size_t cpu = instances.json.find(".cpu0\"");
    ASSERT_NE(cpu, std::string::npos) << instances.json;
    const uint64_t cpuId =
        qntest::jsonNumberAfter(instances.json.substr(instances.json.rfind("{", cpu)), "instId");

    OrviWireMessage shutdown = c->call("simulation_requestShutdown", params(1), kAnswerMs);
    ASSERT_FALSE(shutdown.isError()) << shutdown.json;
    OrviWireMessage phase = holder->waitForIncoming(10000);
    ASSERT_EQ(phase.method, "ec_phase") << phase.json;

    // The end is under way: requests to the engine and to a component are refused at once.
    const std::vector<std::pair<uint64_t, std::string>> requests = {
        {1, "\"rscIds\":[" + std::to_string(readerRsc) + "]"},
        {cpuId, "\"spaceId\":0,\"address\":0,\"byteWidth\":4,\"count\":1"},
    };
    OrviWireMessage read =
        c->call("resource_read", params(requests[0].first, requests[0].second), kAnswerMs);
    EXPECT_EQ(read.kind, OrviWireMessage::kResponse);
    EXPECT_NE(read.json.find(kRefusedCode), std::string::npos) << read.json;
    OrviWireMessage memory =
        c->call("memory_read", params(requests[1].first, requests[1].second), kAnswerMs);
    EXPECT_EQ(memory.kind, OrviWireMessage::kResponse);
    EXPECT_NE(memory.json.find(kRefusedCode), std::string::npos) << memory.json;

    holder->respond(phase, "null");
    const auto start = Clock::now();
    EXPECT_EQ(program->wait(kExitSeconds), 0) << program->out << program->err;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(kExitSeconds));
}

// The server holds at most its cap of connections; while none of them has been idle long enough
// to give way, one more is closed at once, with a line.
TEST_F(Simulator, ConnectionsBeyondTheCapAreClosedAtOnce) {
    std::vector<std::unique_ptr<OrviWireClient>> open;
    for (int i = 0; i < 64; ++i) open.push_back(connect());
    // Each speaks (most recently the first ones connected): none is idle.
    for (int i = 63; i >= 0; --i) {
        OrviWireMessage pong = open[size_t(i)]->call("instance_ping", params(0), kAnswerMs);
        EXPECT_FALSE(pong.isError()) << pong.json;
    }
    OrviWireClient extra;
    ASSERT_TRUE(extra.connectTo(port));
    EXPECT_TRUE(extra.waitForClose(kAnswerMs)) << "left hanging";
    EXPECT_TRUE(program->waitForOutput("refusing connection from 127.0.0.1", 5)) << program->out;
    // Each connection of the cap is still served; one that ends makes room.
    OrviWireMessage pong = open.back()->call("instance_ping", params(0), kAnswerMs);
    EXPECT_FALSE(pong.isError()) << pong.json;
    open.front()->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    open.erase(open.begin());
    expectNewDebuggerAnswered();
    open.clear();
    expectExitOnShutdown();
}

// Debuggers that flood the server with requests and never read take no more than their own
// share of the engine's queue: a newcomer beside them registers and is answered on its first
// try, every round; and the closures of the flooders are logged once each.
TEST_F(Simulator, ANewcomerIsServedAtOnceWhileDebuggersThatNeverReadFlood) {
    constexpr int kRounds = 10, kFlooders = 8;
    int firstTries = 0;
    // Running, the simulation takes queued requests only between its steps.
    {
        std::unique_ptr<OrviWireClient> runner = connect("debugger.runner");
        OrviWireMessage run = runner->call("simulationTime_run", params(1), kAnswerMs);
        ASSERT_FALSE(run.isError()) << run.json;
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<OrviWireClient>> flooders;
        for (int i = 0; i < kFlooders; ++i) flooders.push_back(connect("debugger.flood"));
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (auto& f : flooders) {
            threads.emplace_back([&stop, c = f.get()] {
                std::string batch;
                uint64_t id = 0;
                for (int i = 0; i < 256; ++i)
                    batch += c->requestFrame("instanceRegistry_getList", params(0), id);
                // Until the server stops reading it (it never reads its answers).
                while (!stop && c->trySend(batch, 200)) {
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        OrviWireClient newcomer;
        ASSERT_TRUE(newcomer.connectTo(port));
        ASSERT_TRUE(newcomer.handshake());
        if (newcomer.registerInstance("debugger.newcomer", 5000) != 0) ++firstTries;
        OrviWireMessage pong = newcomer.call("instance_ping", params(1), 5000);
        EXPECT_EQ(pong.kind, OrviWireMessage::kResponse) << "round " << round;
        EXPECT_FALSE(pong.isError()) << "round " << round << ": " << pong.json;
        stop = true;
        for (std::thread& t : threads) t.join();
        flooders.clear();
    }
    EXPECT_EQ(firstTries, kRounds) << "a newcomer's registration was refused";
    expectNewDebuggerAnswered();
    expectExitOnShutdown();
    size_t lines = 0;
    for (size_t at = program->out.find("a connection has closed"); at != std::string::npos;
         at = program->out.find("a connection has closed", at + 1))
        ++lines;
    // At most one line for each connection that closed.
    EXPECT_LE(lines, size_t(kRounds * (kFlooders + 1) + 2)) << "lines of closures";
}

// A read whose start lies in the space but whose end runs past maxAddr reads what there is and
// names each unit it could not read; a start past maxAddr is refused as a whole.
TEST_F(Simulator, MemoryReadPastMaxAddrReportsTheUnitsNotRead) {
    std::unique_ptr<OrviWireClient> c = connect("debugger.memory");
    OrviWireMessage instances = c->call("instanceRegistry_getList", params(0), kAnswerMs);
    const size_t cpu = instances.json.find(".cpu0\"");
    ASSERT_NE(cpu, std::string::npos) << instances.json;
    const uint64_t cpuId =
        qntest::jsonNumberAfter(instances.json.substr(instances.json.rfind("{", cpu)), "instId");
    OrviWireMessage spaces = c->call("memory_getMemorySpaces", params(cpuId), kAnswerMs);
    // Space 2 holds 0x100 bytes: maxAddr 255.
    ASSERT_NE(spaces.json.find("\"maxAddr\":255"), std::string::npos) << spaces.json;

    OrviWireMessage read = c->call(
        "memory_read", params(cpuId, "\"spaceId\":2,\"address\":248,\"byteWidth\":4,\"count\":4"),
        kAnswerMs);
    ASSERT_EQ(read.kind, OrviWireMessage::kResponse);
    ASSERT_EQ(read.json.find("\"result\"") != std::string::npos, true) << read.json;
    EXPECT_NE(read.json.find("\"data\":["), std::string::npos) << read.json;
    // (address, code) for 0x100 and 0x104.
    const size_t error = read.json.find("\"error\":[256,");
    ASSERT_NE(error, std::string::npos) << read.json;
    EXPECT_NE(read.json.find(",260,", error), std::string::npos) << read.json;

    OrviWireMessage outside = c->call(
        "memory_read", params(cpuId, "\"spaceId\":2,\"address\":256,\"byteWidth\":4,\"count\":1"),
        kAnswerMs);
    EXPECT_NE(outside.json.find("\"code\":" + std::to_string(0xE113)), std::string::npos)
        << outside.json;
    expectExitOnShutdown();
}

// Reads of a parked simulation are served on the network thread, reads of a running one on the
// simulation thread: a debugger reading all the time while another runs and stops the
// simulation has every read answered, with the memory's bytes, whichever thread served it.
TEST_F(Simulator, ReadsWhileAnotherDebuggerRunsAndStopsTheSimulationAreAllAnswered) {
    std::unique_ptr<OrviWireClient> reader = connect("debugger.reader");
    OrviWireMessage instances = reader->call("instanceRegistry_getList", params(0), kAnswerMs);
    const size_t cpu = instances.json.find(".cpu0\"");
    ASSERT_NE(cpu, std::string::npos) << instances.json;
    const uint64_t cpuId =
        qntest::jsonNumberAfter(instances.json.substr(instances.json.rfind("{", cpu)), "instId");
    std::unique_ptr<OrviWireClient> runner = connect("debugger.runner");
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, failures{0};
    std::string lastFailure;
    std::thread reading([&] {
        while (!done) {
            OrviWireMessage read = reader->call(
                "memory_read",
                params(cpuId, "\"spaceId\":0,\"address\":256,\"byteWidth\":4,\"count\":1"),
                kAnswerMs);
            if (read.kind != OrviWireMessage::kResponse ||
                read.json.find("\"data\":[0]") == std::string::npos) {
                if (failures++ == 0) lastFailure = read.json;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 20; ++i) {
        for (const char* method : {"simulationTime_run", "simulationTime_stop"}) {
            OrviWireMessage answer = runner->call(method, params(1), kAnswerMs);
            EXPECT_FALSE(answer.isError()) << method << ": " << answer.json;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    done = true;
    reading.join();
    EXPECT_GT(reads.load(), 20);
    EXPECT_EQ(failures.load(), 0) << lastFailure;
    expectNewDebuggerAnswered();
    expectExitOnShutdown();
}

}  // namespace
