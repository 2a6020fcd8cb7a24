// ctest-labels: program
// The terminals of the built program on the board, as a user meets them: an image on cpu0 whose
// UART0 goes to telnetterminal0 only. Every byte value the image sends reaches a telnet client
// unchanged; a terminal program that cannot start (or fails at once) is said on standard error,
// once, with the way to connect, and the run goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/EnvironmentVariables.h"
#include "tests/support/RunProgram.h"
#include "tests/terminal/TerminalBench.h"

namespace {

using namespace terminal_bench;

std::string firmware() {
    if (!*QN_TERMINAL_FIRMWARE)
        ADD_FAILURE() << "arm-none-eabi toolchain not found: the terminal's firmware was not built "
                         "(install gcc-arm-none-eabi and libnewlib-arm-none-eabi)";
    return QN_TERMINAL_FIRMWARE;
}

// The board's defaults but for the panel's window; the image's last text ends the run.
std::vector<std::string> boardWith(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {qntest::simulatorPath(),
                                     "-C",
                                     "kdr_tqb2.tqb2_visualisation.disable-visualisation=true",
                                     "-C",
                                     "kdr_tqb2.UART0.shutdown_tag=#end#",
                                     "-a",
                                     "cpu0=" + firmware()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

const char* const kListening = "telnetterminal0: Listening for serial connection on port ([0-9]+)";

int announcedPort(LiveProgram& run) {
    std::string line;
    if (!run.waitForOut(kListening, 60s, &line)) return -1;
    std::smatch m;
    std::regex_search(line, m, std::regex(kListening));
    return std::stoi(m[1]);
}

std::string allBytesHex() {
    std::string hex;
    char two[3];
    for (unsigned i = 0; i <= 0xFF; ++i) {
        std::snprintf(two, sizeof two, "%02x", i);
        hex += two;
    }
    return hex;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The client's JSON field, as written.
std::string field(const std::string& json, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\": (\"[^\"]*\"|true|false)")))
        return "(none)";
    return m[1];
}

// Debian's telnet and a plain socket that answers none of the requests: each shows the image's
// bytes as they were sent, and the socket sees the one 0xFF doubled (the CR and everything else
// as it is).
TEST(ProgramTerminal, EveryByteValueReachesATelnetClientUnchanged) {
    const std::string bytes = allBytesHex();
    for (const char* mode : {"telnet", "socket"}) {
        SCOPED_TRACE(mode);
        LiveProgram run(
            boardWith({"-C", "kdr_tqb2.telnetterminal0.start_telnet=false", "--simlimit", "600"}));
        ASSERT_TRUE(run.started());
        const int port = announcedPort(run);
        ASSERT_GT(port, 0) << run.out << run.err;
        Process client({"python3", script("byte_client.py"), mode, std::to_string(port)});
        int status = -1;
        ASSERT_TRUE(client.waitExit(60s, &status)) << client.output();
        const std::string json = client.output();
        EXPECT_EQ(status, 0) << json;
        EXPECT_EQ(field(json, "data"), "\"" + bytes + "\"") << json;
        if (std::string(mode) == "socket") {
            EXPECT_EQ(field(json, "wire"), "\"" + bytes + "ff\"") << json;
        }
        // The key typed after the last byte ended the run.
        EXPECT_EQ(field(json, "closed"), "true") << json;
        EXPECT_EQ(run.wait(60s), 0) << run.err;
    }
}

// A stand-in for xterm on a host without a display: it says so (where nobody sees it) and ends
// at once with status 1.
std::string fakeXtermDir(const TempDir& dir) {
    const std::string path = dir.file("xterm");
    std::ofstream(path)
        << "#!/bin/sh\necho \"xterm: Xt error: Can't open display: \" >&2\nexit 1\n";
    ::chmod(path.c_str(), 0700);
    return dir.path();
}

struct LaunchCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* said;  // what the line says went wrong; null: no line
};

// A terminal program that is not there, and the default xterm that ends at once without a
// display: one line on standard error names the terminal, its port and the telnet command
// (which works), and the parameter that puts UART0 on standard output; the run goes on. A
// client that starts and connects is not reported.
TEST(ProgramTerminal, ATerminalProgramThatCannotStartIsSaidOnceWithTheWayToConnect) {
    TempDir dir;
    std::string path;
    QNEnvironmentVariables::try_get_env("PATH", path);
    const LaunchCase cases[] = {
        {"a program that is not there",
         {"-C", "kdr_tqb2.telnetterminal0.terminal_command=no-such-terminal-program %port"},
         {},
         "could not start its terminal program \"no-such-terminal-program\" \\(No such file or "
         "directory\\)"},
        {"xterm without a display",
         {},
         {{"PATH", fakeXtermDir(dir) + ":" + path}, {"DISPLAY", ""}},
         "its terminal program \"xterm\" ended with exit status 1 before a client connected "
         "\\(no DISPLAY is set\\)"},
        {"a client that connects",
         {"-C", "kdr_tqb2.telnetterminal0.terminal_command=python3 \"" + script("byte_client.py") +
                    "\" socket %port"},
         {},
         nullptr},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--simlimit", "600"});
        LiveProgram run(boardWith(args), c.env);
        ASSERT_TRUE(run.started());
        const int port = announcedPort(run);
        ASSERT_GT(port, 0) << run.out << run.err;
        const std::string p = std::to_string(port);
        if (c.said) {
            const std::string line = "telnetterminal0: warning: " + std::string(c.said) +
                                     "; the UART's output waits on port " + p +
                                     ": connect with telnet 127.0.0.1 " + p +
                                     ", or send it to standard output with the UART's out_file=- "
                                     "\\(UART0: -C kdr_tqb2.UART0.out_file=-\\)\n";
            ASSERT_TRUE(run.waitForErr(line, 60s)) << run.err;
            // As the line says: telnet on that port gets the image's output, and its key ends
            // the run.
            Process client({"python3", script("byte_client.py"), "telnet", p});
            int status = -1;
            ASSERT_TRUE(client.waitExit(60s, &status)) << client.output();
            EXPECT_EQ(status, 0) << client.output();
            EXPECT_EQ(run.wait(60s), 0) << run.err;
            EXPECT_EQ(occurrences(run.err, "terminal program"), 1u) << run.err;
        } else {
            // The started client takes the bytes and types the key that ends the run.
            EXPECT_EQ(run.wait(60s), 0) << run.err;
            EXPECT_EQ(run.err.find("terminal program"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
