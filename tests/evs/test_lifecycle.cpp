// The whole life of the platform driven by the engine: on the SystemC kernel through the
// platform wrapper's phase callbacks, and as the test_platform program.
#include <algorithm>
#include <systemc>

#include "runtime/engine/PlatformWrapper.h"
#include "tests/evs/EvsBench.h"
#include "tests/support/RunProgram.h"

using namespace evstest;

namespace {

size_t count(const std::vector<std::string>& list, const std::string& text) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), text));
}

TEST_F(EvsTest, ThePhasesOfASystemCRunDriveThePlatform) {
    const std::string app = file("app.txt", "entry 0x100\n0x100: 0a 0b 0c 0d\n");
    const std::string data = file("data.bin", "DATA");
    std::unique_ptr<vov::PlatformModule> module(
        static_cast<vov::PlatformModule*>(testplatform::createTestPlatformModule("platform")));
    ExportedVirtualSubsystem* sub = module->subsystem();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getName(), "platform");
    EXPECT_TRUE(module->setParameter("cpu1.pc_step", "8"));
    module->loadApplication("*", app);
    module->loadData("cpu0", data, "data:0x10");
    EXPECT_EQ(sub->getPendingApplications().size(), 1u);

    sc_core::sc_start(1, sc_core::SC_US);
    ASSERT_TRUE(engine->connected());
    ASSERT_TRUE(engine->isReset());
    auto* top = dynamic_cast<TestPlatformTop*>(sub->getTopComponent());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(sub->getDebugMap().size(), 3u);
    EXPECT_TRUE(sub->isResetDone());
    EXPECT_TRUE(sub->getPendingApplications().empty());
    EXPECT_TRUE(sub->getPendingData().empty());

    // Loaded after the reset, then executed: one instruction every 10 ns.
    const uint64_t n0 = top->cpu0().instructionCount(), n1 = top->cpu1().instructionCount();
    EXPECT_GE(n0, 99u);
    EXPECT_LE(n0, 100u);
    EXPECT_EQ(n1, n0);
    EXPECT_EQ(top->cpu0().pc(), 0x100 + 4 * n0);
    EXPECT_EQ(top->cpu1().pc(), 0x100 + 8 * n1);  // the copied PC, its own step
    const std::vector<uint8_t> d = top->cpu0().memory(1);
    EXPECT_EQ(std::string(d.begin() + 0x10, d.begin() + 0x14), "DATA");

    // Engine and platform agree on the targets.
    EXPECT_EQ(engine->findSkiv("platform.cpu1"), &top->cpu1().skiv());

    const std::vector<std::string> traces = evsTraces();
    for (const char* t : {"instantiate('platform')", "configure('platform')", "init('platform')",
                          "interconnect('platform')", "populateSkivMap('platform')",
                          "reset('platform')", "loadPendingApplicationsAndData('platform')"})
        EXPECT_EQ(count(traces, t), 1u) << t;

    // The end: disconnect and terminate once, through the engine and not again on deletion.
    engine->end();
    EXPECT_TRUE(sub->isTerminated());
    testplatform::controlLog().clear();
    module.reset();
    EXPECT_EQ(count(testplatform::controlLog(), "platform terminate"), 0u);
    EXPECT_EQ(testplatform::controlLog().back(), "platform destroyed");
}

std::string programOutput(const std::vector<std::string>& args) {
    const qntest::ProgramResult r = qntest::runProgram(
        qntest::testPlatformPath(), args, {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    return r.out + r.err;
}

TEST(TestPlatformProgram, RunsTheCoresForTheSimulatedTimeAndReportsAtTheEnd) {
    // Each core says at its end how far it got: 100 instructions of 4 bytes from reset.
    const std::string out = programOutput({"--simlimit", "0.000001"});
    EXPECT_NE(out.find(".cpu0: 100 instructions, PC=0x190"), std::string::npos) << out;
    EXPECT_NE(out.find(".cpu1: 100 instructions, PC=0x190"), std::string::npos) << out;
}

// The engine's application loading and parameter routing from the command line.
TEST(TestPlatformProgram, LoadsTheApplicationAndParametersOfTheCommandLine) {
    const std::string app = ::testing::TempDir() + "evs_program_app.txt";
    std::ofstream(app) << "entry 0x200\n0x200: 01\n";
    const std::string out =
        programOutput({"-a", "cpu*=" + app, "-C", "cpu1.pc_step=16", "--simlimit", "0.000001"});
    std::remove(app.c_str());
    EXPECT_NE(out.find(".cpu0: 100 instructions, PC=0x390"), std::string::npos) << out;
    EXPECT_NE(out.find(".cpu1: 100 instructions, PC=0x840"), std::string::npos) << out;
}

}  // namespace
