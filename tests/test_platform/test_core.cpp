// The test platform's core on the real kernel: execution, run-time state, single step,
// program breakpoints, application images and its checkpoint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <systemc>

#include "framework/checkpoint/CheckpointInterface.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "tests/engine/EngineBench.h"
#include "tests/test_platform/TestPlatform.h"

using namespace testplatform;

namespace {

// Checkpoint streams kept in memory.
class MemoryStreams : public cp::StreamInterface {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return std::string(name) == IFNAME() ? this : nullptr;
    }
    int32_t open(const char* name, uint32_t mode) override {
        handles[next] = {name, 0};
        if (mode == Write) streams[name].clear();
        return next++;
    }
    void close(int32_t handle) override { handles.erase(handle); }
    int32_t read(int32_t handle, void* buffer, uint32_t size) override {
        auto& h = handles.at(handle);
        const std::string& s = streams[h.first];
        const size_t n = std::min<size_t>(size, s.size() - h.second);
        std::memcpy(buffer, s.data() + h.second, n);
        h.second += n;
        return static_cast<int32_t>(n);
    }
    int32_t write(int32_t handle, const void* buffer, uint32_t size) override {
        streams[handles.at(handle).first].append(static_cast<const char*>(buffer), size);
        return static_cast<int32_t>(size);
    }
    std::map<std::string, std::string> streams;

  private:
    std::map<int32_t, std::pair<std::string, size_t>> handles;
    int32_t next = 1;
};

class Core : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        engine = &create("TestPlatform");
    }
    void TearDown() override {
        evs.reset();
        enginetest::EngineTest::TearDown();
    }
    // The platform through the subsystem, connected and reset as the engine does it.
    TestPlatformTop& platform() {
        auto* factory = new TestPlatformFactory;
        evs.reset(new vov::ExportedVirtualSubsystem("tp", factory));
        engine->connect();
        evs->reset();
        return *factory->lastTop();
    }
    vov::SimulationEngine* engine = nullptr;
    std::unique_ptr<vov::ExportedVirtualSubsystem> evs;
};

