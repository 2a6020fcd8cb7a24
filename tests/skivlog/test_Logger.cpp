// ctest-labels: threads
// The logging proxy over test targets: the parameter file, the items of the operations that
// bound or map what they write, the departures (interface query, callbacks, disassembler), and
// callbacks made during a call from this thread and from another one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/skiv/SKIVCallbackRegistrations.h"
#include "remote/skivlog/SKIVCallbackLogger.h"
#include "remote/skivlog/SKIVLogger.h"
#include "tests/skivlog/LogFixture.h"
#include "tests/skivlog/TestTarget.h"

using SKIV2Logger::SKIVLogger;
using namespace skivlogtest;

namespace {

// Members go in reverse order of declaration: the proxy first, while the target it wraps still
// exists, then the directory that holds its log. A reordering would let the proxy's destructor run
// against a destroyed target.
struct ProxyBench {
    TempDir dir;
    ScriptedTarget target;
    std::unique_ptr<SKIVLogger> proxy;

    // With the default arguments the file name stays empty and the proxy is given no parameter
    // file. Lines that are not empty imply a file, and withFile asks for one even when it has no
    // content.
    explicit ProxyBench(const std::string& parameterLines = "", bool withFile = false) {
        std::string file;
        if (withFile || !parameterLines.empty()) {
            file = dir.path() + "/params.txt";
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the proxy's constructor opens the same path.
            std::ofstream(file, std::ios::binary) << parameterLines;
        }
        proxy = std::make_unique<SKIVLogger>(&target, "SKIVlog-t", file, dir.path());
    }
    // Tests call this while the proxy is alive, and even from inside a running call, so they count
    // on the writer having handed its text to the file by then.
    std::string log() const { return readFile(proxy->writer().fileName()); }
    // The text of record n: from its start tag to the next record or the root's end.
    std::string record(const std::string& name) const {
        // The search starts at the top of the log, so a name logged more than once yields its
        // earliest record; tests that want the latest use rfind on log(). The closing tag is left
        // out of the result, and a record not yet closed is returned up to the end of the log.
        std::string text = log();
        size_t at = text.find("<" + name + " call_num=");
        if (at == std::string::npos) return "";
        size_t end = text.find("    </" + name + ">\n", at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
};

// Plays the debugger's side of the callback interface. Just modeChange and cycleTick leave a trace
// in calls; the others do nothing or return fixed values, and leave the buffers they are handed
// untouched, so what a test finds in a record is what it put there.
class Recorder : public SKIVCallbackObj {
  public:
    std::vector<std::string> calls;
    // Runs after the call has been noted, on the thread that raised the callback. A test uses it
    // to call back into the proxy from within a callback.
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

// Counts the delivered disassembly lines. The counter is a plain int, so it suits results that
// arrive on one thread; the test with several threads has its own atomic version.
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
    // Dots in names such as SKIVCallbackObj.cycleTick are escaped so that they match themselves
    // alone. The newline right after the number tells a first element from a continued one, which
    // closes its tag there, as in <SKIVExecContinue call_num="2">.
    std::regex start("<" + std::regex_replace(name, std::regex("\\."), "\\.") +
                     " call_num=\"[0-9]+\"\n");
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), start),
                                             std::sregex_iterator()));
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa". The parts searched for in these tests cannot overlap
    // themselves.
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
    // The log's name is the given name, the process id and ".xml". The directory is new, so text
    // at this path could only come from the constructor that threw.
    EXPECT_EQ(readFile(dir.path() + "/SKIVlog-x-" + std::to_string(getpid()) + ".xml"), "");
}

// The parameter file, one row per case: what reading it prints, the bounds and flags it leaves,
// and what a fixed run of calls and a callback then logs. Each record of the run is checked:
// present or not, its number, and whether it holds items.
struct Step {
    const char* record;
    // Methods and callbacks are numbered separately, so an id means something only together with
    // its table: Callback 5 is reset, which the file turns off with "Reset", while Method 16 is
    // SKIVExecReset.
    enum Table { Method, Callback } table;
    unsigned id;
};
// The order here must stay that of the calls made in the ParameterFile test, because the expected
// numbers are counted along this list. There are nine steps, which is why the windows of the cases
// speak of the numbers 1 to 9.
const std::vector<Step> kRun = {
    {"SKIVXfaceAddCallback", Step::Method, 4},   {"SKIVGetDisassembler", Step::Method, 42},
    {"SKIVExecContinue", Step::Method, 17},      {"SKIVCallbackObj.reset", Step::Callback, 5},
    {"SKIVExecReset", Step::Method, 16},         {"SKIVMemRead", Step::Method, 35},
    {"SKIVExecGetExceptions", Step::Method, 19}, {"SKIVExecStop", Step::Method, 18},
    {"SKIVExecStop", Step::Method, 18},
};

