// ctest-labels: threads
// The host bridge: its factory record, the state protocol with and without a back end, the
// warnings with their prefix, the hidden offload parameter, the tap back end's silent and
// reported open failures, and the debug register.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "devices/network/HostBridge.h"
#include "devices/network/VEPTun.h"
#include "devices/network/usernet/UserNet.h"
#include "host/SKIVRecords.h"
#include "host/SKIVTypes.h"
#include "tests/ethernet/EthernetBench.h"
#include "tests/support/ExpectedReports.h"

namespace test_hostbridge {

using namespace ethbench;
using smsc::HostBridgeComponent;

// A back end that only counts: its passes wait to be woken.
class CountingBackend : public smsc::VEPBackend {
  public:
    CountingBackend(HostBridgeComponent* owner, uint32_t offload)
        : VEPBackend(owner->getSimulationContext(), owner, &owner->eth, offload) {}
    ~CountingBackend() override { stop(); }

    bool sendFrame(const uint8_t*, uint64_t length, uint32_t*) override {
        lastLength = length;
        return accept;
    }
    void runOnce() override {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return woken; });
        woken = false;
    }
    void prepare() override { ++prepared; }
    void wake() override {
        std::lock_guard<std::mutex> hold(lock);
        woken = true;
        changed.notify_all();
    }
    bool setOffload(uint32_t value) override {
        ++offloadCalls;
        return VEPBackend::setOffload(value);
    }

    bool accept = true;
    uint64_t lastLength = 0;
    int prepared = 0;
    int offloadCalls = 0;

  private:
    std::mutex lock;
    std::condition_variable changed;
    bool woken = false;
};

struct BridgeRig {
    explicit BridgeRig(const tq::Params& p = tq::Params()) {
        tq::ComponentFactory* factory = HostBridge_GetFactory();
        bridge.reset(static_cast<HostBridgeComponent*>(
            factory->instantiate("top.board:hostbridge", &simulation, p)));
        factory->release();
        EXPECT_TRUE(statePort.connectTo(&bridge->state));
        EXPECT_TRUE(link.port.connectTo(&bridge->eth));
    }
    ~BridgeRig() {
        if (bridge) bridge->getControlPort().terminate();
    }
    CountingBackend* useCountingBackend(uint32_t offload = 0) {
        auto b = std::make_unique<CountingBackend>(bridge.get(), offload);
        CountingBackend* raw = b.get();
        bridge->setBackend(std::move(b));
        return raw;
    }
    // Runs "s<v>" (set) and "g" (get) words; the gets' answers, space-separated.
    std::string run(const std::string& script) {
        std::istringstream words(script);
        std::string word, answers;
        while (words >> word) {
            if (word == "g") {
                answers += (answers.empty() ? "" : " ") + std::to_string(statePort.getValue());
            } else {
                statePort.setValue(std::stoull(word.substr(1), nullptr, 0));
            }
        }
        return answers;
    }
    void send(uint32_t length) { link.deliver(frame(length)); }

    struct GuestLink {
        GuestLink() { port.sendToMaster.bindMember<&GuestLink::ignore>(this); }
        void deliver(const Bytes& b) {
            EthernetFrame f(b.data(), static_cast<int32_t>(b.size()));
            port.sendToSlave(&f);
        }
        void ignore(EthernetFrame*) {}
        KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA port;
    };

    Simulation simulation;
    std::unique_ptr<HostBridgeComponent> bridge;
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_64_EA statePort;
    GuestLink link;
};

TEST(HostBridge, FactoryRecord) {
    tq::ComponentFactory* factory = HostBridge_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* entry = factory->getTargetInfo(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instanceName, "");
    const ksnapi::SKIVTargetInfo_t& t = *entry->targetInfo;
    EXPECT_STREQ(t.targetName, "HostBridge");
    EXPECT_STREQ(t.version, "unreleased");
    EXPECT_STREQ(t.description, "Host Socket Interface Component");
    EXPECT_STREQ(t.componentType, "Peripheral");
    EXPECT_EQ(t.numberOfParameters, 5u);
    EXPECT_FALSE(t.executesSoftware);
    ASSERT_EQ(entry->parameterCount, 5u);
    struct Expected {
        uint32_t id;
        const char* name;
        uint32_t type;
        const char* description;
        int64_t max;
        const char* defaultString;
    };
    const uint32_t S = ksnapi::SKIV_PARAM_STRING, B = ksnapi::SKIV_PARAM_BOOL;
    const Expected expected[] = {
        {0, "interfaceName", S, "Host Interface", 0, ""},
        {1, "userNetworking", B, "Enable user-mode networking", 1, ""},
        {2, "userNetSubnet", S, "Virtual subnet for user-mode networking", 0, "172.20.51.0/24"},
        {3, "userNetPorts", S, "Listening ports to expose in user-mode networking", 0, ""},
        {4, "userNetOptions", S,
         "Control options for UserNet TCP/IP (for internal use only, please do not use)", 0, ""},
    };
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const ksnapi::SKIVParameterInfo_t& p = entry->parameters[i];
        EXPECT_EQ(p.id, expected[i].id);
        EXPECT_STREQ(p.name, expected[i].name);
        EXPECT_EQ(p.dataType, expected[i].type);
        EXPECT_STREQ(p.description, expected[i].description);
        EXPECT_FALSE(p.isRunTime);
        EXPECT_EQ(p.maxValue, expected[i].max);
        EXPECT_STREQ(p.defaultString, expected[i].defaultString);
    }
    factory->release();
}

