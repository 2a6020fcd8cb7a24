// Applications and data files: queued until the first reset, instance patterns, the copy of
// the program counter, blocks of 512 bytes, memory-space texts and every failure.
#include <algorithm>

#include "tests/evs/EvsBench.h"

using namespace evstest;
using testplatform::TestCore;

namespace {

std::string bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

std::string memoryAt(const TestCore& core, uint32_t space, uint64_t address, size_t n) {
    const std::vector<uint8_t> m = core.memory(space);
    return std::string(m.begin() + static_cast<long>(address),
                       m.begin() + static_cast<long>(address + n));
}

class Loading : public EvsTest {
  protected:
    void SetUp() override {
        EvsTest::SetUp();
        app = file("app.txt", "# an image\nentry 0x104\n0x100: de ad be ef\n0x104: 01 02\n");
    }
    void ready() {
        make();
        connect();
        evs->reset();
        reports.clear();
    }
    std::string app;
};

TEST_F(Loading, RequestsBeforeTheFirstResetWaitAndRunAfterItApplicationsFirst) {
    make();
    connect();
    const std::string data = file("over.bin", "\x11\x22");
    // Data asked for first, to the image's address: it must land after the image.
    evs->loadData("cpu0", data, "0x100");
    evs->loadApplication("cpu0", app);
    evs->loadApplication("cpu1", app);
    ASSERT_EQ(evs->getPendingApplications().size(), 2u);
    ASSERT_EQ(evs->getPendingData().size(), 1u);
    EXPECT_EQ(evs->getPendingApplications().front().instance, "cpu0");
    EXPECT_EQ(evs->getPendingData().front().memorySpace, "0x100");
    for (const std::string& t : evsTraces()) EXPECT_EQ(t.find("load"), std::string::npos) << t;
    EXPECT_EQ(top().cpu0().memory(0)[0x100], 0);

    evs->reset();
    evs->loadPendingApplicationsAndData();
    EXPECT_TRUE(evs->getPendingApplications().empty());
    EXPECT_TRUE(evs->getPendingData().empty());
    EXPECT_EQ(memoryAt(top().cpu0(), 0, 0x100, 6), std::string("\x11\x22\xbe\xef\x01\x02", 6));
    EXPECT_EQ(top().cpu0().pc(), 0x104u);
    EXPECT_EQ(top().cpu1().pc(), 0x104u);
    const std::vector<std::string> traces = evsTraces();
    const auto first =
        std::find(traces.begin(), traces.end(), "loadPendingApplicationsAndData('evs')");
    ASSERT_NE(first, traces.end());
    EXPECT_EQ(*(first + 1), "loadApplication('evs.cpu0', '" + app + "')");

    // From now on requests run at once and nothing queues.
    const std::string later = file("later.bin", "\x33");
    evs->loadData("cpu1", later, "0x0");
    EXPECT_TRUE(evs->getPendingData().empty());
    EXPECT_EQ(top().cpu1().memory(0)[0], 0x33);
    // A second pass has nothing left to do.
    reports.clear();
    evs->loadPendingApplicationsAndData();
    EXPECT_EQ(evsTraces(), std::vector<std::string>{"loadPendingApplicationsAndData('evs')"});
}

TEST_F(Loading, AStarLoadsTheFirstMatchAndCopiesItsPcToTheOthers) {
    ready();
    top().cpu1().setPc(0x999);
    evs->loadApplication("*", app);
    EXPECT_EQ(memoryAt(top().cpu0(), 0, 0x100, 4), "\xde\xad\xbe\xef");
    EXPECT_EQ(memoryAt(top().cpu1(), 0, 0x100, 4), std::string(4, '\0'));  // not loaded
    EXPECT_EQ(top().cpu0().pc(), 0x104u);
    EXPECT_EQ(top().cpu1().pc(), 0x104u);  // copied
    // The engine's idle notification follows the first core's PC read and each PC copy.
    EXPECT_EQ(
        evsTraces(),
        (std::vector<std::string>{
            "loadApplication('evs.*', '" + app + "')",
            "loadApplication(): 'LoadApp:" + app + "' on 'evs.cpu0' done", "controlPortIdle('evs')",
            "loadApplication(): PC set to 0x00000104 on 'evs.cpu1'", "controlPortIdle('evs')"}));
    EXPECT_TRUE(warnings().empty());

    // A prefix before the star selects the same way; text after the star is ignored.
    top().cpu1().setPc(0);
    evs->loadApplication("cpu*whatever", app);
    EXPECT_EQ(top().cpu1().pc(), 0x104u);
}

TEST_F(Loading, OneMatchLoadsThroughTheBypassAndTouchesNoOtherPc) {
    ready();
    top().cpu0().setPc(0x40);
    for (const char* pattern : {"cpu1", "cpu1*"}) {
        reports.clear();
        evs->loadApplication(pattern, app);
        EXPECT_EQ(top().cpu1().pc(), 0x104u) << pattern;
        EXPECT_EQ(top().cpu0().pc(), 0x40u) << pattern;
        for (const std::string& t : evsTraces())
            EXPECT_EQ(t.find("PC set"), std::string::npos) << t;
    }
}

TEST_F(Loading, APatternIgnoresTargetsThatRunNoSoftwareOrAreNotInTheDebugMap) {
    auto* f = new TestPlatformFactory;
    ksnapi::SKIVTargetInfo_t hardware(0, "TestCore", "", "1.0", "", "", 0, false);
    f->replaceRecord("cpu0", hardware);
    ksnapi::SKIVTargetInfo_t software(0, "Ghost", "", "1.0", "", "", 0, true);
    f->addExtraEntry("cpu2", &software, {});  // executes software, but no component answers
    f->addExtraEntry("cpu3", nullptr, {});    // no record at all
    make(f);
    connect();
    evs->reset();
    EXPECT_EQ(evs->getMatchingTargets("*"), std::list<std::string>{"cpu1"});
    EXPECT_EQ(evs->getMatchingTargets("cpu*"), std::list<std::string>{"cpu1"});
    // Without a star only the debug map counts.
    EXPECT_EQ(evs->getMatchingTargets("cpu0"), std::list<std::string>{"cpu0"});
    EXPECT_TRUE(evs->getMatchingTargets("cpu2").empty());
    top().cpu0().setPc(0x40);
    evs->loadApplication("*", app);
    EXPECT_EQ(top().cpu1().pc(), 0x104u);
    EXPECT_EQ(top().cpu0().pc(), 0x40u);
}

TEST_F(Loading, UnmatchedPatternsWarnExceptTheStarAlone) {
    auto* f = new TestPlatformFactory;
    // A platform whose cores run no software: "*" finds nothing and says nothing.
    ksnapi::SKIVTargetInfo_t hardware(0, "TestCore", "", "1.0", "", "", 0, false);
    f->replaceRecord("cpu0", hardware);
    f->replaceRecord("cpu1", hardware);
    make(f);
    connect();
    evs->reset();
    reports.clear();
    evs->loadApplication("*", app);
    evs->loadData("*", app, "0");
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(top().cpu0().memory(0)[0x100], 0);

    evs->loadApplication("cpu*", app);
    evs->loadApplication("nope", app);
    evs->loadData("nope", app, "0");
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "target instance not found: 'evs.cpu*' (application: '" + app + "')",
                              "target instance not found: 'evs.nope' (application: '" + app + "')",
                              "target instance not found: 'evs.nope' (data: '" + app + "')"}));
}

