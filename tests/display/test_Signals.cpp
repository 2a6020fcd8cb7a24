// The window leaves the program's signal handling as it was: SDL installs no handlers of its
// own, and Ctrl-C still ends a run with a window open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sysc/kernel/sc_dynamic_processes.h>  // sc_spawn, whatever included <systemc> first
#include <unistd.h>

#include <chrono>
#include <systemc>
#include <thread>

#include "devices/window/SDLVisualisation.h"
#include "runtime/ConsoleControl.h"
#include "tests/display/SdlForTests.h"
#include "tests/display/XServer.h"

namespace {

void programsOwn(int) {}

using Handler = void (*)(int);
Handler handlerOf(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

}  // namespace

TEST(Signals, SdlStartsWithoutTakingSigintOrSigterm) {
    display_test::ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    // SIGINT as the program left it, SIGTERM at the default action.
    signal(SIGINT, &programsOwn);
    signal(SIGTERM, SIG_DFL);
    {
        SDLVisualisation window("signals");
        ASSERT_TRUE(window.isAvailable());
        window.configureWindow(64, 64, 32);
        EXPECT_EQ(handlerOf(SIGINT), &programsOwn);
        EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
    }
    EXPECT_EQ(handlerOf(SIGINT), &programsOwn);
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

TEST(Signals, CtrlCEndsARunWithTheWindowOpen) {
    vov::installConsoleControlHandler();  // before any thread of this process
    display_test::XServer x;
    if (!x.ok()) GTEST_SKIP() << "no virtual X server: " << x.why();
    SDLVisualisation window("ctrl-c");
    ASSERT_TRUE(window.isAvailable());
    window.configureWindow(64, 64, 32);

    testing::internal::CaptureStdout();
    std::thread press([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGINT);
    });
    // The display serviced as a run does, until the kernel is stopped.
    sc_core::sc_spawn([&window] {
        for (;;) {
            VisEvent e;
            while (window.pollEvent(&e)) {
            }
            sc_core::wait(sc_core::sc_time(1, sc_core::SC_MS));
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    sc_core::sc_start(3600, sc_core::SC_SEC);
    const auto took = std::chrono::steady_clock::now() - t0;
    press.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_LT(sc_core::sc_time_stamp(), sc_core::sc_time(3600, sc_core::SC_SEC));
    EXPECT_EQ(vov::rememberedConsoleEvent(), vov::kConsoleCtrlC);
    EXPECT_NE(out.find("Stopping simulation"), std::string::npos) << out;
}