TEST_F(Core, ExecutesOneInstructionPerPeriodAndHonoursItsRunTimeState) {
    TestPlatformTop& top = platform();
    TestCore& cpu0 = top.cpu0();
    sc_core::sc_start(95, sc_core::SC_NS);
    EXPECT_EQ(cpu0.instructionCount(), 9u);
    EXPECT_EQ(cpu0.pc(), 36u);
    ASSERT_TRUE(evs->setParameter("cpu0.pc_step", "16"));
    ASSERT_TRUE(evs->setParameter("cpu1.halted", "true"));
    sc_core::sc_start(100, sc_core::SC_NS);
    EXPECT_EQ(cpu0.instructionCount(), 19u);
    EXPECT_EQ(cpu0.pc(), 36u + 10 * 16);
    EXPECT_EQ(top.cpu1().instructionCount(), 9u);

    // The debug interface sees the same.
    ksnapi::SKIV& skiv = cpu0.skiv();
    uint64_t count = 0;
    ASSERT_EQ(skiv.SKIVGetInstructionCount(&count), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(count, 19u);
    EXPECT_EQ(skiv.SKIVGetPC(), cpu0.pc());
    ksnapi::SKIVReg_t pc;
    pc.regNumber = kPcRegister;
    const uint64_t value = 0x4000;
    std::memcpy(pc.bytes, &value, sizeof value);
    uint32_t n = 0;
    ASSERT_EQ(skiv.SKIVRegWrite(1, &pc, &n, false), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(cpu0.pc(), 0x4000u);
    ksnapi::SKIVReg_t countReg;
    countReg.regNumber = kCountRegister;
    EXPECT_NE(skiv.SKIVRegWrite(1, &countReg, &n, false), ksnapi::SKIV_STATUS_OK);

    // Reset starts again from 0.
    evs->getControlPort().reset(0);
    EXPECT_EQ(cpu0.pc(), 0u);
    EXPECT_EQ(cpu0.instructionCount(), 0u);
}

TEST_F(Core, SingleStepAndProgramBreakpointsStopTheSimulation) {
    TestPlatformTop& top = platform();
    ksnapi::SKIV& skiv = top.cpu0().skiv();
    sc_core::sc_start(25, sc_core::SC_NS);  // two instructions
    const int stopsBefore = controller.stops.load();
    ASSERT_EQ(skiv.SKIVExecSingleStep(1, false, false), ksnapi::SKIV_STATUS_OK);
    EXPECT_NE(top.cpu0().skiv().stepBreakpointId(), tq::SKIVBase::kNone);
    sc_core::sc_start(10, sc_core::SC_NS);
    EXPECT_EQ(top.cpu0().skiv().stepBreakpointId(), tq::SKIVBase::kNone);
    EXPECT_EQ(controller.stops.load(), stopsBefore + 1);

    ksnapi::SKIVBptRequest_t request;
    request.type = ksnapi::SKIV_BPT_PROGRAM;
    request.enabled = 1;
    request.address.location.addr = top.cpu0().pc() + 2 * 4;
    uint32_t id = 0;
    ASSERT_EQ(skiv.SKIVBptSet(&request, &id), ksnapi::SKIV_STATUS_OK);
    sc_core::sc_start(10, sc_core::SC_NS);
    EXPECT_EQ(controller.stops.load(), stopsBefore + 1);
    sc_core::sc_start(10, sc_core::SC_NS);
    EXPECT_EQ(controller.stops.load(), stopsBefore + 2);
}

TEST_F(Core, AStepByCyclesStopsTheSimulationAfterThatManyInstructions) {
    TestPlatformTop& top = platform();
    ksnapi::SKIV& skiv = top.cpu0().skiv();
    sc_core::sc_start(25, sc_core::SC_NS);  // two instructions
    const int stopsBefore = controller.stops.load();
    const uint64_t countBefore = top.cpu0().instructionCount();
    EXPECT_EQ(skiv.SKIVExecSingleStep(0, true, false), ksnapi::SKIV_STATUS_OK);  // nothing to do
    ASSERT_EQ(skiv.SKIVExecSingleStep(3, true, false), ksnapi::SKIV_STATUS_OK);
    sc_core::sc_start(20, sc_core::SC_NS);
    EXPECT_EQ(controller.stops.load(), stopsBefore);
    sc_core::sc_start(10, sc_core::SC_NS);
    EXPECT_EQ(controller.stops.load(), stopsBefore + 1);
    EXPECT_EQ(top.cpu0().instructionCount(), countBefore + 3);
    sc_core::sc_start(30, sc_core::SC_NS);  // the step is over: no further stop
    EXPECT_EQ(controller.stops.load(), stopsBefore + 1);
}

TEST_F(Core, LoadAppReadsTheImageAndReportsWhatIsWrongWithIt) {
    TestPlatformTop& top = platform();
    ksnapi::SKIV& skiv = top.cpu1().skiv();
    const std::string dir = ::testing::TempDir();
    struct Case {
        const char* content;
        const char* error;  // null: loads
    } cases[] = {
        {"# image\n\n0x10: 01 02 # two bytes\n0x20: ff\n", nullptr},
        {"entry 0x30\n0x20: aa\n", nullptr},
        {"0x10 01\n", "line 1: expected 'address: bytes'"},
        {"0x10: 100\n", "line 1: bad byte '100'"},
        {"0xFFFF: 01 02\n", "line 1: outside program memory"},
        {"entry x\n", "line 1: bad entry address"},
        {"0x10: 01\nentry 0x10000000000000000\n", "line 2: bad entry address"},
        {"0x10: 01\nentry -1\n", "line 2: bad entry address"},
        {"0x10: 01\n\nentry 0x10000\n", "line 3: entry outside program memory"},
        {"0x10000000000000000: 01\n", "line 1: bad address"},
        {"# nothing\n", "no content"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path =
            dir + "tp_image_" + std::to_string(getpid()) + "_" + std::to_string(i++) + ".txt";
        std::ofstream(path) << c.content;
        const std::string command = "LoadApp:" + path;
        char response[64];
        const ksnapi::SKIVReturn_t status = skiv.SKIVXfaceBypass(
            static_cast<uint32_t>(command.size() + 1), command.c_str(), sizeof response, response);
        std::remove(path.c_str());
        if (!c.error) {
            EXPECT_EQ(status, ksnapi::SKIV_STATUS_OK) << c.content;
            continue;
        }
        EXPECT_EQ(status, ksnapi::SKIV_STATUS_GeneralError) << c.content;
        char text[512] = {};
        uint32_t length = 0;
        skiv.SKIVXfaceGetError(sizeof text, &length, text);
        EXPECT_NE(std::string(text).find(c.error), std::string::npos) << text;
    }
    {
        const std::string command = "LoadApp:" + dir;
        char response[64];
        EXPECT_EQ(skiv.SKIVXfaceBypass(static_cast<uint32_t>(command.size() + 1), command.c_str(),
                                       sizeof response, response),
                  ksnapi::SKIV_STATUS_GeneralError);
        char text[512] = {};
        uint32_t length = 0;
        skiv.SKIVXfaceGetError(sizeof text, &length, text);
        EXPECT_NE(std::string(text).find("'" + dir + "' is a directory"), std::string::npos)
            << text;
    }
    // The two images that loaded: the first set the PC to its first address, the second to
    // its entry.
    EXPECT_EQ(top.cpu1().memory(0)[0x11], 0x02);
    EXPECT_EQ(top.cpu1().memory(0)[0x20], 0xaa);
    EXPECT_EQ(top.cpu1().pc(), 0x30u);
}

TEST_F(Core, TheCheckpointRestoresWhatWasSaved) {
    TestPlatformTop& top = platform();
    TestCore& cpu0 = top.cpu0();
    sc_core::sc_start(55, sc_core::SC_NS);
    ASSERT_TRUE(evs->setParameter("cpu0.label", "saved"));
    const uint8_t byte = 0x5A;
    uint32_t n = 0;
    ksnapi::SKIVAddrComplete_t at;
    at.location.spaceId = 1;
    at.location.addr = 0x80;
    ASSERT_EQ(cpu0.skiv().SKIVMemWrite(at, 1, 1, &byte, &n, 0), ksnapi::SKIV_STATUS_OK);

    auto* checkpoint = static_cast<cp::CheckpointInterface*>(cpu0.skiv().ObtainInterface(
        cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), nullptr));
    ASSERT_NE(checkpoint, nullptr);
    MemoryStreams streams;
    ASSERT_TRUE(checkpoint->save(&streams));
    ASSERT_EQ(streams.streams.size(), 1u);
    EXPECT_NE(streams.streams.begin()->second.find("\"label\""), std::string::npos);

    sc_core::sc_start(50, sc_core::SC_NS);
    ASSERT_TRUE(evs->setParameter("cpu0.label", "later"));
    const uint8_t other = 0;
    ASSERT_EQ(cpu0.skiv().SKIVMemWrite(at, 1, 1, &other, &n, 0), ksnapi::SKIV_STATUS_OK);

    ASSERT_TRUE(checkpoint->restore(&streams));
    EXPECT_EQ(cpu0.instructionCount(), 5u);
    EXPECT_EQ(cpu0.pc(), 20u);
    EXPECT_EQ(cpu0.label(), "saved");
    EXPECT_EQ(cpu0.memory(1)[0x80], 0x5A);
}

}  // namespace
