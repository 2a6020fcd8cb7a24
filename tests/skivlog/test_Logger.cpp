// ctest-labels: threads
// The logging proxy over test targets: the parameter file, the items of the operations that
// bound or map what they write, the departures (interface query, callbacks, disassembler), and
// callbacks made during a call from this thread and from another one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug/skivlog/SKIVCallbackLogger.h"
#include "debug/skivlog/SKIVLogger.h"
#include "tests/skivlog/LogFixture.h"
#include "tests/skivlog/TestTarget.h"

using SKIV2Logger::SKIVLogger;
using namespace skivlogtest;

namespace {

struct ProxyBench {
    TempDir dir;
    ScriptedTarget target;
    std::unique_ptr<SKIVLogger> proxy;

    explicit ProxyBench(const std::string& parameterLines = "", bool withFile = false) {
        std::string file;
        if (withFile || !parameterLines.empty()) {
            file = dir.path() + "/params.txt";
            std::ofstream(file, std::ios::binary) << parameterLines;
        }
        proxy = std::make_unique<SKIVLogger>(&target, "SKIVlog-t", file, dir.path());
    }
    std::string log() const { return readFile(proxy->writer().fileName()); }
    // The text of record n: from its start tag to the next record or the root's end.
    std::string record(const std::string& name) const {
        std::string text = log();
        size_t at = text.find("<" + name + " call_num=");
        if (at == std::string::npos) return "";
        size_t end = text.find("    </" + name + ">\n", at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
};

class Recorder : public SKIVCallbackObj {
  public:
    std::vector<std::string> calls;
    std::function<void()> onModeChange;
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    uint32_t appliOpen(const char*, const char*) override { return 3; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t mode, uint32_t bpt) override {
        calls.push_back("modeChange " + std::to_string(mode) + " " + std::to_string(bpt));
        if (onModeChange) onModeChange();
    }
    void reset(uint32_t) override {}
    void cycleTick() override { calls.push_back("cycleTick"); }
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}
};

class ResultsRecorder : public SKIVDisassemblerCB {
  public:
    int results = 0;
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t, const char*) override {}
    void ReceiveSourceReference(SKIVLocation_t, const char*, uint32_t) override {}
    void ReceiveDisassembly(SKIVLocation_t, const char*, const char*) override { ++results; }
};

// Records begun under a name (a continued record's second element not counted).
size_t records(const std::string& text, const std::string& name) {
    std::regex start("<" + std::regex_replace(name, std::regex("\\."), "\\.") +
                     " call_num=\"[0-9]+\"\n");
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), start),
                                             std::sregex_iterator()));
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(SkivLogProxy, NullTargetThrowsAndLeavesNoFile) {
    TempDir dir;
    try {
        SKIVLogger proxy(nullptr, "SKIVlog-x", "", dir.path());
        FAIL() << "no exception";
    } catch (const SKIV2Logger::SKIVLoggerException& e) {
        EXPECT_STREQ(e.what(), "Uninitialised SKIV object");
    }
    EXPECT_EQ(readFile(dir.path() + "/SKIVlog-x-" + std::to_string(getpid()) + ".xml"), "");
}