// What the test compares for one record: its name, its number and whether it carries items.
// Comparing whole vectors of these catches a missing, extra or misnumbered record in one check.
struct Logged {
    std::string record;
    uint32_t number;
    bool items;
    bool operator==(const Logged& o) const {
        return record == o.record && number == o.number && items == o.items;
    }
};
// Lets googletest print a mismatch in words, such as "SKIVMemRead 6 with items", instead of the
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Logged& l) {
    return os << l.record << " " << l.number << (l.items ? " with items" : " bare");
}

// The records of a log in file order; "items" when a record holds an element other than its
// return time.
std::vector<Logged> loggedRecords(const std::string& log) {
    std::vector<Logged> out;
    // Unlike the pattern in records(), this one does not ask for a newline after the number, so a
    // continued record would show up twice. The run it is used on has no interrupted call.
    std::regex start("<([A-Za-z_.]+) call_num=\"([0-9]+)\"");
    // Matches a line that opens an element: closing tags and return_time are ruled out by the
    // lookahead. A comment line would match as well, which is one more reason to use this on runs
    // without interrupted calls.
    std::regex item("\n *<(?!return_time>|/)");
    std::vector<std::smatch> starts(std::sregex_iterator(log.begin(), log.end(), start),
                                    std::sregex_iterator());
    for (size_t i = 0; i < starts.size(); ++i) {
        // For matches from a regex iterator, position counts from the start of the whole text and
        // not from the previous match, so it can be used directly as an offset into the log.
        const size_t from = size_t(starts[i].position(0));
        // The last record's slice runs to the end of the log and so takes in the root's closing
        // tag, which the item pattern ignores.
        const size_t to = i + 1 < starts.size() ? size_t(starts[i + 1].position(0)) : log.size();
        const std::string body = log.substr(from, to - from);
        out.push_back(
            {starts[i][1], uint32_t(std::stoul(starts[i][2])), std::regex_search(body, item)});
    }
    return out;
}

