#include "runtime/ConsoleControl.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <systemc>
#include <thread>

#include "runtime/EngineAccess.h"

namespace vov {

const char* const kStoppingSimulation = "\nStopping simulation...\n\n";
const char* const kSimulationReceived = "\nSimulation received ";
const char* const kTerminatingSimulation = "\nTerminating simulation...\n\n";
const char* const kPressAnyKey = "Press any key to continue . . .";

std::atomic<bool> keepConsole{false};
std::atomic<bool> quietMode{false};

namespace {

std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_event{-1};
std::atomic<bool> g_installed{false};
// Held while the first event's work runs and while the exit handler ends the process, so the
// engine is never destroyed under a stop request in flight.
std::mutex g_handlerMutex;

// SIGHUP (the terminal went away) ends the run as Ctrl-C does, and so do the other signals that
// would end the program outright: timers' (SIGALRM, SIGVTALRM, SIGPROF, as `timeout -s` sends
// them), the CPU-time limit's SIGXCPU (sent again every second past it) and SIGPWR, SIGSTKFLT
// and SIGIO, so that none of them cuts a save short. SIGUSR1 and SIGUSR2 mean nothing to the
// program: taken here, they can neither kill a run nor a save half way.
constexpr int kStopSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,    SIGALRM, SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT, SIGIO};
// After a stop was asked for, these insist on nothing: a closing terminal hangs its jobs up more
// than once (the shell passes it on, then the kernel as the session ends), and the CPU-time
// limit repeats its signal.
bool repeatsByItself(int signal) { return signal == SIGHUP || signal == SIGXCPU; }

sigset_t consoleSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals) sigaddset(&set, signal);
    for (int signal : {SIGUSR1, SIGUSR2}) sigaddset(&set, signal);
    return set;
}

void writeOut(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Without an engine the handler stops the kernel itself, on the simulation thread.
class KernelStopRequest : public sc_core::sc_prim_channel {
  public:
    KernelStopRequest()
        : sc_core::sc_prim_channel(sc_core::sc_gen_unique_name("vov_console_stop")) {}
    void request() { async_request_update(); }

  private:
    void update() override { sc_core::sc_stop(); }
};

KernelStopRequest* g_kernelStop = nullptr;

// The save in progress. g_saveMutex guards the fields and is held by the simulation thread
// while the save makes or commits its directory, so that the second event cannot end the
// process half way; g_saveHeld (simulation thread only) tells whether it holds it.
std::mutex g_saveMutex;
std::string g_saveTarget;
std::function<void()> g_saveAbandon;
bool g_saveHeld = false;
std::atomic<bool> g_saveAbandoned{false};
std::atomic<bool> g_saveFailed{false};

// On the second event: waits for a commit in progress, and abandons a save still writing.
// True when a save was abandoned.
bool abandonSaveInProgress() {
    std::lock_guard<std::mutex> lock(g_saveMutex);
    if (!g_saveAbandon) return false;
    g_saveAbandoned = true;
    g_saveAbandon();
    g_saveAbandon = nullptr;
    writeOut(("\nCheckpoint not saved to \"" + g_saveTarget +
              "\": the save was interrupted; what was there before is kept.\n")
                 .c_str());
    return true;
}

void endProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(status);
}

void watch() {
    const sigset_t set = consoleSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || signal == SIGUSR1 || signal == SIGUSR2) continue;
        if (repeatsByItself(signal) && g_stopRequested.load()) continue;
        consoleCtrlHandler(signal == SIGQUIT ? kConsoleCtrlBreak : kConsoleCtrlC);
    }
}

}  // namespace

void blockConsoleSignals() {
    const sigset_t set = consoleSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A reader that went away (SIGPIPE) or a file-size limit (SIGXFSZ) fails the write instead
    // (EPIPE, EFBIG): the writer stops that output or fails that save, and the run goes on.
    // Programs the simulator starts get the default dispositions back.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void installConsoleControlHandler() {
    if (g_installed.exchange(true)) return;
    blockConsoleSignals();
    if (!vov_simulation_engine_present() && !sc_core::sc_is_running())
        g_kernelStop = new KernelStopRequest();
    std::thread(watch).detach();
}

bool consoleCtrlHandler(int event) {
    if (!g_stopRequested.exchange(true)) {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        if (!quietMode) writeOut(kStoppingSimulation);
        if (vov_simulation_engine_present())
            vov_simulation_engine_access().postStop();
        else if (g_kernelStop)
            g_kernelStop->request();
        g_event = event;
        return true;
    }
    // Second event: end now. The engine is not destroyed here: the simulation thread may be
    // inside it. A save cut short is a failed run.
    const int status = abandonSaveInProgress() ? 1 : event;
    if (event == kConsoleCtrlC || event == kConsoleCtrlBreak) {
        if (quietMode) endProcess(status);
        writeOut(kSimulationReceived);
        writeOut(event == kConsoleCtrlC ? "Ctrl-C" : "Ctrl-Break");
    }
    if (!quietMode) writeOut(kTerminatingSimulation);
    endProcess(status);
    return true;
}

void consoleSaveBegin() {
    g_saveMutex.lock();
    g_saveHeld = true;
}

void consoleSaveWriting(const std::string& target, std::function<void()> abandon) {
    g_saveTarget = target;
    g_saveAbandon = std::move(abandon);
    g_saveAbandoned = false;
    if (g_saveHeld) {
        g_saveHeld = false;
        g_saveMutex.unlock();
    }
}

void consoleSaveCommitting() {
    g_saveMutex.lock();
    g_saveHeld = true;
    // Past this point the new directory is no longer the save's to drop.
    g_saveAbandon = nullptr;
}

void consoleSaveEnd() {
    if (!g_saveHeld) g_saveMutex.lock();
    g_saveHeld = false;
    g_saveAbandon = nullptr;
    g_saveMutex.unlock();
}

bool consoleSaveAbandoned() { return g_saveAbandoned; }

void consoleNoteSaveFailed() { g_saveFailed = true; }

int rememberedConsoleEvent() { return g_event; }

void consoleExitStatusHandler() {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    const int event = g_event;
    if (event == -1) return;
    vov_destroy_simulation_engine();
    endProcess(event == kConsoleCtrlC && g_saveFailed ? 1 : event);
}

void keepConsoleAtExit() {
    // Only a terminal can be kept open for a key press.
    if (!keepConsole || !isatty(STDIN_FILENO)) return;
    writeOut(kPressAnyKey);
    termios saved{};
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    char key;
    (void)!read(STDIN_FILENO, &key, 1);
    if (haveTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace vov