TEST(SkivLogProxy, ParameterFileSettings) {
    struct Case {
        const char* label;
        std::string lines;
        uint32_t from, to;
        std::vector<uint32_t> selected;  // of calls 1..9
        std::string out;                 // on standard output
    };
    const std::string bad =
        " does not represent a valid method identifier, unable to process "
        "the line.\n";
    std::vector<Case> cases = {
        {"none", "", 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"equal bounds", "fromCallNo=5\ntoCallNo=5\n", 5, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"3 to 7", "fromCallNo=3\ntoCallNo=7\n", 3, 7, {3, 4, 5, 6, 7}, ""},
        {"7 and later", "fromCallNo=7\ntoCallNo=3\n", 7, 3, {7, 8, 9}, ""},
        {"upper bound alone", "toCallNo=4\n", 0, 4, {1, 2, 3, 4}, ""},
        {"minus one", "fromCallNo=-1\n", 4294967295u, 0, {}, ""},
        {"key inside text, both keys",
         "x fromCallNo=12 and more\ntoCallNo=2 fromCallNo=9\n",
         9,
         0,
         {9},
         ""},
        {"CRLF", "fromCallNo=3\r\ntoCallNo=7\r\n# c\r\n", 3, 7, {3, 4, 5, 6, 7}, ""},
        {"names",
         "SKIVMemRead \nskivmemread\n SKIVMemRead\n\tSKIVMemRead\nSKIVExecGetExceptions\n",
         0,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         "SKIVMemRead " + bad + "skivmemread" + bad + "\tSKIVMemRead" + bad +
             "SKIVExecGetExceptions" + bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::internal::CaptureStdout();
        ProxyBench bench(c.lines, true);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(bench.proxy->fromCallNo(), c.from);
        EXPECT_EQ(bench.proxy->toCallNo(), c.to);
        for (uint32_t n = 1; n <= 9; ++n) {
            bool want = std::find(c.selected.begin(), c.selected.end(), n) != c.selected.end();
            EXPECT_EQ(bench.proxy->isInCallWindow(n), want) << n;
        }
        for (unsigned id = 0; id < SKIVLogger::kMethods; ++id)
            EXPECT_TRUE(bench.proxy->logMethod(id)) << id;
    }
}

TEST(SkivLogProxy, ParameterFileClearsFlagsByExactName) {
    testing::internal::CaptureStderr();
    {
        TempDir dir;
        ScriptedTarget target;
        SKIVLogger proxy(&target, "p", dir.path() + "/missing.txt", dir.path());
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to open parameter file \""), std::string::npos);
    EXPECT_NE(err.find("/missing.txt\"\n"), std::string::npos);

    ProxyBench bench(
        "SKIVMemRead\nSKIVExecGetExeptions\nSKIVExecContinue\nReset\n"
        "SKIVGetDisassembler\n");
    EXPECT_FALSE(bench.proxy->logMethod(35));
    EXPECT_FALSE(bench.proxy->logMethod(19));
    EXPECT_TRUE(bench.proxy->logMethod(16)) << "Reset is the callback, not SKIVExecReset";
    EXPECT_FALSE(bench.proxy->logCallback(5));
    // A cleared flag keeps the record, without items.
    EXPECT_EQ(bench.proxy->SKIVExecContinue(), SKIV_STATUS_OK);
    std::string continued = bench.record("SKIVExecContinue");
    EXPECT_NE(continued.find("call_num=\"1\""), std::string::npos);
    EXPECT_NE(continued.find("<return_time>"), std::string::npos);
    EXPECT_EQ(continued.find("<return>"), std::string::npos);
    // SKIVGetDisassembler with its flag off: no record and no number.
    EXPECT_EQ(bench.proxy->SKIVGetDisassembler(), nullptr);
    bench.proxy->SKIVExecStop();
    EXPECT_EQ(bench.log().find("SKIVGetDisassembler"), std::string::npos);
    EXPECT_NE(bench.log().find("<SKIVExecStop call_num=\"2\""), std::string::npos);
    EXPECT_EQ(parseFailures({bench.log()}), "");
}