TEST(SkivLogProxy, ParameterFile) {
    // None passes an empty file name, Missing names a file that is never created, and Written
    // creates the file even when the case has no lines. The first and the last must both work
    // silently; the middle one prints an error.
    enum class File { None, Missing, Written };
    struct Case {
        const char* label;
        File file;
        std::string lines;
        std::string out;  // on standard output; on standard error for a missing file: the line
                          // with "{file}" for its name
        uint32_t from, to;
        std::vector<uint32_t> window;  // the call numbers of 1..9 that carry their items
        // Ids whose flag the file clears, one list for each of the three separately numbered
        // tables. The test checks all other ids to be still on.
        std::vector<unsigned> methodsOff, callbacksOff, disassemblerOff;
    };
    // Begins with a blank of its own. In the case with a trailing blank the expected line
    // therefore has two blanks, because the name is echoed with the blank that made it unknown.
    const std::string bad =
        " does not represent a valid method identifier, unable to process the line.\n";
    const std::vector<uint32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The windows follow one pattern. Equal bounds select everything, so (5,5) is no window of one
    // call. With from below to, both ends are included: (3,7) gives 3 to 7. With from above to,
    // the upper bound is ignored: (7,3) gives 7 and later. A negative bound wraps to unsigned, so
    // -1 becomes 4294967295 and no call of the run reaches it; -99999999999 is first clamped to
    // -2147483648 and then reads as 2147483648.
    const std::vector<Case> cases = {
        {"no file name", File::None, "", "", 0, 0, all, {}, {}, {}},
        {"an unreadable file",
         File::Missing,
         "",
         "Unable to open parameter file \"{file}\"\n",
         0,
         0,
         all,
         {},
         {},
         {}},
        {"an empty file", File::Written, "", "", 0, 0, all, {}, {}, {}},
        {"a name followed by a blank, a name in lower case",
         File::Written,
         "SKIVMemRead \nskivmemread\n",
         "SKIVMemRead " + bad + "skivmemread" + bad,
         0,
         0,
         all,
         {},
         {},
         {}},
        {"a leading blank is skipped", File::Written, " SKIVMemRead\n", "", 0, 0, all, {}, {}, {}},
        {"a leading tab makes a name",
         File::Written,
         "\tSKIVMemRead\n",
         "\tSKIVMemRead" + bad,
         0,
         0,
         all,
         {},
         {},
         {}},
        {"a comment", File::Written, "#SKIVMemRead\n", "", 0, 0, all, {}, {}, {}},
        {"SKIVMemRead exactly", File::Written, "SKIVMemRead\n", "", 0, 0, all, {35}, {}, {}},
        {"window (0,0) selects all",
         File::Written,
         "fromCallNo=0\ntoCallNo=0\n",
         "",
         0,
         0,
         all,
         {},
         {},
         {}},
        {"window (5,5) selects all",
         File::Written,
         "fromCallNo=5\ntoCallNo=5\n",
         "",
         5,
         5,
         all,
         {},
         {},
         {}},
        {"window (3,7)",
         File::Written,
         "fromCallNo=3\ntoCallNo=7\n",
         "",
         3,
         7,
         {3, 4, 5, 6, 7},
         {},
         {},
         {}},
        {"window (7,3): 7 and later",
         File::Written,
         "fromCallNo=7\ntoCallNo=3\n",
         "",
         7,
         3,
         {7, 8, 9},
         {},
         {},
         {}},
        {"toCallNo=4 alone", File::Written, "toCallNo=4\n", "", 0, 4, {1, 2, 3, 4}, {}, {}, {}},
        {"fromCallNo=-1", File::Written, "fromCallNo=-1\n", "", 4294967295u, 0, {}, {}, {}, {}},
        {"a later bound replaces an earlier one; SKIVGetDisassembler outside the window",
         File::Written,
         "toCallNo=9\ntoCallNo=1\n",
         "",
         0,
         1,
         {1},
         {},
         {},
         {}},
        {"a key after other text; a line with both keys sets the lower bound",
         File::Written,
         "x fromCallNo=12 and more\ntoCallNo=2 fromCallNo=9\n",
         "",
         9,
         0,
         {9},
         {},
         {},
         {}},
        {"a bound that is no number reads 0",
         File::Written,
         "toCallNo=four\n",
         "",
         0,
         0,
         all,
         {},
         {},
         {}},
        {"bounds beyond 32 bits are clamped",
         File::Written,
         "fromCallNo=99999999999\ntoCallNo=-99999999999\n",
         "",
         2147483647u,
         2147483648u,
         {},
         {},
         {},
         {}},
        {"SKIVExecGetExeptions is the key, the operation's name is not",
         File::Written,
         "SKIVExecGetExeptions\nSKIVExecGetExceptions\n",
         "SKIVExecGetExceptions" + bad,
         0,
         0,
         all,
         {19},
         {},
         {}},
        {"Reset is the callback", File::Written, "Reset\n", "", 0, 0, all, {}, {5}, {}},
        {"SKIVExecReset is the operation",
         File::Written,
         "SKIVExecReset\n",
         "",
         0,
         0,
         all,
         {16},
         {},
         {}},
        {"disassembler names",
         File::Written,
         "GetDisassembly\nRecieveDisassembly\n",
         "",
         0,
         0,
         all,
         {},
         {},
         {4, 9}},
        {"CRLF reads like LF",
         File::Written,
         "fromCallNo=3\r\ntoCallNo=7\r\nSKIVMemRead\r\n# c\r\n\r\n",
         "",
         3,
         7,
         {3, 4, 5, 6, 7},
         {35},
         {},
         {}},
        {"a cleared flag keeps the record without items",
         File::Written,
         "SKIVExecContinue\n",
         "",
         0,
         0,
         all,
         {17},
         {},
         {}},
        {"SKIVGetDisassembler off: no record, no number",
         File::Written,
         "SKIVGetDisassembler\n",
         "",
         0,
         0,
         all,
         {42},
         {},
         {}},
    };
    auto has = [](const std::vector<unsigned>& ids, unsigned id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // Collected over all cases so that the XML check runs once at the end. The texts are read
    // inside the loop, since each case's directory goes with its iteration.
    std::vector<std::string> logs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::string file;
        if (c.file != File::None) file = dir.path() + "/params.txt";
        if (c.file == File::Written) std::ofstream(file, std::ios::binary) << c.lines;
        ScriptedTarget target;
        // The capture spans the constructor alone, which is where the parameter file is read and
        // its messages are printed. Both streams are fetched straight after it, so that later
        // output and the next case's capture are not mixed in.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto proxy = std::make_unique<SKIVLogger>(&target, "SKIVlog-t", file, dir.path());
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        // The two kinds of message use different streams: a file that cannot be opened is reported
        // on standard error, an unknown name inside a file on standard output. Each branch also
        // checks that the other stream stayed empty.
        if (c.file == File::Missing) {
            EXPECT_EQ(err, std::regex_replace(c.out, std::regex("\\{file\\}"), file));
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, c.out);
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(proxy->fromCallNo(), c.from);
        EXPECT_EQ(proxy->toCallNo(), c.to);
        // Goes through the whole table and not just the ids the case names, so a key that clears a
        // neighbour's flag fails here as well.
        for (unsigned id = 0; id < SKIVLogger::kMethods; ++id)
            EXPECT_EQ(proxy->logMethod(id), !has(c.methodsOff, id)) << "method " << id;
        for (unsigned id = 0; id < SKIVLogger::kCallbackMethods; ++id)
            EXPECT_EQ(proxy->logCallback(id), !has(c.callbacksOff, id)) << "callback " << id;
        for (unsigned id = 0; id < SKIVLogger::kDisassemblerMethods; ++id)
            EXPECT_EQ(proxy->logDisassembler(id), !has(c.disassemblerOff, id))
                << "disassembler " << id;

        Recorder debugger;
        char enable[16] = {};
        uint8_t data[8];
        uint32_t done = 0;
        SKIVException_t exceptions[1];
        // From here on the calls follow kRun step by step. A call added, dropped or moved here
        // needs the same change there, or the expected numbers shift.
        ASSERT_EQ(proxy->SKIVXfaceAddCallback(&debugger, enable), SKIV_STATUS_OK);
        // The callback step below goes through this pointer, which is what the proxy gave the
        // target in place of the debugger; calling the debugger directly would leave no record.
        ASSERT_NE(target.callback, nullptr);
        // This target has no disassembler set, so the answer is null. The call still counts as a
        // step and gets its record when its flag is on and its number lies in the window.
        EXPECT_EQ(proxy->SKIVGetDisassembler(), nullptr);
        EXPECT_EQ(proxy->SKIVExecContinue(), SKIV_STATUS_OK);
        // Raised between two calls and not during one, so its record stands alone and no call
        // around it is split in two.
        target.callback->reset(1);
        proxy->SKIVExecReset(1);
        EXPECT_EQ(proxy->SKIVMemRead({}, 4, 1, data, &done, 0), SKIV_STATUS_OK);
        proxy->SKIVExecGetExceptions(0, 1, &done, exceptions);
        proxy->SKIVExecStop();
        proxy->SKIVExecStop();

        std::vector<Logged> expected;
        // The number the next written record should get. It moves on for each record that is
        // written, with or without items, and stays put for one that is left out.
        uint32_t next = 1;
        auto selected = [&](uint32_t n) {
            return std::find(c.window.begin(), c.window.end(), n) != c.window.end();
        };
        for (const Step& s : kRun) {
            // A cleared flag and a number outside the window have the same effect on most records:
            // they are written bare. SKIVGetDisassembler is the exception handled next. With
            // window (3,7) it would be number 2, so it is dropped, SKIVExecContinue becomes 2 and
            // bare, the reset callback becomes 3 with items, and the run ends at 8.
            const bool on =
                s.table == Step::Method ? !has(c.methodsOff, s.id) : !has(c.callbacksOff, s.id);
            // Written whole or not at all, and without a number when not.
            if (s.id == 42 && s.table == Step::Method && !(on && selected(next))) continue;
            expected.push_back({s.record, next, on && selected(next)});
            ++next;
        }
        logs.push_back(readFile(proxy->writer().fileName()));
        EXPECT_EQ(loggedRecords(logs.back()), expected) << logs.back();
    }
    EXPECT_EQ(parseFailures(logs), "");
}