TEST_F(Loading, AFailedImageReportsTheTargetsOwnError) {
    ready();
    const std::string missing = ::testing::TempDir() + "evs_no_such_image.txt";
    evs->loadApplication("*", missing);
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "load application failed: '" + missing + "' (instance 'evs.cpu0'):\n" +
                                 "Error in SKIV: cannot open application file '" + missing + "'");
    // The others were not touched.
    EXPECT_EQ(top().cpu1().pc(), 0u);
}

TEST_F(Loading, DataGoesInBlocksOf512Bytes) {
    ready();
    const std::string content = bytes(1300, 3);
    evs->loadData("cpu0", file("d1300.bin", content), "0x1000");
    EXPECT_EQ(memoryAt(top().cpu0(), 0, 0x1000, 1300), content);
    std::vector<std::pair<uint64_t, uint32_t>> writes;
    for (const auto& w : top().cpu0().skiv().memoryWrites()) {
        EXPECT_EQ(w.space, 0u);
        writes.emplace_back(w.address, w.units);
    }
    EXPECT_EQ(writes, (std::vector<std::pair<uint64_t, uint32_t>>{
                          {0x1000, 512}, {0x1200, 512}, {0x1400, 276}}));
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(evsTraces().back(), "loadData(): SKIVMemWrite on 'evs.cpu0' done");

    // Exactly 1024 bytes: the third read finds nothing and nothing more is written.
    evs->loadData("cpu1", file("d1024.bin", bytes(1024, 5)), "64");
    ASSERT_EQ(top().cpu1().skiv().memoryWrites().size(), 2u);
    EXPECT_EQ(top().cpu1().skiv().memoryWrites()[1].address, 64u + 512u);
    // Only the first match of a pattern gets the data.
    evs->loadData("*", file("d4.bin", "abcd"), "0x20");
    EXPECT_EQ(memoryAt(top().cpu0(), 0, 0x20, 4), "abcd");
    EXPECT_EQ(memoryAt(top().cpu1(), 0, 0x20, 4), std::string(4, '\0'));
}

