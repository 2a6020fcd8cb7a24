#include "runtime/StartupSequence.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <systemc>
#include <tlm>

#include "framework/tq/plugin/StartupObjects.h"
#include "host/ExitMemory.h"
#include "host/Version.h"
#include "runtime/CommandLine.h"
#include "runtime/ConsoleControl.h"
#include "runtime/EngineAccess.h"
#include "runtime/SimulationController.h"
#include "runtime/SimulationLimits.h"
#include "runtime/VovConfig.h"

namespace vov {

const char* const kPreScanHelp =
    "-Q, --quantum N            Number of ticks to simulate per quantum (default to 10000)\n"
    "-M, --min-sync-latency N   Number of ticks to simulate before synchronizing. Events "
    "occurring\n"
    "                           at a higher frequency than this are missed\n"
    "                           (default to 100)\n"
    "    --log FILE             Log all SystemC reports into given FILE\n"
    "    --version              Print version info\n";
const char* const kUncaughtStdException =
    "ERROR: uncaught exception occured. Exception message follows:";
const char* const kUncaughtOtherException =
    "ERROR: uncaught exception occured. Terminating program!";

StartupValues& startupValues() {
    static StartupValues values;
    return values;
}

namespace {

enum class PreScanned { None, Quantum, MinSync, Log };

// Which option `arg` is, and where its value starts inside it (null: the next argument).
PreScanned classify(const char* arg, const char*& inlineValue) {
    struct Form {
        const char* name;
        PreScanned which;
    };
    static const Form forms[] = {{"-Q", PreScanned::Quantum},
                                 {"--quantum", PreScanned::Quantum},
                                 {"-M", PreScanned::MinSync},
                                 {"--min-sync-latency", PreScanned::MinSync},
                                 {"--log", PreScanned::Log}};
    inlineValue = nullptr;
    for (const Form& f : forms) {
        const size_t n = std::strlen(f.name);
        if (std::strcmp(arg, f.name) == 0) return f.which;
        if (std::strncmp(arg, f.name, n) == 0 && arg[n] == '=') {
            inlineValue = arg + n + 1;
            return f.which;
        }
    }
    return PreScanned::None;
}

// A count of ticks: the whole text a non-negative decimal number ("abc" would be a quantum of
// 0, which runs the simulation at a crawl).
bool tickCount(const char* text, double& out) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    out = static_cast<double>(v);
    return true;
}

}  // namespace

void preScanArguments(int& argc, char** argv) {
    StartupValues& values = startupValues();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        const char* value = nullptr;
        const PreScanned which = classify(arg, value);
        if (which != PreScanned::None) {
            if (!value) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "%s: option '%s' requires an argument\n", argv[0], arg);
                    std::exit(1);
                }
                value = argv[++i];
            }
            if (which == PreScanned::Quantum || which == PreScanned::MinSync) {
                double& ticks =
                    which == PreScanned::Quantum ? values.quantumTicks : values.minSyncLatencyTicks;
                if (!tickCount(value, ticks)) {
                    const char* equals = std::strchr(arg, '=');
                    const int nameLength =
                        static_cast<int>(equals ? equals - arg : std::strlen(arg));
                    std::fprintf(stderr,
                                 "%s: option '%.*s': invalid value '%s' (a whole number of "
                                 "ticks)\n",
                                 argv[0], nameLength, arg, value);
                    std::exit(1);
                }
            } else {
                sc_core::sc_report_handler::set_log_file_name(value);
                sc_core::sc_report_handler::suppress(sc_core::SC_DISPLAY);
            }
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) {
            unsetenv("QN_VOV_DISABLE_BANNER");
            values.versionOnly = true;
            continue;
        }
        argv[kept++] = arg;
    }
    for (int i = kept; i < argc; ++i) argv[i] = nullptr;
    argc = kept;
}

void applyDefaultReportActions() {
    if (std::getenv("QN_VOV_DISABLE_NON_DEFAULT_SYSC_ACTIONS")) return;
    for (sc_core::sc_severity severity : {sc_core::SC_FATAL, sc_core::SC_ERROR}) {
        const sc_core::sc_actions old = sc_core::sc_report_handler::set_actions(severity);
        sc_core::sc_report_handler::set_actions(severity,
                                                old & ~(sc_core::SC_THROW | sc_core::SC_ABORT));
    }
}

int programMain(int argc, char** argv) {
    (void)componentMetadataTables();  // the start-up tables exist before anything asks for them
    blockConsoleSignals();            // before any other thread starts
    setenv("QN_VOV_DISABLE_BANNER", "1", 1);
    sc_core::sc_report_handler::force(sc_core::SC_DISPLAY);
    if (!std::getenv("TARVEX_DISABLE_TA")) setenv("TARVEX_DISABLE_TA", "1", 1);
    preScanArguments(argc, argv);
    vov_initialize(kPlatformName, vov_simcontroller_instance());
    const bool engine = vov_simulation_engine_present();
    if (engine) vov_set_single_evs();
    applyDefaultReportActions();

    std::unique_ptr<sc_core::sc_module> wrapper;
    const SimulationEngineFactory* factory = vov_get_simulation_engine_factory();
    if (engine && factory && factory->createPlatformWrapper) {
        // Making the wrapper registers the platform's description, which can fail (a
        // core-model library that cannot be loaded): nothing is built, the reason is shown.
        try {
            wrapper.reset(factory->createPlatformWrapper(kPlatformName));
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::flush;
            return 1;
        }
    } else if (!std::getenv("QN_VOV_DISABLE_BANNER"))
        std::cout << "\n" << productBanner() << "\n" << std::flush;  // what registering would print

    vov_parse_command_line(argc, argv, kPreScanHelp, true);

    const StartupValues& values = startupValues();
    tlm::tlm_global_quantum::instance().set(
        sc_core::sc_time(values.quantumTicks / 1e8, sc_core::SC_SEC));
    if (engine) vov_set_min_sync_latency(values.minSyncLatencyTicks / 1e8);

    int caught = 0;
    if (!values.versionOnly) {
        try {
            sc_core::sc_start();
        } catch (const std::exception& e) {
            std::cerr << kUncaughtStdException << "\n" << e.what() << "\n" << std::flush;
            ++caught;
        } catch (...) {
            std::cerr << kUncaughtOtherException << "\n" << std::flush;
            ++caught;
        }
    }
    // Nothing after the platform's teardown needs the memory it frees (host/ExitMemory.h).
    qnhost::endMemoryReuse();
    wrapper.reset();
    const int errors = caught + sc_core::sc_report_handler::get_count(sc_core::SC_ERROR) +
                       sc_core::sc_report_handler::get_count(sc_core::SC_FATAL);
    return errors ? 1 : 0;
}

}  // namespace vov