TEST(SkivLogProxy, BoundedAndMappedItems) {
    ProxyBench bench;
    SKIV& p = *bench.proxy;
    // Six places although four registers are asked for, because the target is told to report six.
    // The log must stop at the four asked for, while the caller's count stays at six.
    SKIVReg_t regs[6];
    uint32_t done = 0;
    bench.target.regsReported = 6;
    EXPECT_EQ(p.SKIVRegRead(4, regs, &done, false), SKIV_STATUS_OK);
    EXPECT_EQ(done, 6u) << "the caller sees the target's outputs";
    // The element's name says which number bounded the list. Six reported for four asked gives
    // desiredNumber with four entries; two reported for four asked, further down, gives
    // actualNumber.
    std::string r = bench.record("SKIVRegRead");
    EXPECT_NE(r.find("<reg_in_out__desiredNumber_>"), std::string::npos) << r;
    EXPECT_EQ(count(r, "<regNumber>"), 4u);
    bench.target.regsReported = 2;
    p.SKIVRegRead(4, regs, &done, false);
    // The whole log is searched here, since record() would return the first SKIVRegRead again.
    r = bench.log();
    EXPECT_NE(r.find("<reg_in_out__actualNumber_>"), std::string::npos);
    // Without a place for the count the proxy cannot know how many registers were read, so the
    // list is logged empty and the pointer itself as NULL.
    p.SKIVRegRead(4, regs, nullptr, true);
    r = bench.log().substr(bench.log().rfind("<SKIVRegRead"));
    EXPECT_NE(r.find("<reg_in_out_>\n        </reg_in_out_>"), std::string::npos) << r;
    EXPECT_NE(r.find("<numRegsRead_out_>NULL</numRegsRead_out_>"), std::string::npos);
    EXPECT_NE(r.find("<doSideEffects_in_>1</doSideEffects_in_>"), std::string::npos);

    // 32768 is 0x8000, and the log pads it to sixteen hex digits.
    bench.target.pc = 32768;
    EXPECT_EQ(p.SKIVGetPC(), 32768u);
    EXPECT_NE(bench.log().find("<return>0x0000000000008000</return>"), std::string::npos);
    // Flags are not written alike in all operations: stepOver appears as 1 here, while verbose in
    // the load call below appears as true. Both spellings are part of the log's format.
    p.SKIVExecSingleStep(1, false, true);
    EXPECT_NE(bench.log().find("<stepOver_in_>1</stepOver_in_>"), std::string::npos);
    p.SKIVExecLoadApplication("a.elf", false, true, "");
    EXPECT_NE(bench.log().find("<verbose_in_>true</verbose_in_>"), std::string::npos);

    uint8_t data[8] = {};
    // With two units reported the log lists two values, 0xa0 and 0xa1, under the name that stands
    // for the actual count, and nothing from the rest of the eight-byte buffer.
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
    // Three lines reported for eight asked. Each of the two flag arrays is cut to three entries,
    // which makes the six bool_array elements counted below.
    bench.target.linesReported = 3;
    p.SKIVCacheRead(at, 8, data, data, dirty, valid, &lines, false);
    r = bench.log().substr(bench.log().rfind("<SKIVCacheRead"));
    // Cache data can be laid out in the log only once SKIVGetCacheInfo has gone through the proxy.
    // Until then this fixed text takes its place, and its spelling is what readers of the log will
    // find.
    EXPECT_NE(r.find("<data_out_>unknown ChacheInfo</data_out_>"), std::string::npos);
    EXPECT_EQ(count(r, "<bool_array>"), 6u) << "3 lines of each flag array";
    SKIVCacheInfo_t info;
    // The target refuses the query, yet the proxy counts the cache information as known from here
    // on, so the next read of the same lines no longer writes the placeholder.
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
    // The two lengths are not treated alike: the one for the parameters is logged and the one for
    // the file names is not, although the caller passed 8 for both.
    EXPECT_EQ(r.find("filenameLength"), std::string::npos);
    EXPECT_NE(r.find("<parametersLength_in_>8</parametersLength_in_>"), std::string::npos);
    EXPECT_NE(r.find("<return>SKIV_STATUS_CmdNotSupported</return>"), std::string::npos);
    EXPECT_EQ(parseFailures({bench.log()}), "");
}