TEST_F(Loading, MemorySpaceTexts) {
    ready();
    const std::string d = file("d.bin", "xy");
    struct Case {
        const char* text;
        uint32_t space;
        uint64_t address;
    } cases[] = {
        {"0x100", 0, 0x100},     // no colon: space 0
        {"1K", 0, 1024},         // with a suffix
        {"data:0x10", 1, 0x10},  // by name
        {"1:0x20", 1, 0x20},     // "1": the first space named 1 or with id 1 is "data" (id 1)
        {"2:0x30", 2, 0x30},     // id 2 is the space named "1"
        {":0x40", 0, 0x40},      // an empty space text reads as 0
        {"0x0:0x50", 0, 0x50},
    };
    for (const Case& c : cases) {
        evs->loadData("cpu1", d, c.text);
        const auto w = top().cpu1().skiv().memoryWrites().back();
        EXPECT_EQ(w.space, c.space) << c.text;
        EXPECT_EQ(w.address, c.address) << c.text;
        EXPECT_EQ(memoryAt(top().cpu1(), c.space, c.address, 2), "xy") << c.text;
    }
    EXPECT_TRUE(warnings().empty());

    evs->loadData("cpu1", d, "bogus:0");
    evs->loadData("cpu1", d, "7:0");
    EXPECT_EQ(
        warnings(),
        (std::vector<std::string>{
            "load data failed: '" + d + "': instance 'evs.cpu1': memory space not found: 'bogus'",
            "load data failed: '" + d + "': instance 'evs.cpu1': memory space not found: '7'"}));
}

TEST_F(Loading, DataFailures) {
    ready();
    const std::string missing = ::testing::TempDir() + "evs_no_such_data.bin";
    evs->loadData("cpu0", missing, "0");
    // A write that runs past the end of memory stops at its block; the trace still follows.
    const std::string big = file("big.bin", bytes(1300, 1));
    evs->loadData("cpu0", big, "0xFF00");
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{
                  "load data failed: '" + missing + "': cannot open file",
                  "load data failed: '" + big +
                      "': instance 'evs.cpu0': error writing to memory at address 0x0000FF00"}));
    EXPECT_EQ(top().cpu0().skiv().memoryWrites().size(), 1u);
    EXPECT_EQ(evsTraces().back(), "loadData(): SKIVMemWrite on 'evs.cpu0' done");
}

