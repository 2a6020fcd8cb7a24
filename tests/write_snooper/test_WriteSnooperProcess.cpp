// The snooper's switches, messages and handler chain, each in a fresh probe process.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace {

// The value is quoted as it was set, not as it was parsed: "03" stays "03" in the message.
const std::string kDeprecated(const std::string& value) {
    return "WARNING: Environment variable 'TARVEX_WRITE_SNOOPER' set to '" + value +
           "'\nThe functionality this enables is deprecated.\n";
}
const std::string kUnsupported(const std::string& value) {
    return "WARNING: Environment variable 'TARVEX_WRITE_SNOOPER' set to '" + value +
           "'\nThis value is unsupported.  Values 0..3 are supported.\n";
}

// Compared byte for byte, the blank lines at both ends included.
const char* const kDebuggerWarning =
    "\n"
    "WARNING: The WriteSnooper signal handler is enabled. It is recommended\n"
    "         that signal handling in the attached debugger is reconfigured.\n"
    "         In Visual Studio ensure that the Win32 exception 0xC0000005\n"
    "         AccessViolation is not set to break when an exception is thrown\n"
    "         in the Debug -> Exceptions dialog.\n"
    "\n"
    "         NOTE: The WriteSnooper can be disabled by setting the environment\n"
    "         variable TARVEX_WRITE_SNOOPER=0. This warning can be hidden\n"
    "         by setting the environment variable TARVEX_WRITE_SNOOPER_NO_WARN=1\n"
    "\n";

// Runs the probe with the snooper's variables cleared, then `settings` set (empty included).
qntest::ProgramResult probe(const std::string& mode, std::vector<std::string> settings) {
    // The settings travel as arguments and the probe sets them itself. The empty values below must
    // mean "unset", because an unset switch gives no message while one set to the empty string is
    // refused with a warning.
    std::vector<std::string> args{mode};
    args.insert(args.end(), settings.begin(), settings.end());
    return qntest::runProgram(QN_WRITE_SNOOPER_PROBE, args,
                              {{"TARVEX_WRITE_SNOOPER", ""},
                               {"TARVEX_WRITE_SNOOPER_NO_WARN", ""},
                               {"TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES", ""}});
}

// The warnings are hidden so that a test can expect an empty error stream.
const std::vector<std::string> kOn{"TARVEX_WRITE_SNOOPER=1", "TARVEX_WRITE_SNOOPER_NO_WARN=1"};

}  // namespace

TEST(WriteSnooperProcess, SwitchValuesAndTheirWarnings) {
    // With the snooper off, a query is untracked and so reports a change at once, and no signal
    // handler goes in. The table size is reported all the same.
    const std::string off = "enabled=0 mode=0 slots=1048576 changed=1 handler=0\n";
    struct Case {
        std::vector<std::string> settings;
        std::string out;
        std::string err;
    };
    // Numbers follow the C prefixes: 0x3 and 03 are both 3, while 010 is 8 and out of range.
    // Trailing characters, as in 2x, refuse the whole value. Of the NO_WARN values tried, only the
    // exact text 1 hides the deprecation warning; 01, true and the empty string do not.
    const Case cases[] = {
        {{}, off, ""},
        {{"TARVEX_WRITE_SNOOPER=0"}, off, kDeprecated("0")},
        {{"TARVEX_WRITE_SNOOPER=0", "TARVEX_WRITE_SNOOPER_NO_WARN=1"}, off, ""},
        {{"TARVEX_WRITE_SNOOPER=1", "TARVEX_WRITE_SNOOPER_NO_WARN=01"},
         "enabled=1 mode=1 slots=1048576 changed=0 handler=1\n",
         kDeprecated("1")},
        {{"TARVEX_WRITE_SNOOPER=2", "TARVEX_WRITE_SNOOPER_NO_WARN=true"},
         "enabled=1 mode=2 slots=1048576 changed=0 handler=1\n",
         kDeprecated("2")},
        {{"TARVEX_WRITE_SNOOPER=0x3", "TARVEX_WRITE_SNOOPER_NO_WARN=1"},
         "enabled=1 mode=3 slots=1048576 changed=0 handler=1\n",
         ""},
        {{"TARVEX_WRITE_SNOOPER=03", "TARVEX_WRITE_SNOOPER_NO_WARN="},
         "enabled=1 mode=3 slots=1048576 changed=0 handler=1\n",
         kDeprecated("03")},
        // Refused values warn even when warnings are off, and leave the snooper off.
        {{"TARVEX_WRITE_SNOOPER=4", "TARVEX_WRITE_SNOOPER_NO_WARN=1"}, off, kUnsupported("4")},
        {{"TARVEX_WRITE_SNOOPER=2x"}, off, kUnsupported("2x")},
        {{"TARVEX_WRITE_SNOOPER="}, off, kUnsupported("")},
        {{"TARVEX_WRITE_SNOOPER=010"}, off, kUnsupported("010")},
        {{"TARVEX_WRITE_SNOOPER=-1"}, off, kUnsupported("-1")},
        {{"TARVEX_WRITE_SNOOPER=99999999999999999999999"},
         off,
         kUnsupported("99999999999999999999999")},
    };
    for (const Case& k : cases) {
        const auto result = probe("state", k.settings);
        const std::string label = k.settings.empty() ? "unset" : k.settings[0];
        EXPECT_EQ(result.exitStatus, 0) << label << result.err;
        EXPECT_EQ(result.out, k.out) << label;
        // The whole error stream is compared, so an additional message fails the case just as a
        // missing one does.
        EXPECT_EQ(result.err, k.err) << label;
    }
}

