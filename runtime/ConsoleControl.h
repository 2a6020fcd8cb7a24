// Ctrl-C and Ctrl-Break. SIGINT (and SIGTERM, SIGHUP and the other signals that would end the
// program outright, such as SIGALRM and SIGXCPU) count as Ctrl-C, SIGQUIT as Ctrl-Break; SIGUSR1
// and SIGUSR2 are taken and ignored, SIGPIPE and SIGXFSZ ignored (the write fails instead). A
// watcher thread receives them with sigwait and runs the handler there, never in signal context.
// The first event ends the simulation in order (the stop is posted to the simulation thread); the
// second ends the process at once. At exit, the event that stopped the run becomes the exit status.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace vov {

constexpr int kConsoleCtrlC = 0;
constexpr int kConsoleCtrlBreak = 1;

extern const char* const kStoppingSimulation;     // "\nStopping simulation...\n\n"
extern const char* const kSimulationReceived;     // "\nSimulation received "
extern const char* const kTerminatingSimulation;  // "\nTerminating simulation...\n\n"
extern const char* const kPressAnyKey;            // "Press any key to continue . . ."

// Set by the command-line parser.
extern std::atomic<bool> keepConsole;
extern std::atomic<bool> quietMode;

// Blocks those signals in the calling thread (threads started later inherit the mask) and
// ignores SIGPIPE and SIGXFSZ; call before any other thread exists.
void blockConsoleSignals();
// Blocks the signals and starts the watcher thread (once per process).
void installConsoleControlHandler();

// The handler's work for one event (0 Ctrl-C, 1 Ctrl-Break): true on the first event; on the
// second it ends the process with the event number and does not return.
bool consoleCtrlHandler(int event);
// The remembered event, -1 when none.
int rememberedConsoleEvent();

// A checkpoint save in progress, told by the simulation thread. Between consoleSaveBegin and
// consoleSaveWriting (while the save makes its new directory) and between
// consoleSaveCommitting and consoleSaveEnd (while it puts the directory in place) the second
// event waits. While the save writes, the second event runs `abandon` on the watcher thread (it
// removes what the save wrote; the earlier checkpoint is untouched), says that `target` was not
// saved, and ends the process with status 1.
void consoleSaveBegin();
void consoleSaveWriting(const std::string& target, std::function<void()> abandon);
void consoleSaveCommitting();
void consoleSaveEnd();
// Whether the second event has abandoned the save: it opens no file any more.
bool consoleSaveAbandoned();
// A save that failed: a run ended by Ctrl-C (event 0) exits with status 1 instead of 0.
void consoleNoteSaveFailed();

// The exit handlers, registered with atexit by the parser (keep-console first).
void consoleExitStatusHandler();
void keepConsoleAtExit();

}  // namespace vov