TEST(HostBridge, WithoutABackEndTheFirstUseWarnsOnce) {
    qntest::ExpectReports reports("board.hostbridge: ");
    testing::internal::CaptureStdout();
    BridgeRig rig;
    EXPECT_EQ(rig.run("s1 g"), "0");
    rig.send(60);
    EXPECT_EQ(rig.run("s4 g s1 s2 s1 g"), "0 0");
    EXPECT_EQ(rig.run("s9 g"), "0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: board.hostbridge: No TAP device is specified\n"
              "WARNING: board.hostbridge: Specify invalid state #9\n"
              "WARNING: board.hostbridge: Retrieve invalid state #0\n");
}

TEST(HostBridge, StateProtocol) {
    qntest::ExpectReports reports("board.hostbridge: ");
    // prepared and offloadCalls: what the back end saw, -1 where it does not matter.
    struct Case {
        const char* script;
        const char* answers;
        const char* output;
        int prepared;
        int offloadCalls;
    };
    const Case cases[] = {
        {"s1 g", "1", "", 0, -1},
        {"s1 s2 s1 g", "2", "", 1, -1},
        {"s1 s2 s1 s2 s1 g", "2", "", 2, -1},  // a restart
        {"s1 s2 s1 s1 s1 g", "1", "", 1, -1},
        {"s1 s3 s1 g", "1", "WARNING: board.hostbridge: Ignore setting on state #1\n", 0, -1},
        {"s2 g", "16", "", -1, 0},
        {"s2 s16 s2 g", "16", "", -1, 0},
        {"s2 s0x100000020 s2 g", "32", "", -1, 1},
        {"s3 g s4 g", "0 0", "", -1, -1},
        {"s3 s5 s4 s1", "",
         "WARNING: board.hostbridge: Ignore setting on state #3\n"
         "WARNING: board.hostbridge: Ignore setting on state #4\n",
         0, 0},
        {"s0 s5 g", "0",
         "WARNING: board.hostbridge: Specify invalid state #0\n"
         "WARNING: board.hostbridge: Specify invalid state #5\n"
         "WARNING: board.hostbridge: Retrieve invalid state #0\n",
         -1, -1},
        {"s1 g g", "1 0", "WARNING: board.hostbridge: Retrieve invalid state #0\n", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        BridgeRig rig;
        CountingBackend* backend = rig.useCountingBackend(16);
        testing::internal::CaptureStdout();
        const std::string answers = rig.run(c.script);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(answers, c.answers);
        if (c.prepared >= 0) {
            EXPECT_EQ(backend->prepared, c.prepared);
        }
        if (c.offloadCalls >= 0) {
            EXPECT_EQ(backend->offloadCalls, c.offloadCalls);
        }
    }
}

TEST(HostBridge, GuestFramesGoToTheBackEndAndARefusalWarns) {
    qntest::ExpectReports reports("board.hostbridge: ");
    BridgeRig rig;
    CountingBackend* backend = rig.useCountingBackend();
    testing::internal::CaptureStdout();
    rig.send(60);
    EXPECT_EQ(backend->lastLength, 60u);
    backend->accept = false;
    rig.send(1514);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: board.hostbridge: Failed to send ethernet frame, size=1514\n");
}

TEST(HostBridge, HiddenOffloadReadWithBaseDetection) {
    const std::pair<const char*, uint64_t> cases[] = {
        {"12", 12}, {"0x1F", 31}, {"010", 8}, {"", 0}};
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        BridgeRig rig(params({{"interfaceName", "qnnosuchif0"}, {"offload", text}}));
        ASSERT_NE(rig.bridge->backend(), nullptr);
        EXPECT_EQ(rig.run("s2 g"), std::to_string(value));
    }
}

