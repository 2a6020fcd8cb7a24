// The program's start-up sequence: environment and report actions, the pre-scan of the four
// options the parser never sees, the export layer, the platform wrapper, the command line,
// the quanta, the SystemC run and the exit status.
#pragma once

namespace vov {

constexpr const char* kPlatformName = "KDR_TQB2_QXEv8M_QKT";
// The help of the pre-scanned options, printed after the parser's own list.
extern const char* const kPreScanHelp;
extern const char* const kUncaughtStdException;
extern const char* const kUncaughtOtherException;

// Values set by the pre-scan (ticks of 10 ns).
struct StartupValues {
    double quantumTicks = 10000;
    double minSyncLatencyTicks = 100;
    bool versionOnly = false;
};
StartupValues& startupValues();

// Takes -Q/--quantum, -M/--min-sync-latency, --log and --version out of the vector (argc and
// argv edited in place, freed entries set to null).
void preScanArguments(int& argc, char** argv);
// Unless QN_VOV_DISABLE_NON_DEFAULT_SYSC_ACTIONS is present: errors and fatal reports neither
// throw nor abort.
void applyDefaultReportActions();

// The whole sequence; the result is the exit status.
int programMain(int argc, char** argv);

}  // namespace vov