TEST(SkivLogProxy, BoundedAndMappedItems) {
    ProxyBench bench;
    SKIV& p = *bench.proxy;
    SKIVReg_t regs[6];
    uint32_t done = 0;
    bench.target.regsReported = 6;
    EXPECT_EQ(p.SKIVRegRead(4, regs, &done, false), SKIV_STATUS_OK);
    EXPECT_EQ(done, 6u) << "the caller sees the target's outputs";
    std::string r = bench.record("SKIVRegRead");
    EXPECT_NE(r.find("<reg_in_out__desiredNumber_>"), std::string::npos) << r;
    EXPECT_EQ(count(r, "<regNumber>"), 4u);
    bench.target.regsReported = 2;
    p.SKIVRegRead(4, regs, &done, false);
    r = bench.log();
    EXPECT_NE(r.find("<reg_in_out__actualNumber_>"), std::string::npos);
    p.SKIVRegRead(4, regs, nullptr, true);
    r = bench.log().substr(bench.log().rfind("<SKIVRegRead"));
    EXPECT_NE(r.find("<reg_in_out_>\n        </reg_in_out_>"), std::string::npos) << r;
    EXPECT_NE(r.find("<numRegsRead_out_>NULL</numRegsRead_out_>"), std::string::npos);
    EXPECT_NE(r.find("<doSideEffects_in_>1</doSideEffects_in_>"), std::string::npos);

    bench.target.pc = 32768;
    EXPECT_EQ(p.SKIVGetPC(), 32768u);
    EXPECT_NE(bench.log().find("<return>0x0000000000008000</return>"), std::string::npos);
    p.SKIVExecSingleStep(1, false, true);
    EXPECT_NE(bench.log().find("<stepOver_in_>1</stepOver_in_>"), std::string::npos);
    p.SKIVExecLoadApplication("a.elf", false, true, "");
    EXPECT_NE(bench.log().find("<verbose_in_>true</verbose_in_>"), std::string::npos);

    uint8_t data[8] = {};
    bench.target.unitsReported = 2;
    SKIVAddrComplete_t at;
    p.SKIVMemRead(at, 2, 4, data, &done, 0);
    r = bench.record("SKIVMemRead");
    EXPECT_NE(r.find("<data_out__actualNumber_>\n            <value>0xa0</value>\n"
                     "            <value>0xa1</value>\n        </data_out__actualNumber_>"),
              std::string::npos)
        << r;

    bool dirty[8], valid[8];
    uint32_t lines = 0;
    bench.target.linesReported = 3;
    p.SKIVCacheRead(at, 8, data, data, dirty, valid, &lines, false);
    r = bench.log().substr(bench.log().rfind("<SKIVCacheRead"));
    EXPECT_NE(r.find("<data_out_>unknown ChacheInfo</data_out_>"), std::string::npos);
    EXPECT_EQ(count(r, "<bool_array>"), 6u) << "3 lines of each flag array";
    SKIVCacheInfo_t info;
    EXPECT_EQ(p.SKIVGetCacheInfo(0, &info), SKIV_STATUS_GeneralError);
    p.SKIVCacheRead(at, 8, data, data, dirty, valid, &lines, false);
    r = bench.log().substr(bench.log().rfind("<SKIVCacheRead"));
    EXPECT_EQ(r.find("unknown ChacheInfo"), std::string::npos) << "known after any status";

    uint32_t actual = 0;
    SKIVParameterInfo_t params[2];
    p.SKIVGetParameters(0, 2, &actual, params);
    r = bench.record("SKIVGetParameters");
    EXPECT_NE(r.find("<startIndex>0</startIndex>"), std::string::npos);
    EXPECT_NE(r.find("<params_actualNumber_>"), std::string::npos) << r;
    char names[8] = {}, values[8] = {};
    p.SKIVExecGetLoadedApplications(0, 1, &actual, names, 8, values, 8);
    r = bench.record("SKIVExecGetLoadedApplications");
    EXPECT_EQ(r.find("filenameLength"), std::string::npos);
    EXPECT_NE(r.find("<parametersLength_in_>8</parametersLength_in_>"), std::string::npos);
    EXPECT_NE(r.find("<return>SKIV_STATUS_CmdNotSupported</return>"), std::string::npos);
    EXPECT_EQ(parseFailures({bench.log()}), "");
}

// The bypass command is read within its length, escaped, and its control bytes written as
// escapes; the bytes past the length are not the log's.
TEST(SkivLogProxy, BypassCommandIsBoundedAndEscaped) {
    ProxyBench bench;
    const char command[] = "<a&\"b'>\x01TAIL";
    char response[4] = {'r', 'e', 's', 'p'};  // no NUL within its length
    EXPECT_EQ(bench.proxy->SKIVXfaceBypass(8, command, 4, response), SKIV_STATUS_CmdNotSupported);
    const std::string r = bench.record("SKIVXfaceBypass");
    EXPECT_NE(r.find("<command_in_>&lt;a&amp;&quot;b&apos;&gt;\\x01</command_in_>"),
              std::string::npos)
        << r;
    EXPECT_EQ(r.find("TAIL"), std::string::npos) << r;
    EXPECT_NE(r.find("<response_out_>resp</response_out_>"), std::string::npos) << r;
    EXPECT_EQ(parseFailures({bench.log()}), "");
}

