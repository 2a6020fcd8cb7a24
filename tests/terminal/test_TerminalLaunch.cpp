// Starting a terminal program: once, at the UART's first data call, only with start_telnet
// set and no client; the configured command split into arguments and started without a shell,
// or the default command. The programs here are recording stand-ins (never a real window).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/terminal/TerminalLaunch.h"
#include "host/EnvironmentVariables.h"
#include "tests/support/Eventually.h"
#include "tests/terminal/TerminalBench.h"

namespace {

using namespace terminal_bench;

// Points TERMINAL_TEST_RECORD at a file of its own for the recording programs.
struct Recording {
    Recording() {
        EXPECT_TRUE(QNEnvironmentVariables::set_env_nonempty("TERMINAL_TEST_RECORD", path()));
    }
    ~Recording() { QNEnvironmentVariables::unset_env("TERMINAL_TEST_RECORD"); }
    std::string path() const { return dir.file("record"); }
    // What went wrong in a recording program, if anything.
    std::string errors() const { return TempDir::read(path() + ".error"); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(path());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    TempDir dir;
};

tq::Params launching(const std::string& command) {
    return quietParams({{"mode", "raw"}, {"start_telnet", "1"}, {"terminal_command", command}});
}

TEST(TerminalLaunch, CommandIsSplitWithoutAShell) {
    using terminal::splitCommand;
    EXPECT_EQ(splitCommand("  a  b\tc "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(splitCommand("x \"two words\" y\"z w\"v \"\""),
              (std::vector<std::string>{"x", "two words", "yz wv", ""}));
    EXPECT_EQ(splitCommand("echo $HOME;ls|wc `id` *"),
              (std::vector<std::string>{"echo", "$HOME;ls|wc", "`id`", "*"}));
    std::vector<std::string> args{"a", "-p%port:%port", "%port"};
    EXPECT_TRUE(terminal::replaceFirst(args, "%port", "5001"));
    EXPECT_EQ(args, (std::vector<std::string>{"a", "-p5001:%port", "%port"}));
    EXPECT_FALSE(terminal::replaceFirst(args, "%title", "t"));
}

// The first "%port" and "%title" are replaced; the started script connects and is served; a
// second data call starts nothing more.
TEST(TerminalLaunch, ConfiguredCommandStartsOnceAndIsServed) {
    Recording rec;
    UartTerminalRig rig(launching("python3 " + script("record_launch.py") + " %port %title %port"));
    qntest::eventually([&] { return rig.terminal->getSocketIO().getPort() != 0; });
    const std::string port = std::to_string(rig.terminal->getSocketIO().getPort());
    EXPECT_EQ(rig.receive(2, 20s), "hi") << rec.errors() << rig.terminal->launchWasAttempted();
    EXPECT_TRUE(rig.terminal->launchWasAttempted());
    rig.transmit("ok");
    rig.runFor(200ms);
    ASSERT_TRUE(
        qntest::eventually([&] { return !rig.terminal->getSocketIO().isConnected(); }, 20s));
    rig.transmit("more");
    rig.runFor(300ms);
    EXPECT_EQ(rec.lines(),
              (std::vector<std::string>{"[\"" + port + "\", \"telnetterminal0\", \"%port\"]"}));
    // Away from the console's Ctrl-C.
    EXPECT_EQ(TempDir::read(rec.path() + ".group"), "own");
}

// An instance name holding shell syntax arrives as one argument and is never run.
TEST(TerminalLaunch, ShellSyntaxArrivesAsWritten) {
    Recording rec;
    const std::string marker = rec.dir.file("X");
    const std::string name = "term;$(touch " + marker + ")";
    UartTerminalRig rig(
        launching("python3 " + script("record_launch.py") + " %title \"$HOME; *\" %port"),
        "top:" + name);
    EXPECT_EQ(rig.receive(2, 20s), "hi");
    rig.transmit("ok");
    ASSERT_TRUE(qntest::eventually([&] { return rec.lines().size() == 1; }));
    const std::string port = std::to_string(rig.terminal->getSocketIO().getPort());
    EXPECT_EQ(rec.lines()[0], "[\"" + name + "\", \"$HOME; *\", \"" + port + "\"]");
    EXPECT_FALSE(TempDir::exists(marker));
}

// Without "%port" the configured command is ignored for the default one (a stand-in xterm
// found first in PATH here).
TEST(TerminalLaunch, CommandWithoutPortRunsTheDefault) {
    Recording rec;
    const std::string fake = rec.dir.file("xterm");
    {
        std::ofstream out(fake);
        out << "#!/usr/bin/env python3\nimport runpy\nrunpy.run_path(\""
            << script("record_launch.py") << "\", run_name=\"__main__\")\n";
    }
    ASSERT_EQ(::chmod(fake.c_str(), 0700), 0);
    std::string path;
    QNEnvironmentVariables::try_get_env("PATH", path);
    ASSERT_TRUE(QNEnvironmentVariables::set_env_nonempty("PATH", rec.dir.path() + ":" + path));
    UartTerminalRig rig(launching("python3 -c pass " + script("record_launch.py")));
    const std::string received = rig.receive(2, 20s);
    rig.transmit("ok");
    QNEnvironmentVariables::set_env_nonempty("PATH", path);
    EXPECT_EQ(received, "hi");
    ASSERT_TRUE(qntest::eventually([&] { return rec.lines().size() == 1; }));
    const std::string port = std::to_string(rig.terminal->getSocketIO().getPort());
    EXPECT_EQ(rec.lines()[0],
              "[\"-T\", \"telnetterminal0\", \"-e\", \"telnet\", \"127.0.0.1\", \"" + port + "\"]");
}

// Data calls before the listener has a port (every candidate busy here) start nothing; the
// first call after it has one starts the program with that port.
TEST(TerminalLaunch, StartWaitsForTheListenersPort) {
    Recording rec;
    const uint16_t first = static_cast<uint16_t>(20000 + (getpid() % 10) * 1000);
    HeldPorts held(first, 1000);
    tq::Params p = launching("python3 " + script("record_launch.py") + " %port");
    p["start_port"] = std::to_string(first);
    TerminalUnderTest t(p);
    std::this_thread::sleep_for(300ms);
    t.uartSide.dataTransmit('a');
    t.uartSide.dataReceive();
    EXPECT_FALSE(t.terminal->launchWasAttempted());
    held.release();
    const std::string port = std::to_string(t.waitForPort(20s));
    t.uartSide.dataReceive();
    EXPECT_TRUE(t.terminal->launchWasAttempted());
    ASSERT_TRUE(qntest::eventually([&] { return rec.lines().size() == 1; }, 20s));
    EXPECT_EQ(rec.lines()[0], "[\"" + port + "\"]");
    // The program connects and sends "hi"; the characters written before wait for it.
    ASSERT_TRUE(
        qntest::eventually([&] { return t.terminal->getSocketIO().receiveRing.used() == 2; }, 20s));
    t.uartSide.dataTransmit('o');
    t.uartSide.dataTransmit('k');
}

// The program that ended is collected while the terminal goes on: no zombie stays behind under
// its process id (an unreaped child of ours would). A later terminal starts its own just the
// same, and that one is collected too.
TEST(TerminalLaunch, EndedProgramIsReapedAndALaterTerminalLaunchesAgain) {
    Recording rec;
    const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        TerminalUnderTest t(launching("python3 " + script("record_launch.py") + " %port"));
        t.waitForPort(20s);
        // The first data call starts the program; "ok" waits in the ring for it and ends it.
        t.uartSide.dataTransmit('o');
        t.uartSide.dataTransmit('k');
        ASSERT_TRUE(qntest::eventually([&] { return rec.lines().size() == round; }, 20s))
            << rec.errors();
        const pid_t pid = static_cast<pid_t>(std::atoi(TempDir::read(rec.path() + ".pid").c_str()));
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(qntest::eventually(
            [&] { return t.terminal->getSocketIO().receiveRing.used() == 2; }, 20s));
        EXPECT_TRUE(qntest::eventually([&] { return gone(pid); }, 20s))
            << TempDir::read("/proc/" + std::to_string(pid) + "/stat");
    }
}

// The process id a program wrote to the file, once it is there.
pid_t pidIn(const std::string& file) {
    qntest::eventually([&] { return !TempDir::read(file).empty(); }, 20s);
    return static_cast<pid_t>(std::atoi(TempDir::read(file).c_str()));
}

bool reaped(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// A program that cannot be started, or that fails before any client has connected, is said
// once, with the port and the way to connect: the terminal goes on listening there.
TEST(TerminalLaunch, AProgramOfNoUseIsSaidWithTheWayToConnect) {
    const struct {
        const char* command;
        const char* said;
    } cases[] = {
        {"no-such-program-for-a-terminal %port",
         "could not start its terminal program \"no-such-program-for-a-terminal\" (No such file "
         "or directory)"},
        {"sh -c \"exit 3\" %port",
         "its terminal program \"sh\" ended with exit status 3 before a client connected"},
        {"sh -c \"kill -KILL $$\" %port",
         "its terminal program \"sh\" ended by signal 9 before a client connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TerminalUnderTest t(launching(c.command));
        const std::string port = std::to_string(t.waitForPort());
        EXPECT_EQ(t.terminal->launchFailure(), "");
        t.uartSide.dataTransmit('x');
        ASSERT_TRUE(qntest::eventually([&] { return !t.terminal->launchFailure().empty(); }, 20s));
        EXPECT_EQ(t.terminal->launchFailure(),
                  "telnetterminal0: warning: " + std::string(c.said) +
                      "; the UART's output waits on port " + port +
                      ": connect with telnet 127.0.0.1 " + port +
                      ", or send it to standard output with the UART's out_file=- (UART0: -C "
                      "kdr_tqb2.UART0.out_file=-)");
        Client client;
        ASSERT_TRUE(client.connect(static_cast<uint16_t>(std::stoi(port))));
        EXPECT_EQ(client.receive(1), "x");
    }
}

// A program that ends well (a launcher handing over to a window of its own), one that fails
// after a client has connected, and one whose terminal has gone before it fails: not reported.
TEST(TerminalLaunch, AProgramThatEndsWellOrWasConnectedToIsNotReported) {
    Recording rec;
    const std::string pidFile = rec.dir.file("pid");
    {
        TerminalUnderTest t(launching("sh -c \"echo $$ > " + pidFile + "\" %port"));
        t.waitForPort();
        t.uartSide.dataTransmit('x');
        ASSERT_TRUE(qntest::eventually([&] { return reaped(pidIn(pidFile)); }, 20s));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(t.terminal->launchFailure(), "");
    }
    std::remove(pidFile.c_str());
    {
        UartTerminalRig rig(launching("sh -c \"echo $$ > " + pidFile + "; python3 " +
                                      script("record_launch.py") + " $0; exit 4\" %port"));
        EXPECT_EQ(rig.receive(2, 20s), "hi") << rec.errors();
        rig.transmit("ok");
        ASSERT_TRUE(qntest::eventually([&] { return reaped(pidIn(pidFile)); }, 20s));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(rig.terminal->launchFailure(), "");
    }
    std::remove(pidFile.c_str());
    {
        auto t = std::make_unique<TerminalUnderTest>(
            launching("sh -c \"echo $$ > " + pidFile + "; sleep 0.3; exit 1\" %port"));
        t->waitForPort();
        t->uartSide.dataTransmit('x');
        const pid_t pid = pidIn(pidFile);
        t.reset();
        EXPECT_TRUE(qntest::eventually([&] { return reaped(pid); }, 20s));
        std::this_thread::sleep_for(300ms);
    }
}

// start_telnet false, or a client already there at the first data call: nothing is started.
TEST(TerminalLaunch, NothingStartsWithoutStartTelnetOrWithAClient) {
    Recording rec;
    const std::string command = "python3 " + script("record_launch.py") + " %port";
    {
        tq::Params p = launching(command);
        p["start_telnet"] = "0";
        TerminalUnderTest t(p);
        t.waitForPort();
        t.uartSide.dataTransmit('x');
        t.uartSide.dataReceive();
        EXPECT_TRUE(t.terminal->launchWasAttempted());
        EXPECT_FALSE(t.terminal->ctsFlowControlOn());
    }
    {
        TerminalUnderTest t(launching(command));
        Client c;
        ASSERT_TRUE(c.connect(t.waitForPort()));
        ASSERT_TRUE(qntest::eventually([&] { return t.terminal->getSocketIO().isConnected(); }));
        t.uartSide.dataTransmit('y');
        EXPECT_TRUE(t.terminal->launchWasAttempted());
        EXPECT_EQ(c.receive(1), "y");
    }
    // Give a wrongly started program time to record itself.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(TempDir::exists(rec.path()));
}

}  // namespace