TEST(HostBridge, TapOpenFailures) {
    qntest::ExpectReports reports("board.hostbridge: ");
    // A name that is no interface: the back end goes without a word, frames are dropped and
    // state 1 reads 0.
    {
        testing::internal::CaptureStdout();
        BridgeRig rig(params({{"interfaceName", "qnnosuchif0"}}));
        rig.bridge->getControlPort().configure(tq::Params());
        EXPECT_EQ(rig.bridge->backend(), nullptr);
        rig.send(60);
        EXPECT_EQ(rig.run("s1 g"), "0");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // An interface that is no tap.
    {
        testing::internal::CaptureStdout();
        BridgeRig rig(params({{"interfaceName", "lo"}}));
        rig.bridge->getControlPort().configure(tq::Params());
        EXPECT_EQ(rig.bridge->backend(), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string expected =
            "ERROR: board.hostbridge: Failed to open TAP at /dev/net/tun (lo), Error=";
        EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
        EXPECT_GT(std::atoi(out.c_str() + expected.size()), 0) << out;
    }
}

TEST(HostBridge, UserNetworkingTakesPrecedenceOverATap) {
    testing::internal::CaptureStdout();
    BridgeRig rig(params({{"interfaceName", "qnnosuchif0"}, {"userNetworking", "1"}}));
    EXPECT_NE(dynamic_cast<smsc::UserNet*>(rig.bridge->backend()), nullptr);
    rig.bridge->getControlPort().configure(tq::Params());
    EXPECT_EQ(rig.run("s1 g"), "1");
    rig.send(60);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rig.bridge->actualUserNetPortsText(), "");
}

TEST(HostBridge, DebugRegisterActualUserNetPorts) {
    BridgeRig rig;
    rig.bridge->getControlPort().init();
    smsc::HostBridgeComponentSKIV* skiv = rig.bridge->debugInterface();
    EXPECT_STREQ(skiv->targetFeatures().targetName, "HostBridge");
    EXPECT_STREQ(skiv->targetFeatures().targetVersion, "11.8.59");
    EXPECT_EQ(skiv->getRegisterName(0), "actualUserNetPorts");
    const tv::RegisterBinding* binding = skiv->getBinding(0);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->group, "Default");
    EXPECT_EQ(binding->description, "Listening ports exposed in user-mode networking.");
    std::string text;
    EXPECT_EQ(skiv->RegisterReadString(0, text, 0), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(text, "Only valid for user-mode networking");
}

// The controller on the bus bench wired to the real bridge: its reset runs the state exchange.
struct ControllerAndBridge {
    explicit ControllerAndBridge(bool withBackend) : rig(params({{"enabled", "1"}}), false, false) {
        tq::ComponentFactory* factory = HostBridge_GetFactory();
        bridge.reset(static_cast<HostBridgeComponent*>(
            factory->instantiate("top.board:hostbridge", &rig.simulation, tq::Params())));
        factory->release();
        if (withBackend) {
            auto b = std::make_unique<CountingBackend>(bridge.get(), 0);
            backend = b.get();
            bridge->setBackend(std::move(b));
        }
        EXPECT_TRUE(rig.controller->eth.connectTo(&bridge->eth));
        EXPECT_TRUE(bridge->state.connectTo(&rig.controller->state));
        rig.interconnect();
        rig.reset();
    }
    ~ControllerAndBridge() {
        rig.controller->getControlPort().disconnect();
        bridge->getControlPort().terminate();
    }
    void transmit(const Bytes& f) {
        rig.bank(0);
        rig.write8(kTCR, 0x01);
        const uint8_t packet = rig.allocate();
        rig.writeTxPacket(packet, f);
        rig.enqueue(packet);
    }
    Rig rig;
    std::unique_ptr<HostBridgeComponent> bridge;
    CountingBackend* backend = nullptr;
};

TEST(HostBridge, ControllerResetWithoutATapWarnsOnceAndFramesAreDropped) {
    qntest::ExpectReports reports("board.hostbridge: ");
    testing::internal::CaptureStdout();
    {
        ControllerAndBridge t(false);
        t.transmit(frame(60));
        t.rig.reset();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: board.hostbridge: No TAP device is specified\n");
}

TEST(HostBridge, ControllerResetStartsTheBackEndAndHostFramesLandInPacketMemory) {
    ControllerAndBridge t(true);
    EXPECT_EQ(t.backend->prepared, 1);
    EXPECT_TRUE(t.backend->threadRunning());
    t.transmit(frame(61));
    EXPECT_EQ(t.backend->lastLength, 61u);
    const Bytes host = frame(1514, 3);
    ASSERT_TRUE(t.backend->postToSimulation(host.data(), uint32_t(host.size())));
    ASSERT_TRUE(t.rig.simulation.scheduler.waitQueued(std::chrono::seconds(2)));
    t.rig.simulation.scheduler.runQueued();
    t.rig.bank(2);
    ASSERT_NE(t.rig.read8(kFIFO + 1), 0x80);
    EXPECT_EQ(t.rig.rxFrame(), host);
    // A second reset restarts the thread.
    t.rig.reset();
    EXPECT_EQ(t.backend->prepared, 2);
}

}  // namespace test_hostbridge