// The bypass command is read within its length, escaped, and its control bytes written as
// escapes; the bytes past the length are not the log's.
TEST(SkivLogProxy, BypassCommandIsBoundedAndEscaped) {
    ProxyBench bench;
    // Eight bytes come before TAIL: seven printable ones and the byte 1. The hex escape ends there
    // because T is no hex digit; a tail starting with a letter from A to F would be taken into the
    // escape and change the length.
    const char command[] = "<a&\"b'>\x01TAIL";
    char response[4] = {'r', 'e', 's', 'p'};  // no NUL within its length
    EXPECT_EQ(bench.proxy->SKIVXfaceBypass(8, command, 4, response), SKIV_STATUS_CmdNotSupported);
    const std::string r = bench.record("SKIVXfaceBypass");
    // The five characters that XML reserves become entities, while the control byte becomes the
    // four characters \x01, since XML 1.0 has no form for it that a parser would accept.
    EXPECT_NE(r.find("<command_in_>&lt;a&amp;&quot;b&apos;&gt;\\x01</command_in_>"),
              std::string::npos)
        << r;
    EXPECT_EQ(r.find("TAIL"), std::string::npos) << r;
    EXPECT_NE(r.find("<response_out_>resp</response_out_>"), std::string::npos) << r;
    EXPECT_EQ(parseFailures({bench.log()}), "");
}