TEST(SkivLogProxy, InterfaceQueryAnswersTheProxyForItsOwnInterfaceOnly) {
    ProxyBench bench;
    if_rev_t rev = 0;
    EXPECT_EQ(bench.proxy->ObtainInterface("ksnapi.SKIV2", 0, &rev),
              static_cast<CAInterface*>(bench.proxy.get()));
    EXPECT_EQ(rev, 7u) << "the target's revision stays";
    EXPECT_EQ(bench.proxy->ObtainInterface("ksnapi.SKIV2", 1, &rev), nullptr);
    EXPECT_EQ(bench.proxy->ObtainInterface("ksnapi.CAInterface", 0, &rev),
              static_cast<CAInterface*>(&bench.target));
    std::string log = bench.log();
    EXPECT_EQ(records(log, "SKIV.CAInterface.ObtainInterface"), 3u);
    EXPECT_EQ(log.find("<return>"), std::string::npos);
}

TEST(SkivLogProxy, CallbackLoggersArePerObjectAndRemovedOnes) {
    ProxyBench bench;
    Recorder debugger;
    char enable[16] = {};
    bench.proxy->SKIVXfaceAddCallback(&debugger, enable);
    SKIVCallbackObj* first = bench.target.callback;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &debugger);
    bench.proxy->SKIVXfaceAddCallback(&debugger, enable);
    EXPECT_EQ(bench.target.callback, first);
    EXPECT_EQ(bench.proxy->callbackLoggerCount(), 1u);
    bench.proxy->SKIVXfaceRemoveCallback(&debugger);
    EXPECT_EQ(bench.target.removed, first);
    EXPECT_EQ(bench.proxy->callbackLoggerCount(), 0u);
    bench.proxy->SKIVXfaceAddCallback(&debugger, enable);
    EXPECT_NE(bench.target.callback, nullptr);
    EXPECT_EQ(bench.proxy->callbackLoggerCount(), 1u);
    bench.proxy->SKIVXfaceAddCallback(nullptr, enable);
    EXPECT_EQ(bench.target.callback, nullptr);
    EXPECT_NE(bench.log().find("<callback_in_>NULL</callback_in_>"), std::string::npos);

    // cycleTick writes its element only; the removed logger still works until the proxy goes.
    bench.target.callback = nullptr;
    first->cycleTick();
    EXPECT_EQ(debugger.calls, std::vector<std::string>{"cycleTick"});
    std::string tick = bench.record("SKIVCallbackObj.cycleTick");
    EXPECT_NE(tick.find("<return_time>"), std::string::npos);
    EXPECT_EQ(count(tick, "\n        <"), 1u) << tick;
}

// modeChange during SKIVExecContinue, raised on the calling thread and on another one; the
// debugger's callback calls back into the proxy.
TEST(SkivLogProxy, CallbackDuringACallIsItsOwnRecordBetweenTheComments) {
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "other thread" : "calling thread");
        ProxyBench bench;
        Recorder debugger;
        char enable[16] = {};
        bench.proxy->SKIVXfaceAddCallback(&debugger, enable);
        SKIVCallbackObj* logger = bench.target.callback;
        std::string whileBlocked;
        debugger.onModeChange = [&] { bench.proxy->SKIVExecStop(); };
        bench.target.duringContinue = [&] {
            whileBlocked = bench.log();
            if (otherThread)
                std::thread([&] { logger->modeChange(2, 5); }).join();
            else
                logger->modeChange(2, 5);
        };
        EXPECT_EQ(bench.proxy->SKIVExecContinue(), SKIV_STATUS_OK);
        EXPECT_EQ(debugger.calls, std::vector<std::string>{"modeChange 2 5"});
        std::string log = bench.log();
        size_t interrupted = log.find("<!-- Call 2 (\"SKIVExecContinue\") interrupted -->");
        size_t mode = log.find("<SKIVCallbackObj.modeChange call_num=\"3\"");
        size_t inner = log.find("<SKIVExecStop call_num=\"4\"");
        size_t continuing = log.find("<!-- Continuing call 2 (\"SKIVExecContinue\") -->");
        size_t second = log.find("<SKIVExecContinue call_num=\"2\">");
        ASSERT_NE(interrupted, std::string::npos) << log;
        EXPECT_LT(interrupted, mode);
        EXPECT_LT(mode, inner);
        EXPECT_LT(inner, continuing);
        EXPECT_LT(continuing, second);
        EXPECT_NE(log.find("<newMode_in_>SKIV_EXECMODE_Bpt</newMode_in_>"), std::string::npos);
        EXPECT_NE(log.find("<bptNumber_in_>5</bptNumber_in_>"), std::string::npos);
        EXPECT_NE(log.find("<return>SKIV_STATUS_OK</return>", second), std::string::npos);
        EXPECT_EQ(parseFailures({whileBlocked, log}), "");
    }
}