TEST(WriteSnooperProcess, TableSizeSwitch) {
    struct Case {
        const char* value;
        const char* slots;
    };
    // The switch is the base-2 logarithm of the table's size in bytes, and a slot takes 16 bytes:
    // 4 gives one slot, 0x14 (20) gives 2^16 and 27 gives 2^23. The values 3 and 28, trailing
    // characters and an empty string fall back to 2^20 slots, which is 24.
    for (const Case& k :
         {Case{"3", "1048576"}, Case{"28", "1048576"}, Case{"12k", "1048576"}, Case{"", "1048576"},
          Case{"4", "1"}, Case{"0x14", "65536"}, Case{"27", "8388608"}}) {
        std::vector<std::string> settings = kOn;
        settings.push_back(std::string("TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES=") + k.value);
        const auto result = probe("state", settings);
        EXPECT_EQ(result.out,
                  std::string("enabled=1 mode=1 slots=") + k.slots + " changed=0 handler=1\n")
            << k.value;
        // A refused size falls back without a message, whereas a refused mode warns even with
        // NO_WARN=1.
        EXPECT_EQ(result.err, "") << k.value;
    }
}

TEST(WriteSnooperProcess, OneSlotEveryNewPageEvictsThePrevious) {
    std::vector<std::string> settings = kOn;
    settings.push_back("TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES=4");
    // The second b=0 comes after a write to the evicted page: that page is writable again, so the
    // write neither faults nor touches the slot b now holds.
    const auto result = probe("evict", settings);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // a, b take the slot (1, 2); the write to b (3); a again (4).
    EXPECT_EQ(result.out, "a=1 b=0 b=0 b=1 a=0 seq_id:0x0000000000000004\n");
}

TEST(WriteSnooperProcess, UnwatchedWritesRetry25TimesThenGoToTheNextHandler) {
    // The stray page is read-only and in no slot, so each retry of the store faults again. Faults
    // 1 to 25 are retried and the 26th goes to the probe's own handler, which makes the page
    // writable: 26 faults, one passed on. The watched page of the last line needs a single fault
    // and no other handler.
    const auto result = probe("retries", kOn);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The pass-on clears the page's record: the second round counts from the start again.
    EXPECT_EQ(result.out,
              "faults=26 passed=1 value=7\n"
              "faults=26 passed=1 value=7\n"
              "faults=1 passed=0 value=9 changed=1\n");
}

TEST(WriteSnooperProcess, FaultsThatAreNotWatchedWritesGoOnAtOnce) {
    // The probe's lower handler jumps out of the faulting access, so each access faults once. A
    // count above 1 would mean that the snooper had retried a fault it should have handed on.
    const auto result = probe("passon", kOn);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "low: faults=1 passed=1\nread: faults=1 passed=1\n");
}

TEST(WriteSnooperProcess, AFaultNobodyTakesEndsTheProcess) {
    const auto result = probe("unhandled", kOn);
    // The probe prints "survived" after its store, so empty output shows that the store never
    // completed. Death by a signal is expected as 128 plus the signal number, which is 139 for
    // SIGSEGV.
    EXPECT_EQ(result.out, "");
    // Plain build: the default action. Sanitizer build: its own handler sits below ours.
    EXPECT_TRUE(result.exitStatus == 128 + SIGSEGV ||
                (result.exitStatus != 0 && result.exitStatus != 128 + SIGKILL &&
                 result.err.find("SEGV") != std::string::npos))
        << result.exitStatus << "\n"
        << result.err;
}

TEST(WriteSnooperProcess, ShutdownLeavesEarlierQueriesSafe) {
    const auto result = probe("shutdown", kOn);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The probe writes to the page after the shutdown with no snooper handler left, so getting as
    // far as this line shows that the page was made writable first. handler=0 means that the
    // handler from before the first query is back, and after=1 that a new query gets the untracked
    // cell.
    EXPECT_EQ(result.out, "changed=1 enabled=0 handler=0 after=1\n");
}

TEST(WriteSnooperProcess, DebuggerWarningUnderATracer) {
    struct Case {
        std::vector<std::string> settings;
        std::string err;
    };
    // The deprecation warning comes first, then the debugger warning. NO_WARN=1 hides both. Mode 0
    // still has the first but not the second, as it installs no handler.
    for (const Case& k : {Case{{"TARVEX_WRITE_SNOOPER=1"}, kDeprecated("1") + kDebuggerWarning},
                          Case{{"TARVEX_WRITE_SNOOPER=1", "TARVEX_WRITE_SNOOPER_NO_WARN=1"}, ""},
                          Case{{"TARVEX_WRITE_SNOOPER=0"}, kDeprecated("0")}}) {
        const auto result = probe("traced", k.settings);
        // The traced child exits with 77 when the system refuses tracing, and the probe passes
        // that on. That says nothing about the snooper, so the test is skipped.
        if (result.exitStatus == 77) GTEST_SKIP() << "tracing is not allowed here";
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, k.err) << k.settings.back();
    }
}