// Every text a caller or a debugger hands over with its length is read within that length,
// before and after the call: the bytes past it (no NUL within the length) are not the log's.
TEST(SkivLogProxy, TextsAreReadWithinTheirLengths) {
    struct Case {
        const char* label;
        const char* record;
        // Gets the proxy, the callback object the proxy handed to the target, and two text
        // buffers. Each case uses the side it needs, a call from the debugger or a callback from
        // the target.
        std::function<void(SKIV&, SKIVCallbackObj&, char*, char*)> call;
    };
    const std::vector<Case> cases = {
        {"errorMessage", "SKIVXfaceGetError",
         [](SKIV& p, SKIVCallbackObj&, char* a, char*) {
             uint32_t n = 0;
             p.SKIVXfaceGetError(4, &n, a);
         }},
        {"filenamesOut and parametersOut", "SKIVExecGetLoadedApplications",
         [](SKIV& p, SKIVCallbackObj&, char* a, char* b) {
             uint32_t n = 0;
             p.SKIVExecGetLoadedApplications(0, 1, &n, a, 4, b, 4);
         }},
        {"appliInput's buffer", "SKIVCallbackObj.appliInput",
         [](SKIV&, SKIVCallbackObj& c, char* a, char*) {
             uint32_t n = 0;
             c.appliInput(1, 4, &n, a);
         }},
        {"appliOutput's buffer", "SKIVCallbackObj.appliOutput",
         [](SKIV&, SKIVCallbackObj& c, char* a, char*) {
             uint32_t n = 0;
             c.appliOutput(1, 4, &n, a);
         }},
        {"bypass's command and response", "SKIVCallbackObj.bypass",
         [](SKIV&, SKIVCallbackObj& c, char* a, char* b) { c.bypass(4, a, 4, b); }},
        {"lookupSymbol's symbol and response", "SKIVCallbackObj.lookupSymbol",
         [](SKIV&, SKIVCallbackObj& c, char* a, char* b) { c.lookupSymbol(4, a, 4, b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProxyBench bench;
        Recorder debugger;
        char enable[16] = {};
        // Done for the cases that call the proxy itself too, because every case is handed a
        // callback object, and that exists only after a registration.
        ASSERT_EQ(bench.proxy->SKIVXfaceAddCallback(&debugger, enable), SKIV_STATUS_OK);
        ASSERT_NE(bench.target.callback, nullptr);
        // Each text is passed with length 4, so ABCD and EFGH belong to the call and TAIL lies
        // just past them. The array is larger than the length, so reading too far shows up as text
        // in the log and not as a crash.
        char first[] = "ABCDTAIL";
        char second[] = "EFGHTAIL";
        c.call(*bench.proxy, *bench.target.callback, first, second);
        const std::string r = bench.record(c.record);
        // Must come before the search for TAIL, which an empty string would pass without proving
        // anything.
        ASSERT_NE(r, "") << bench.log();
        EXPECT_EQ(r.find("TAIL"), std::string::npos) << r;
        EXPECT_NE(r.find(">ABCD</"), std::string::npos) << r;
        EXPECT_EQ(parseFailures({bench.log()}), "");
    }
}

TEST(SkivLogProxy, InterfaceQueryAnswersTheProxyForItsOwnInterfaceOnly) {
    ProxyBench bench;
    if_rev_t rev = 0;
    // Asked for its own interface, the proxy answers with itself, so a debugger that fetches the
    // interface this way is still logged. The cast makes both sides the same base pointer.
    EXPECT_EQ(bench.proxy->ObtainInterface("ksnapi.SKIV2", 0, &rev),
              static_cast<CAInterface*>(bench.proxy.get()));
    EXPECT_EQ(rev, 7u) << "the target's revision stays";
    EXPECT_EQ(bench.proxy->ObtainInterface("ksnapi.SKIV2", 1, &rev), nullptr);
    // Other interfaces come back as the target's own object, so calls made through this pointer do
    // not pass the proxy and are not logged.
    EXPECT_EQ(bench.proxy->ObtainInterface("ksnapi.CAInterface", 0, &rev),
              static_cast<CAInterface*>(&bench.target));
    std::string log = bench.log();
    // All three queries are recorded, including the one answered with null, but none of the
    // records has a return element.
    EXPECT_EQ(records(log, "SKIV.CAInterface.ObtainInterface"), 3u);
    EXPECT_EQ(log.find("<return>"), std::string::npos);
}

TEST(SkivLogProxy, CallbackLoggersArePerObjectAndRemovedOnes) {
    ProxyBench bench;
    Recorder debugger;
    char enable[16] = {};
    bench.proxy->SKIVXfaceAddCallback(&debugger, enable);
    // What the target holds is a logger standing between it and the debugger. Registering the same
    // debugger again must find this logger and not make a second one.
    SKIVCallbackObj* first = bench.target.callback;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &debugger);
    bench.proxy->SKIVXfaceAddCallback(&debugger, enable);
    EXPECT_EQ(bench.target.callback, first);
    EXPECT_EQ(bench.proxy->callbackLoggerCount(), 1u);
    bench.proxy->SKIVXfaceRemoveCallback(&debugger);
    // The debugger names itself when it withdraws, but the target knows only the logger, so the
    // proxy has to translate the pointer before passing the call on.
    EXPECT_EQ(bench.target.removed, first);
    EXPECT_EQ(bench.proxy->callbackLoggerCount(), 0u);
    bench.proxy->SKIVXfaceAddCallback(&debugger, enable);
    EXPECT_NE(bench.target.callback, nullptr);
    EXPECT_EQ(bench.proxy->callbackLoggerCount(), 1u);
    // A null callback is passed on as null and gets no logger; wrapping it would make the target
    // believe that somebody is listening.
    bench.proxy->SKIVXfaceAddCallback(nullptr, enable);
    EXPECT_EQ(bench.target.callback, nullptr);
    EXPECT_NE(bench.log().find("<callback_in_>NULL</callback_in_>"), std::string::npos);

    // cycleTick writes its element only; the removed logger still works until the proxy goes.
    bench.target.callback = nullptr;
    first->cycleTick();
    EXPECT_EQ(debugger.calls, std::vector<std::string>{"cycleTick"});
    std::string tick = bench.record("SKIVCallbackObj.cycleTick");
    EXPECT_NE(tick.find("<return_time>"), std::string::npos);
    // Elements inside a record are indented by eight blanks, so a count of one means that
    // return_time stands alone.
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
        // The debugger reacts to the mode change with a call of its own, which puts a call inside
        // a callback inside a call. The numbers follow the order of starting: registration 1,
        // SKIVExecContinue 2, modeChange 3, SKIVExecStop 4.
        debugger.onModeChange = [&] { bench.proxy->SKIVExecStop(); };
        bench.target.duringContinue = [&] {
            // Taken while SKIVExecContinue is still open. It is checked for parsing at the end, so
            // the file must be well formed even in the middle of a call.
            whileBlocked = bench.log();
            // The join makes the calling thread wait inside the target until the other thread's
            // callback, and the call nested in it, have been logged. A proxy that kept a lock
            // during the target's call would hang here.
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
        // The continued element closes its tag right after the number, and the call's return value
        // is looked for after this place, since it is known only once the target has returned.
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
    // Either flag removes its own records and nothing else. With GetDisassembly off the three
    // results are still logged, and with results off the call still is; in all three cases the
    // debugger gets its three results.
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
        // Three instructions from 0x100 leave the next address at 0x106, two bytes for each. The
        // value comes back through the logger whether or not the call is logged.
        EXPECT_EQ(next.addr, 0x106u);
        std::string log = bench.log();
        EXPECT_EQ(records(log, "SKIVDisassembler.GetDisassembly"), c.callRecords);
        EXPECT_EQ(records(log, "SKIVDisassemblerCB.ReceiveDisassembly"), c.resultRecords);
        char address[48];
        // Records name the disassembler by the address of the target's object, padded to sixteen
        // hex digits, and not by that of the logger the debugger holds. Each call and each result
        // carries it once.
        snprintf(address, sizeof address, "disassembler_address=\"0x%016llx\"",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&component)));
        EXPECT_EQ(count(log, address), c.callRecords + c.resultRecords);
        // Results arrive while GetDisassembly is still running, so they must lie between its two
        // comments. With either flag off there is no pair to compare.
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
    // The text for an invalid type ends in a newline, which appears in the log as \x0a, so the
    // element stays on one line.
    EXPECT_NE(bench.log().find("<return>Invalid disassembler type: 0x9\\x0a</return>"),
              std::string::npos);
}

// A logger per distinct disassembler the target hands out, found again for the same one; a
// result delivered before any call stored a debugger's callback is logged and goes nowhere.
TEST(SkivLogProxy, OneDisassemblerLoggerPerDisassemblerAndResultsWithoutACallback) {
    ProxyBench bench;
    TestDisassembler a, b;
    bench.target.disassembler = &a;
    SKIVDisassembler* forA = bench.proxy->SKIVGetDisassembler();
    bench.target.disassembler = &b;
    SKIVDisassembler* forB = bench.proxy->SKIVGetDisassembler();
    ASSERT_NE(forA, nullptr);
    ASSERT_NE(forB, nullptr);
    EXPECT_NE(forA, forB);
    EXPECT_NE(forA, static_cast<SKIVDisassembler*>(&a));
    // Going back to the first disassembler after the second must find the first logger again, so
    // the proxy has to look among all its loggers and not just at the latest.
    bench.target.disassembler = &a;
    EXPECT_EQ(bench.proxy->SKIVGetDisassembler(), forA);
    bench.target.disassembler = nullptr;
    EXPECT_EQ(bench.proxy->SKIVGetDisassembler(), nullptr);

    // The cast gives access to the side of the logger that takes results, which the target would
    // normally call during GetDisassembly. No such call has been made on this logger, so it has no
    // debugger's callback to pass the result to.
    auto* logger = dynamic_cast<SKIV2Logger::SKIVDisassemblerLogger*>(forB);
    ASSERT_NE(logger, nullptr);
    SKIVLocation_t at;
    at.addr = 0x200;
    logger->ReceiveDisassembly(at, "bf00", "nop");
    const std::string log = bench.log();
    EXPECT_EQ(records(log, "SKIVDisassemblerCB.ReceiveDisassembly"), 1u) << log;
    EXPECT_EQ(parseFailures({log}), "");
}

// The callback loggers tell a debug base of their registrations, so a proxy destroyed while its
// target lives on withdraws them and the target never calls a freed logger.
TEST(SkivLogProxy, DestroyedProxyWithdrawsItsCallbackLoggersFromTheTarget) {
    struct Holder : tq::SKIVCallbackRegistrations::Holder {
        std::vector<void*> dropped;
        void dropRegistration(void* callback) override { dropped.push_back(callback); }
    } holder;
    // Stands in for a target built on the debug base: it asks each callback whether it wants to
    // hear of its registration, and if so gives it the holder and the pointer under which it is
    // registered.
    struct Registering : ScriptedTarget {
        Holder* holder = nullptr;
        SKIVReturn_t SKIVXfaceAddCallback(SKIVCallbackObj* c, const char* e) override {
            if (auto* r = dynamic_cast<tq::SKIVCallbackRegistrations*>(c)) r->registered(holder, c);
            return ScriptedTarget::SKIVXfaceAddCallback(c, e);
        }
    } target;
    target.holder = &holder;
    TempDir dir;
    Recorder first, second;
    char enable[16] = {};
    // Outlives the proxy, since the loggers it points to are gone by the time of the comparison.
    // The pointers are compared as addresses and never followed.
    std::vector<void*> handed;
    {
        SKIVLogger proxy(&target, "SKIVlog-t", "", dir.path());
        proxy.SKIVXfaceAddCallback(&first, enable);
        handed.push_back(target.callback);
        proxy.SKIVXfaceAddCallback(&second, enable);
        handed.push_back(target.callback);
        ASSERT_NE(handed[0], handed[1]);
        // While the proxy lives nothing may be withdrawn; the drops belong to its destructor,
        // which runs at the end of this block with target and holder still in place.
        EXPECT_TRUE(holder.dropped.empty());
    }
    // Both lists are sorted because the order in which the loggers are withdrawn is not part of
    // what is tested.
    std::sort(handed.begin(), handed.end());
    std::sort(holder.dropped.begin(), holder.dropped.end());
    EXPECT_EQ(holder.dropped, handed);
}

// One proxy used by several threads at once: calls, a disassembler's results and callbacks.
// Every record gets its own number, the records begin in number order, and the log parses.
TEST(SkivLogProxy, ThreadsSharingAProxyKeepTheirRecordsApart) {
    ProxyBench bench;
    TestDisassembler component;
    bench.target.disassembler = &component;
    SKIVDisassembler* d = bench.proxy->SKIVGetDisassembler();
    ASSERT_NE(d, nullptr);
    Recorder debugger;
    char enable[16] = {};
    ASSERT_EQ(bench.proxy->SKIVXfaceAddCallback(&debugger, enable), SKIV_STATUS_OK);
    SKIVCallbackObj* callbacks = bench.target.callback;

    // The counter is atomic because two threads disassemble through one logger, and results of one
    // thread may be delivered to the callback object of the other.
    struct Results : SKIVDisassemblerCB {
        std::atomic<int> count{0};
        CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
        void ReceiveModeName(uint32_t, const char*) override {}
        void ReceiveSourceReference(SKIVLocation_t, const char*, uint32_t) override {}
        void ReceiveDisassembly(SKIVLocation_t, const char*, const char*) override { ++count; }
    } first, second;
    constexpr int kRounds = 200;
    auto disassemble = [&](Results& into) {
        for (int i = 0; i < kRounds; ++i) {
            SKIVLocation_t at, next;
            at.addr = 0x100;
            d->GetDisassembly(&into, at, &next, 0, 3);
            // Looks up the existing logger while the other threads use it, and adds one record per
            // round.
            bench.proxy->SKIVGetDisassembler();
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        uint8_t data[8];
        uint32_t done = 0;
        for (int i = 0; i < kRounds; ++i) bench.proxy->SKIVMemRead({}, 4, 1, data, &done, 0);
    });
    threads.emplace_back([&] { disassemble(first); });
    threads.emplace_back([&] { disassemble(second); });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) callbacks->cycleTick();
    });
    // The counts, the log and the locals the threads use by reference are touched again only after
    // all four have ended.
    for (auto& t : threads) t.join();

    // Results go to the callback stored last: all of them arrive, at one or the other.
    EXPECT_EQ(first.count + second.count, 2 * kRounds * 3);
    const std::string log = bench.log();
    std::regex start("<[A-Za-z_.]+ call_num=\"([0-9]+)\"\n");
    uint32_t expected = 1;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), start);
         it != std::sregex_iterator(); ++it, ++expected)
        ASSERT_EQ(std::stoul((*it)[1]), expected);
    // The two set-up calls, then per round a read, a tick, and per disassembling thread one
    // call with three results and one SKIVGetDisassembler.
    EXPECT_EQ(expected - 1, 2u + kRounds * (2 + 2 * 5));
    EXPECT_EQ(parseFailures({log}), "");
}

}  // namespace