TEST(SkivLogProxy, DisassemblerLoggerRecordsAndRelaysResults) {
    struct Case {
        const char* label;
        std::string lines;
        size_t callRecords, resultRecords;
    };
    for (const Case& c : std::vector<Case>{{"all", "", 1, 3},
                                           {"GetDisassembly off", "GetDisassembly\n", 0, 3},
                                           {"results off", "RecieveDisassembly\n", 1, 0}}) {
        SCOPED_TRACE(c.label);
        ProxyBench bench(c.lines);
        TestDisassembler component;
        bench.target.disassembler = &component;
        SKIVDisassembler* d = bench.proxy->SKIVGetDisassembler();
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d, &component);
        EXPECT_EQ(bench.proxy->SKIVGetDisassembler(), d) << "one logger per disassembler";
        ResultsRecorder results;
        SKIVLocation_t at, next;
        at.addr = 0x100;
        EXPECT_EQ(d->GetDisassembly(&results, at, &next, 0, 3), 0u);
        EXPECT_EQ(results.results, 3);
        EXPECT_EQ(next.addr, 0x106u);
        std::string log = bench.log();
        EXPECT_EQ(records(log, "SKIVDisassembler.GetDisassembly"), c.callRecords);
        EXPECT_EQ(records(log, "SKIVDisassemblerCB.ReceiveDisassembly"), c.resultRecords);
        char address[48];
        snprintf(address, sizeof address, "disassembler_address=\"0x%016llx\"",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&component)));
        EXPECT_EQ(count(log, address), c.callRecords + c.resultRecords);
        if (c.callRecords && c.resultRecords) {
            size_t firstResult = log.find("<SKIVDisassemblerCB.ReceiveDisassembly");
            EXPECT_LT(log.find("interrupted -->"), firstResult);
            EXPECT_LT(firstResult, log.find("<!-- Continuing call"));
        }
        EXPECT_EQ(parseFailures({log}), "");
    }
    EXPECT_EQ(SKIV2Logger::SKIVDisassemblerLogger::disassemblerTypeText(0),
              "SKIV_DISASSEMBLER_TYPE_STANDARD");
    EXPECT_EQ(SKIV2Logger::SKIVDisassemblerLogger::disassemblerTypeText(1),
              "SKIV_DISASSEMBLER_TYPE_STANDARD");
    EXPECT_EQ(SKIV2Logger::SKIVDisassemblerLogger::disassemblerTypeText(9),
              "Invalid disassembler type: 0x9\n");
    EXPECT_EQ(SKIV2Logger::SKIVDisassemblerLogger::disassemblerStatusText(0x80000000u),
              "Invalid disassembler status value: 0x80000000\n");
    EXPECT_EQ(SKIV2Logger::SKIVDisassemblerLogger::instructionTypeText(2),
              "Invalid disassembler instruction type: 0x2");
    ProxyBench bench;
    TestDisassembler component;
    component.type = 9;
    bench.target.disassembler = &component;
    bench.proxy->SKIVGetDisassembler()->GetType();
    EXPECT_NE(bench.log().find("<return>Invalid disassembler type: 0x9\\x0a</return>"),
              std::string::npos);
}

}  // namespace

namespace {

// A full disk: writes fail from some record on, the stream stays failed, and the calls go on
// with the target's answers.
TEST(SkivLogProxy, FailingWritesLeaveTheCallsAlone) {
    TempDir dir;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        ScriptedTarget target;
        target.pc = 0x1234;
        int bad = 0;
        {
            SKIVLogger proxy(&target, "full", "", dir.path());
            for (int i = 0; i < 200; ++i) {
                if (proxy.SKIVGetPC() != 0x1234) ++bad;
                if (proxy.SKIVExecStop() != SKIV_STATUS_CmdNotSupported) ++bad;
            }
            if (proxy.writer().isOpen()) ++bad;  // the stream must have failed
        }
        _exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = readFile(dir.path() + "/full-" + std::to_string(child) + ".xml");
    EXPECT_LE(log.size(), 4096u);
    EXPECT_GT(log.size(), 0u);
}

}  // namespace
