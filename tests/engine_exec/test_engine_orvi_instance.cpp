// The engine's Orvi instance "framework.SimulationEngine": its registers read by a debugger
// over a loopback TCP connection while the simulation runs, the reset and its phase events,
// the server start from the environment.
// ctest-labels: threads
#include <cstdlib>
#include <future>

#include "ExecBench.h"
#include "protocol/orvi/OrviRequest.h"
#include "tests/support/RunProgram.h"

using namespace exectest;
using namespace orvi::r0master;

namespace {

// Each byte gives two digits, high nibble first, so a newline (10) becomes "0a". The loop variable
// must be unsigned char: with a signed char, a byte above 127 would turn into a negative index
// into the digit table.
std::string hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Builds one "send:" argument for the Python client: the length, a colon, the JSON and a newline,
// all in hex. The length counts the JSON alone, without the newline, so "{}" is framed as
// "OrviJson:2:{}" plus the newline.
std::string jsonFrame(const std::string& json) {
    return "send:" + hex("OrviJson:" + std::to_string(json.size()) + ":" + json + "\n");
}

// A newline at the very end adds no empty last line, so "a\nb\n" gives two entries, while an empty
// line in the middle is kept. The register test relies on this when it counts the client's output
// lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Runs the simulation until `done` holds; simulated time keeps moving meanwhile.
void simulateUntil(const std::function<bool()>& done) {
    // The process may hold `done` by reference because sc_start() below does not return before
    // sc_stop() is called here. SystemC cannot be started again after sc_stop(), so one program
    // run can use this helper only once.
    sc_core::sc_spawn([&] {
        while (!done()) {
            sc_core::wait(1, sc_core::SC_US);
            // Real time passes here as well, so the loop does not spin at full speed while it
            // waits for work on another thread.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        sc_core::sc_stop();
    });
    sc_core::sc_start();
}

// Phase events of the engine's instance, as a subscribed debugger sees them.
class PhaseListener {
  public:
    // Needs the engine's instance to exist as number 1, so setUpOrvi() has to come first. The
    // callback is registered before the streams that name it in ecFunc; the two strings must
    // match. One callback serves all phases, and only the stream id tells them apart.
    PhaseListener(OrviGlobalInstance& g, std::initializer_list<int32_t> phases)
        : instance(&g, "test.phases", OrviInstance::kThrowOnError) {
        instance.registerEventCallback<PhaseListener, &PhaseListener::onEvent>(
            this, "ec_test_phase", "test", "PhaseListener");
        for (int32_t phase : phases) {
            uint64_t evSrcId = 0;
            EXPECT_EQ(instance.getThrowingCallAdapter().event_getEventSource(
                          1, orviSimPhaseName(phase), evSrcId),
                      E_ok);
            OrviEventStreamCreateOptions options;
            options.ecFunc = "ec_test_phase";
            uint64_t esId = 0;
            EXPECT_EQ(instance.getThrowingCallAdapter().eventStream_create(
                          1, evSrcId, instance.getInstId(), options, esId),
                      E_ok);
            streamIds.push_back(esId);
        }
    }
    OrviErrorCode onEvent(uint64_t esId, const OrviValueMap&, uint64_t, uint64_t, bool,
                          std::string&) {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(esId);
        return E_ok;
    }
    std::vector<uint64_t> streams() {
        std::lock_guard<std::mutex> guard(mutex);
        return seen;
    }
    OrviInstance instance;
    // In the order of the phases asked for.
    std::vector<uint64_t> streamIds;
    // Guards `seen` only, which streams() copies out under the lock. `streamIds` is filled in the
    // constructor and not changed afterwards.
    std::mutex mutex;
    std::vector<uint64_t> seen;
};

}  // namespace

TEST(EngineOrviInstance, ShowsItselfAndItsRegisters) {
    ExecEngine e;
    e.setUpOrvi();
    OrviInstance& instance = *e.orvi->instance();
    // Other code here relies on this number: PhaseListener and the JSON requests of the TCP test
    // address the engine as instance 1.
    EXPECT_EQ(instance.getInstId(), 1u);
    EXPECT_EQ(instance.getName(), "framework.SimulationEngine");
    EXPECT_EQ(instance.getProperties().at("componentName").toString(), "vov::SimulationEngine");
    for (uint64_t id : {e.orvi->threadIdSimulationRscId(), e.orvi->threadIdResourceRdRscId()}) {
        const ResourceInfo& info = instance.getServices().resourceInfo(id);
        EXPECT_EQ(info.type, "string") << info.name;
        EXPECT_EQ(info.rwMode, "r") << info.name;
    }
    EXPECT_EQ(instance.getServices().resourceInfo(e.orvi->threadIdSimulationRscId()).name,
              "ThreadIdSimulation");
    EXPECT_EQ(instance.getServices().resourceInfo(e.orvi->threadIdResourceRdRscId()).name,
              "ThreadIdResourceRd");
    // Holds only if the environment does not ask for a server; with ORVI_START_SERVER=1,
    // setUpOrvi() leads to a recorded start, as the last test shows.
    EXPECT_TRUE(e.serverStarts.empty());
}

TEST(EngineOrviInstance, RegistersReadOverTcpShowTheSimulationThread) {
    ExecEngine e;
    e.setUpOrvi();
    uint16_t port = 0;
    ASSERT_EQ(e.orvi->instance()->getThrowingCallAdapter().tcpServer_start(40000, 60999, port),
              E_ok);
    // The order matters: the answer lists the values in the order of these ids.
    const std::string ids = std::to_string(e.orvi->threadIdSimulationRscId()) + "," +
                            std::to_string(e.orvi->threadIdResourceRdRscId());
    // The debugger becomes instance 2 (0 and 1 are the global instance and the engine).
    const std::string reg =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
        "\"params\":{\"instId\":0,\"instName\":\"dbg\"}}";
    // The request ids are built with instance number 2 before the client has registered, so the
    // test depends on the registry handing out 2 next. The check of out[1] confirms that it did.
    const std::string read = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(makeRequestId(2, 2)) +
                             ",\"method\":\"resource_read\",\"params\":{\"instId\":1,\"rscIds\":[" +
                             ids + "]}}";
    // Aims at a register whose rwMode is "r", so an error answer is expected, not a changed value.
    const std::string write =
        "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(makeRequestId(2, 3)) +
        ",\"method\":\"resource_write\",\"params\":{\"instId\":1,\"rscIds\":[" +
        std::to_string(e.orvi->threadIdSimulationRscId()) + "],\"data\":[],\"strings\":[\"5\"]}}";
    std::atomic<bool> done{false};
    // The client runs on its own thread because this one must be inside sc_start() to serve the
    // requests. Its "header" and three "frame" steps account for the four output lines checked
    // below.
    auto client = std::async(std::launch::async, [&] {
        qntest::ProgramResult r = qntest::runProgram(
            "/usr/bin/python3",
            {qntest::sourceDir() + "/tests/orvi_transport/orvi_test_client.py",
             std::to_string(port),
             "send:" + hex("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"),
             "header", jsonFrame(reg), "frame", jsonFrame(read), "frame", jsonFrame(write),
             "frame"},
            {}, {}, 20);
        done = true;
        return r;
    });
    simulateUntil([&] { return done.load(); });
    qntest::ProgramResult r = client.get();
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_NE(out[1].find("\"instId\":2"), std::string::npos) << out[1];

    const std::string sim = std::to_string(e.simThread);
    // Both registers name the simulation thread: the request was handed to it.
    EXPECT_NE(out[2].find("\"strings\":[\"" + sim + "\",\"" + sim + "\"]"), std::string::npos)
        << out[2] << " / " << sim;
    // The JSON carries the error code in decimal, so the text searched for is "57656".
    EXPECT_NE(out[3].find(std::to_string(0xE138)), std::string::npos) << out[3];
}

TEST(EngineOrviInstance, SimulationResetAnswersAndEmitsTheResetPhases) {
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    ExecEngine e;
    e.setUpOrvi();
    e.orvi->simulation()->enterInstantiatedState();
    e.handOver->setDebuggable(true);
    PhaseListener phases(
        e.global, {ORVI_SIM_PHASE_RESET_ENTER, ORVI_SIM_PHASE_RESET, ORVI_SIM_PHASE_RESET_LEAVE});
    OrviInstance debugger(&e.global, "test.debugger", OrviInstance::kThrowOnError);
    Ticker ticker;
    // Returns only once the request has been answered, so the reset counter read right after it
    // already includes this reset.
    auto reset = [&](bool allowPartialReset) {
        OrviRequest r;
        r.beginRequest("simulation_reset", 1);
        r.params().addMember(OrviU64JsonKey("allowPartialReset"), allowPartialReset);
        debugger.sendRequestAndWait(r, false);
        return r.getErrorCode();
    };
    struct Step {
        bool single;
        bool allowPartialReset;
        OrviErrorCode code;
        int resets;
    };
    std::vector<OrviErrorCode> answers;
    std::vector<int> resetCounts;
    // `resets` is a running total. A multi-subsystem engine refuses a full reset and the count
    // stays 0; allowing a partial one brings it to 1; a single-subsystem engine accepts a full
    // reset, which makes 2.
    const Step stopped[] = {{false, false, E_full_reset_not_supported, 0},
                            {false, true, E_ok, 1},
                            {true, false, E_ok, 2}};
    OrviErrorCode whileRunning = E_ok;
    std::thread thread([&] {
        ASSERT_TRUE(eventually([&] { return ticker.now > 2000; }));
        whileRunning = reset(true);
        e.controller.stop();
        ASSERT_TRUE(eventually([&] { return e.stopped == 1; }));
        for (const Step& s : stopped) {
            e.single = s.single;
            answers.push_back(reset(s.allowPartialReset));
            resetCounts.push_back(e.subsystemResets);
        }
        // The reset a debugger asks for through a component's debug interface.
        EXPECT_EQ(e.handOver->queueDebuggerReset(), ksnapi::SKIV_STATUS_OK);
        // queueDebuggerReset() hands back a status without waiting for the reset, unlike the
        // lambda above, so the counter is polled before the shutdown.
        EXPECT_TRUE(eventually([&] { return e.subsystemResets == 3; }));
        // Ends the sc_start() below, which would otherwise go on towards its 1000 simulated
        // seconds.
        e.controller.shutdown();
    });
    sc_core::sc_start(sc_core::sc_time(1000, sc_core::SC_SEC));
    thread.join();

    EXPECT_EQ(whileRunning, E_simulation_running);
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], (std::data(stopped) + i)->code) << i;
        EXPECT_EQ(resetCounts[i], (std::data(stopped) + i)->resets) << i;
    }
    // One entry for each reset carried out: two through requests and one through the queue. The
    // refused reset and the one sent while running leave none.
    EXPECT_EQ(e.callbackResets, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_TRUE(e.handOver->isDebuggable());
    // Three resets, each emitting 13, 14, 15 in order.
    std::vector<uint64_t> expected;
    // Nine ids in all, three phases for each of three resets; a refused reset that emitted a phase
    // would make the lists differ.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), phases.streamIds.begin(), phases.streamIds.end());
    EXPECT_EQ(phases.streams(), expected);
}