namespace {

// A full disk: writes fail from some record on, the stream stays failed, and the calls go on
// with the target's answers.
TEST(SkivLogProxy, FailingWritesLeaveTheCallsAlone) {
    TempDir dir;
    // The size limit and the ignored signal apply to a whole process, so they are set in a child
    // and the other tests keep writing normally.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when a file outgrows the limit. Ignored, the
        // write fails with an error instead, which is the condition the test needs.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        ScriptedTarget target;
        target.pc = 0x1234;
        // Assertions failing in the child would not reach the parent's results, so the child
        // counts mismatches and reports them through its exit status.
        int bad = 0;
        {
            SKIVLogger proxy(&target, "full", "", dir.path());
            // 400 calls write far more than 4096 bytes, so the limit is hit early and most answers
            // are checked with the stream already failed.
            for (int i = 0; i < 200; ++i) {
                if (proxy.SKIVGetPC() != 0x1234) ++bad;
                if (proxy.SKIVExecStop() != SKIV_STATUS_CmdNotSupported) ++bad;
            }
            if (proxy.writer().isOpen()) ++bad;  // the stream must have failed
        }
        // Leaves at once, without running destructors or exit handlers. A normal return would go
        // on with the remaining tests in the child and would let its copy of dir clean up the
        // directory that the parent still reads.
        _exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file carries the child's process id, because the proxy was made there. Its size must be
    // above zero, which shows that writing did work before the limit was reached.
    std::string log = readFile(dir.path() + "/full-" + std::to_string(child) + ".xml");
    EXPECT_LE(log.size(), 4096u);
    EXPECT_GT(log.size(), 0u);
}

}  // namespace