TEST_F(Loading, ADebugInterfaceThatFailsEndsTheRequestWithItsWarning) {
    FaultySkiv a("evs.a"), b("evs.b");
    auto* f = new DoubleFactory;
    f->add("a", &a);
    f->add("b", &b);
    makeWith(f);
    connect();
    evs->reset();
    const std::string d = file("d.bin", "z");
    const std::string pre = "load data failed: '" + d + "': ";

    struct Case {
        std::function<void()> arrange;
        std::function<void()> request;
        std::string warning;
    };
    auto reset = [&] {
        for (FaultySkiv* s : {&a, &b}) {
            s->noSkiv2 = s->failFeatures = s->noMemory = s->failSpaces = s->shortSpaces = false;
            s->failRegRead = s->failRegWrite = false;
            s->bypassStatus = ksnapi::SKIV_STATUS_OK;
            s->bypassError.clear();
        }
    };
    const std::string l = "load application failed: '" + app + "' (instance 'evs.";
    const Case cases[] = {
        {[&] { a.noSkiv2 = true; }, [&] { evs->loadData("a", d, "0"); },
         "target instance not found: 'evs.a' (data: '" + d + "')"},
        {[&] { a.failFeatures = true; }, [&] { evs->loadData("a", d, "0"); },
         pre + "instance not found: 'evs.a'"},
        {[&] { a.noMemory = true; }, [&] { evs->loadData("a", d, "0"); },
         pre + "instance 'evs.a' has no memory"},
        {[&] { a.failSpaces = true; }, [&] { evs->loadData("a", d, "mem:0"); },
         pre + "instance 'evs.a' has no memory spaces"},
        {[&] { a.shortSpaces = true; }, [&] { evs->loadData("a", d, "mem:0"); },
         pre + "instance 'evs.a' reported 0 memory spaces while 1 was expected"},
        {[&] { b.noSkiv2 = true; }, [&] { evs->loadApplication("*", app); },
         "target instance not found: 'evs.*' (application: '" + app + "')"},
        {[&] { a.bypassStatus = ksnapi::SKIV_STATUS_GeneralError; },
         [&] { evs->loadApplication("a", app); }, l + "a'):\nUnknown Error"},
        {[&] {
             a.bypassStatus = ksnapi::SKIV_STATUS_CmdNotSupported;
             a.bypassError = "no loader";
         },
         [&] { evs->loadApplication("a", app); }, l + "a'):\nError in SKIV: no loader"},
        {[&] { a.failFeatures = true; }, [&] { evs->loadApplication("*", app); },
         l + "a'): cannot retrieve PC register"},
        {[&] { a.failRegRead = true; }, [&] { evs->loadApplication("*", app); },
         l + "a'): cannot read PC"},
        {[&] { b.failRegWrite = true; }, [&] { evs->loadApplication("*", app); },
         l + "b'): cannot write PC"},
    };
    for (const Case& c : cases) {
        reset();
        reports.clear();
        c.arrange();
        c.request();
        EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});
    }
    // Without a colon no spaces are asked for, but the target must have memory.
    reset();
    reports.clear();
    a.failSpaces = true;
    evs->loadData("a", d, "0x7");
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(a.memory[7], 'z');

    // The successful copy of the PC.
    reset();
    a.pcValue = 0x1234;
    evs->loadApplication("*", app);
    EXPECT_EQ(a.bypasses.back(), "LoadApp:" + app);
    EXPECT_TRUE(b.bypasses.empty() || b.bypasses.back() != "LoadApp:" + app);
    EXPECT_EQ(b.pcValue, 0x1234u);
}

TEST_F(Loading, NothingIsLoadedOnceTheEngineIsStopping) {
    make();
    connect();
    const std::string data = file("d.bin", "q");
    evs->loadApplication("cpu0", app);
    evs->loadData("cpu0", data, "0");
    evs->reset();
    engine->stop();
    ASSERT_TRUE(engine->stopping());
    evs->loadPendingApplicationsAndData();
    EXPECT_TRUE(evs->getPendingApplications().empty());
    EXPECT_TRUE(evs->getPendingData().empty());
    EXPECT_EQ(top().cpu0().memory(0)[0x100], 0);
    evs->loadData("cpu0", data, "0");
    EXPECT_TRUE(top().cpu0().skiv().memoryWrites().empty());
    EXPECT_EQ(evsTraces().back(), "loadData(): SKIVMemWrite on 'evs.cpu0' done");
}

}  // namespace