// When ORVI_START_SERVER is set it decides alone, so "0" wins over a remote setting of "1". Only
// when it is unset does ORVI_ALLOW_REMOTE_CONNECTION count. Hexadecimal such as "0x10" is
// accepted, and "abc" does not request a server.
TEST(EngineOrviInstance, ServerStartFollowsTheEnvironment) {
    struct Case {
        const char* start;
        const char* allowRemote;
        bool requested;
    } cases[] = {{"1", nullptr, true},    {"0", "1", false},    {nullptr, "1", true},
                 {"0x10", nullptr, true}, {"", "1", false},     {nullptr, nullptr, false},
                 {"abc", nullptr, false}, {nullptr, "0", false}};
    for (const Case& c : cases) {
        // Unset variables are removed explicitly, or a value from the case before or from the
        // calling shell would leak into this one.
        c.start ? setenv("ORVI_START_SERVER", c.start, 1) : unsetenv("ORVI_START_SERVER");
        c.allowRemote ? setenv("ORVI_ALLOW_REMOTE_CONNECTION", c.allowRemote, 1)
                      : unsetenv("ORVI_ALLOW_REMOTE_CONNECTION");
        EXPECT_EQ(vov::EngineOrviInstance::serverRequestedByEnvironment(), c.requested)
            << (c.start ? c.start : "unset") << " / " << (c.allowRemote ? c.allowRemote : "unset");
    }
    // Must be set before setUpOrvi(). The loop's last case leaves the remote setting at "0", so
    // the start recorded below is due to this variable alone.
    setenv("ORVI_START_SERVER", "1", 1);
    ExecEngine e;
    e.setUpOrvi();
    EXPECT_EQ(e.serverStarts, (std::vector<std::pair<uint16_t, uint16_t>>{{7100, 7163}}));
    // The environment belongs to the whole process; a value left behind would make later engines
    // request a server too.
    unsetenv("ORVI_START_SERVER");
    unsetenv("ORVI_ALLOW_REMOTE_CONNECTION");
}
