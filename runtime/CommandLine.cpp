#include "runtime/CommandLine.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <utility>

#include "host/EnvironmentVariables.h"
#include "host/FilePaths.h"
#include "runtime/ConsoleControl.h"
#include "runtime/ElfSymbols.h"
#include "runtime/EngineAccess.h"
#include "runtime/ParameterListing.h"
#include "runtime/ReportHandler.h"
#include "runtime/SimulationLimits.h"
#include "runtime/VovConfig.h"

namespace vov {

// The byte 0x01 separates a help text from the argument name shown in the option column.
#define QN_ARG "\x01"

const OptionRecord primaryOptions[kPrimaryOptionCount + 1] = {
    {"application", 1, nullptr, 97,
     "application to load, format: -a [INST=]FILE (use -a INST=FILE for a specific instance, use "
     "-a INST*=FILE "
     "for SMP cores)" QN_ARG "FILE"},
    {"data", 1, nullptr, 4,
     "raw data to load at specified address, format: --data [INST=]FILE@[MEMSPACE:]ADDRESS (may be "
     "specified "
     "multiple times)" QN_ARG "FILE@ADDRESS"},
    {"dump", 1, nullptr, 5,
     "dump section of memory into FILE, format: --dump [INST=]FILE@[MEMSPACE:]ADDRESS,SIZE (may be "
     "specified "
     "multiple times)" QN_ARG "FILE@ADDRESS,SIZE"},
    {"break", 1, nullptr, 98,
     "set breakpoint, format: -b [INST=]ADDRESS (may be specified multiple times)" QN_ARG
     "ADDRESS"},
    {"start", 1, nullptr, 7,
     "set initial PC to application start address, format: --start [INST=]ADDRESS" QN_ARG
     "ADDRESS"},
    {"parameter", 1, nullptr, 67, "set parameter, format: -C INST.PARAM=VALUE" QN_ARG "SPEC"},
    {"list-instances", 0, nullptr, 2, "print list of target instances to standard output"},
    {"list-params", 0, nullptr, 108, "print list of model parameters to standard output"},
    {"list-memory", 0, nullptr, 3, "print model memory information to standard output"},
    {"list-regs", 0, nullptr, 8, "print model register information to standard output"},
    {"check-regs", 0, nullptr, 10,
     "same as --list-regs but do more consistency checks on the SKIV register API"},
    {"config-file", 1, nullptr, 102,
     "load model parameters from configuration file FILE" QN_ARG "FILE"},
    {"output", 1, nullptr, 111,
     "redirect parameters, memory and instance lists to output file FILE" QN_ARG "FILE"},
    {"stat", 0, nullptr, 6, "print some run statistics on simulation exit"},
    {"trace-plugin", 1, nullptr, 11,
     "load trace plugin FILE" QN_ARG "FILE (DEPRECATED: use --plugin)"},
    {"plugin", 1, nullptr, 9, "load plugin FILE" QN_ARG "FILE"},
    {"help", 0, nullptr, 104, "print this help message and exit"},
    {"verbose", 0, nullptr, 86, "be more verbose about what is going on"},
    {"version", 0, nullptr, 118, "print version and exit"},
    {"quiet", 0, nullptr, 113, "run quiet, suppress informational output"},
    {"timelimit", 1, nullptr, 84,
     "number of wall clock seconds for the simulator to run, excluding startup and "
     "shutdown.\nIgnored when debug "
     "server started (default: unlimited)" QN_ARG "N"},
    {"cyclelimit", 1, nullptr, 1,
     "number of cycles to run, ignored when debug server started (default: unlimited)" QN_ARG "N"},
    {"keep-console", 0, nullptr, 75, "keep console window open after completion (Windows only)"},
    {"skiv-log", 0, nullptr, 76, "log all SKIV calls into an XML logfile"},
    {nullptr, 0, nullptr, 0, nullptr},
};

const OptionRecord secondaryOptions[kSecondaryOptionCount + 1] = {
    {"allow-debug-plugin", 0, nullptr, 68, "allow a plugin to debug the simulation"},
    {"cpulimit", 1, nullptr, 0,
     "number of host active CPU seconds for the simulation to run, excluding simulation startup "
     "and "
     "shutdown.\nIgnored when debug server started (default: unlimited)" QN_ARG "N"},
    {"orvi-server", 0, nullptr, 73,
     "Start Orvi server allowing debuggers to connect to targets in the simulation"},
    {"orvi-log", 0, nullptr, 105,
     "Orvi log level (may be specified multiple times), example: -ii for level 2"},
    {"orvi-allow-remote", 0, nullptr, 65,
     "Allow remote connections from other machine to Orvi server (default: disabled)"},
    {"orvi-print-port-number", 0, nullptr, 110, "print port number Orvi server is listening to"},
    {"prefix", 0, nullptr, 80, "prefix semihosting output with target instance name"},
    {"print-port-number", 0, nullptr, 112,
     "print port number debug server is listening to. Use in combination with --skiv-server or "
     "--orvi-server"},
    {"skiv-trace", 0, nullptr, 116, "enable diagnostic output of SKIV calls and callbacks"},
    {"skiv-server", 0, nullptr, 83,
     "start SKIV server allowing debuggers to connect to targets in the simulation"},
    {"save", 1, nullptr, 115, "Save checkpoint to DIR on simulation exit" QN_ARG "DIR"},
    {"restore", 1, nullptr, 114, "Restore checkpoint from DIR on simulation startup" QN_ARG "DIR"},
    {"run", 0, nullptr, 82,
     "run the simulation immediately at start of simulation when a debug server is started. Use in "
     "combination "
     "with --skiv-server or --orvi-server"},
    {"disable-analytics", 0, nullptr, 12,
     "disable product analytics gathering for current run.\nFor persistent disabling, set "
     "ZYL_DISABLE_ANALYTICS env "
     "variable."},
    {"enable-analytics", 0, nullptr, 13, "enable product analytics gathering for current run"},
    {nullptr, 0, nullptr, 0, nullptr},
};

const OptionRecord extraOptions[kExtraOptionCount + 1] = {
    {"hhelp", 0, nullptr, 129, "@Print this help message and exit"},
    {"shutdown-on-release", 0, nullptr, 130,
     "@Shutdown simulation when all debuggers are disconnected"},
    {"simlimit", 1, nullptr, 131,
     "Number of seconds to simulate, ignored when debug server started (default: unlimited)" QN_ARG
     "N"},
    {"cpi-file", 1, nullptr, 132, "Use FILE to set Cycle Per Instruction class" QN_ARG "FILE"},
    {nullptr, 0, nullptr, 0, nullptr},
};

#undef QN_ARG

const char* const kCtrlCHelp = "\nTo stop running simulation press Ctrl+C";

namespace {

enum Code {
    kCpuLimit = 0,
    kCycleLimit = 1,
    kListInstances = 2,
    kListMemory = 3,
    kData = 4,
    kDump = 5,
    kStat = 6,
    kStart = 7,
    kListRegs = 8,
    kPlugin = 9,
    kCheckRegs = 10,
    kTracePlugin = 11,
    kDisableAnalytics = 12,
    kEnableAnalytics = 13,
    kOrviAllowRemote = 'A',
    kParameter = 'C',
    kAllowDebugPlugin = 'D',
    kOrviServer = 'I',
    kKeepConsole = 'K',
    kSkivLog = 'L',
    kPrefix = 'P',
    kRun = 'R',
    kSkivServer = 'S',
    kTimeLimit = 'T',
    kApplication = 'a',
    kBreak = 'b',
    kConfigFile = 'f',
    kHelp = 'h',
    kOrviLog = 'i',
    kListParams = 'l',
    kOutput = 'o',
    kPrintPortNumber = 'p',
    kQuiet = 'q',
    kRestore = 'r',
    kSave = 's',
    kHHelp = 129,
    kShutdownOnRelease = 130,
    kSimLimit = 131,
    kCpiFile = 132,
};

std::vector<OptionRecord>& activeList() {
    static std::vector<OptionRecord> list;
    return list;
}

std::pair<std::string, std::string>& analyticsNames() {
    static std::pair<std::string, std::string> names;
    return names;
}

struct ParsedCommandLine {
    std::vector<std::pair<std::string, std::string>> applications;  // instance, file
    std::vector<std::string> applicationsAll;
    struct Data {
        std::string instance, file, address;
    };
    std::vector<Data> data;
    std::vector<Data> dataAll;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::vector<std::string> plugins;
    std::vector<std::string> configFiles;
    // Breakpoints given by a symbol's name, set once every -a image is known.
    struct SymbolBreakpoint {
        std::string instance, symbol;
        bool threadGiven;
        uint64_t thread;
    };
    std::vector<SymbolBreakpoint> symbolBreakpoints;
    bool listParams = false, listInstances = false, listMemory = false, listRegs = false,
         checkRegs = false;
    bool stat = false, skivLog = false, printPortNumber = false, skivServer = false,
         allowDebugPlugin = false;
    bool run = false, shutdownOnRelease = false, orviServer = false, analyticsOff = true;
    bool applicationOptionGiven = false;
    int orviLogLevel = 0;
    std::string output, saveDir, restoreDir;
    double cpuLimit = -1, timeLimit = -1, simLimit = 0;
    uint64_t cycleLimit = 0;
};

class Parser {
  public:
    Parser(int argc, char** argv, const char* extraHelp, bool installCtrlHandler);
    void run();

  private:
    [[noreturn]] void fail(const std::string& message) {
        std::fprintf(stderr, "%s%s\n", prog_.c_str(), message.c_str());
        std::exit(1);
    }
    void warn(const std::string& message) {
        std::fprintf(stderr, "%s%s\n", prog_.c_str(), message.c_str());
    }
    [[noreturn]] void help(bool hidden) {
        printOptionHelp(usage_.c_str(), activeList().data(),
                        hasTrailer_ ? trailer_.c_str() : nullptr, hidden, nullptr);
        std::exit(0);
    }
    void buildActiveOptions();
    void act(int code, const std::string& argument);
    double seconds(const std::string& argument, const char* option);
    uint64_t address(const std::string& text, const char* option);
    void setSymbolBreakpoint(const ParsedCommandLine::SymbolBreakpoint& b);
    void handOver();

    std::vector<char*> args_;
    int argc_;
    std::string prog_, usage_, trailer_;
    bool hasTrailer_ = false;
    bool engine_;
    ParsedCommandLine p_;
};

bool readable(const std::string& file) {
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Why a parameter file cannot be read, as the end of ": --config-file: file NAME": empty when
// it can. A directory opens for reading but holds no lines.
std::string unreadableFile(const std::string& file) {
    struct stat status;
    if (::stat(file.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return " is a directory";
    } else if (errno == ENOENT || errno == ENOTDIR) {
        return " does not exist";
    }
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f) {
        std::fclose(f);
        return {};
    }
    if (errno == EACCES) return " cannot be read: no permission";
    if (errno == ENOENT) return " does not exist";
    return std::string(" cannot be read: ") + std::strerror(errno);
}

// "INST=rest": (instance, rest, whether a prefix was given).
struct Prefixed {
    std::string instance, rest;
    bool given;
};
Prefixed splitInstance(const std::string& argument) {
    const size_t eq = argument.find('=');
    if (eq == std::string::npos) return {std::string(), argument, false};
    return {argument.substr(0, eq), argument.substr(eq + 1), true};
}

bool allInstances(const std::string& instance) { return instance == "*" || instance == "*.*"; }

// Whether two instance names of the command line name the same instance: the same text, or
// one the other's path below a parent ("cpu0" and "TOP.cpu0").
bool sameInstance(const std::string& a, const std::string& b) {
    auto below = [](const std::string& full, const std::string& tail) {
        return full.size() > tail.size() && full[full.size() - tail.size() - 1] == '.' &&
               full.compare(full.size() - tail.size(), tail.size(), tail) == 0;
    };
    return a == b || below(a, b) || below(b, a);
}

// A text that can only be a name: it begins as a C identifier does (numbers begin with a digit).
bool symbolName(const std::string& text) {
    return !text.empty() && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_' ||
                             text[0] == '.' || text[0] == '$');
}

// The whole text as an unsigned number in C notation.
bool cNumber(const std::string& text, uint64_t& out) {
    errno = 0;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 0);
    return *end == '\0' && errno != ERANGE;
}

Parser::Parser(int argc, char** argv, const char* extraHelp, bool installCtrlHandler)
    : args_(argv, argv + argc), argc_(argc), engine_(vov_simulation_engine_present()) {
    args_.push_back(nullptr);
    if (engine_) {
        const std::string name = vov_simulation_engine_access().name();
        const auto& names = analyticsNames();
        p_.analyticsOff = !((!names.first.empty() && name == names.first) ||
                            (!names.second.empty() && name == names.second));
    }
    const char* argv0 = argc > 0 && argv[0] ? argv[0] : "";
    const char* slash = std::strrchr(argv0, '/');
    prog_ = slash ? slash + 1 : argv0;
    usage_ = "Usage: " + prog_ + " [OPTION]... [APPLICATION]...\n";
    if (extraHelp) trailer_ = std::string(extraHelp) + "\n";
    hasTrailer_ = extraHelp || installCtrlHandler;
    if (installCtrlHandler) {
        trailer_ += kCtrlCHelp;
        installConsoleControlHandler();
    }
    std::atexit(keepConsoleAtExit);
    std::atexit(consoleExitStatusHandler);
    buildActiveOptions();
}

void Parser::buildActiveOptions() {
    activeList().clear();
    const bool subsystem = engine_ && vov_simulation_engine_access().hasSubsystems();
    auto add = [](std::initializer_list<const char*> names) {
        for (const char* n : names) addOptionByName(n, true);
    };
    add({"skiv-log", "skiv-server"});
    if (subsystem) add({"orvi-server", "orvi-log", "orvi-allow-remote"});
    add({"cpulimit",
         "cyclelimit",
         "help",
         "keep-console",
         "list-instances",
         "list-params",
         "list-regs",
         "check-regs",
         "list-memory",
         "output",
         "parameter",
         "prefix",
         "print-port-number",
         "run",
         "stat",
         "timelimit",
         "break",
         "start",
         "dump",
         "quiet",
         "config-file",
         "plugin",
         "trace-plugin",
         "application"});
    if (subsystem) add({"save", "restore"});
    add({"disable-analytics", "enable-analytics"});
    activeList().insert(activeList().end(), extraOptions, extraOptions + 3);
    if (subsystem) {
        add({"data", "allow-debug-plugin"});
        activeList().push_back(extraOptions[3]);
    }
    activeList().push_back(OptionRecord{nullptr, 0, nullptr, 0, nullptr});
}

double Parser::seconds(const std::string& argument, const char* option) {
    char* end = nullptr;
    const double v = std::strtod(argument.c_str(), &end);
    // A negative count would read as "no limit" (-1) or as a limit already reached.
    if (*end != '\0' || v < 0) fail(std::string(": ") + option + ": invalid value.");
    return v;
}

// The symbol is looked up in the images -a gives the instance (or every instance); the first
// image that has it gives the address.
void Parser::setSymbolBreakpoint(const ParsedCommandLine::SymbolBreakpoint& b) {
    std::vector<std::string> images;
    for (const auto& [instance, file] : p_.applications)
        if (b.instance.empty() || sameInstance(instance, b.instance)) images.push_back(file);
    images.insert(images.end(), p_.applicationsAll.begin(), p_.applicationsAll.end());
    const std::string shown = b.instance.empty() ? b.symbol : b.instance + "=" + b.symbol;
    if (images.empty())
        fail(": --break: '" + b.symbol + "' is not an address, and no image is given with -a " +
             (b.instance.empty() ? std::string() : "for " + b.instance + " ") +
             "to look the symbol up in");
    std::string reasons;
    for (const std::string& file : images) {
        const ElfSymbolLookup found = findElfSymbolInFile(file, b.symbol);
        if (found.found) {
            vov_add_breakpoint(b.instance, found.address, b.threadGiven,
                               static_cast<int>(b.thread));
            return;
        }
        reasons += (reasons.empty() ? "" : "; ") + found.error;
    }
    fail(": --break: " + shown + ": " + reasons);
}

uint64_t Parser::address(const std::string& text, const char* option) {
    uint64_t v = 0;
    if (!cNumber(text, v)) fail(std::string(": ") + option + ": invalid address value " + text);
    return v;
}

void Parser::act(int code, const std::string& arg) {
    switch (code) {
        case kCpuLimit:
            p_.cpuLimit = seconds(arg, "--cpulimit");
            break;
        case kCycleLimit: {
            errno = 0;
            char* end = nullptr;
            p_.cycleLimit = std::strtoull(arg.c_str(), &end, 10);
            // strtoull takes "-5" as 2^64 - 5.
            const bool negative = arg.find('-') != std::string::npos && p_.cycleLimit != 0;
            if (*end != '\0' || errno == ERANGE || negative) fail(": --cyclelimit: invalid value.");
            break;
        }
        case kTimeLimit:
            p_.timeLimit = seconds(arg, "--timelimit");
            break;
        case kSimLimit:
            p_.simLimit = seconds(arg, "--simlimit");
            break;
        case kListInstances:
            p_.listInstances = true;
            break;
        case kListMemory:
            p_.listMemory = true;
            break;
        case kListParams:
            p_.listParams = true;
            break;
        case kStat:
            p_.stat = true;
            break;
        case kSkivLog:
            p_.skivLog = true;
            break;
        case kPrintPortNumber:
            p_.printPortNumber = true;
            break;
        case kSkivServer:
            p_.skivServer = true;
            break;
        case kAllowDebugPlugin:
            p_.allowDebugPlugin = true;
            break;
        case kRun:
            p_.run = true;
            break;
        case kShutdownOnRelease:
            p_.shutdownOnRelease = true;
            break;
        case kListRegs:
            p_.listRegs = true;
            break;
        case kCheckRegs:
            p_.listRegs = p_.checkRegs = true;
            break;
        case kOrviServer:
            p_.orviServer = true;
            break;
        case kOrviAllowRemote:
            p_.orviServer = true;
            QNEnvironmentVariables::set_env_nonempty("ORVI_ALLOW_REMOTE_CONNECTION", "1");
            break;
        case kOrviLog:
            ++p_.orviLogLevel;
            break;
        case kKeepConsole:
            keepConsole = true;
            break;
        case kQuiet:
            quietMode = true;
            break;
        case kDisableAnalytics:
            p_.analyticsOff = true;
            break;
        case kEnableAnalytics:
            p_.analyticsOff = false;
            break;
        case kOutput:
            p_.output = arg;
            break;
        case kApplication: {
            p_.applicationOptionGiven = true;
            const Prefixed a = splitInstance(arg);
            if (a.given && !allInstances(a.instance))
                p_.applications.emplace_back(a.instance, a.rest);
            else
                p_.applicationsAll.push_back(a.rest);
            break;
        }
        case kData: {
            const Prefixed a = splitInstance(arg);
            const std::string instance = a.given ? a.instance : "*";
            const size_t at = a.rest.find('@');
            const std::string file = a.rest.substr(0, at);
            const std::string addressText =
                at == std::string::npos ? std::string() : a.rest.substr(at + 1);
            const size_t colon = addressText.find(':');
            if (addressText.empty() ||
                (colon != std::string::npos && colon + 1 == addressText.size()))
                fail(": --data: no address value is given.");
            if (!allInstances(instance))
                p_.data.push_back({instance, file, addressText});
            else
                p_.dataAll.push_back({std::string(), file, addressText});
            break;
        }
        case kDump: {
            const Prefixed a = splitInstance(arg);
            const size_t at = a.rest.find('@');
            if (at == std::string::npos || at + 1 == a.rest.size())
                fail(": --dump: no address and size is given");
            const std::string file = a.rest.substr(0, at);
            std::string rest = a.rest.substr(at + 1);
            std::string space;
            const size_t colon = rest.find(':');
            if (colon != std::string::npos) {
                space = rest.substr(0, colon);
                rest = rest.substr(colon + 1);
            }
            if (rest.empty()) fail(": --dump: no address value is given");
            const size_t comma = rest.find(',');
            if (comma == std::string::npos) fail(": --dump: no size value is given");
            const std::string addressText = rest.substr(0, comma),
                              sizeText = rest.substr(comma + 1);
            uint64_t addr = 0, size = 0;
            if (!cNumber(addressText, addr)) fail(": --dump: invalid address value " + addressText);
            if (!cNumber(sizeText, size)) fail(": --dump: invalid size value " + sizeText);
            vov_add_dump(a.instance, file, space, addr, size);
            break;
        }
        case kBreak: {
            const Prefixed a = splitInstance(arg);
            std::string rest = a.rest;
            bool threadGiven = false;
            uint64_t thread = 0;
            const size_t colon = rest.find(':');
            if (colon != std::string::npos) {
                const std::string threadText = rest.substr(0, colon);
                if (!cNumber(threadText, thread))
                    fail(": --break: invalid thread ID " + threadText);
                threadGiven = true;
                rest = rest.substr(colon + 1);
            }
            if (symbolName(rest)) {
                p_.symbolBreakpoints.push_back({a.instance, rest, threadGiven, thread});
                break;
            }
            const uint64_t addr = address(rest, "--break");
            vov_add_breakpoint(a.instance, addr, threadGiven, static_cast<int>(thread));
            break;
        }
        case kStart: {
            const Prefixed a = splitInstance(arg);
            const uint64_t addr = address(a.rest, "--start");
            vov_set_start_address(a.instance, addr);
            break;
        }
        case kParameter: {
            const size_t eq = arg.find('=');
            if (eq == std::string::npos)
                fail(std::string(": --parameter: error in parameter ") +
                     "specification, format is: INST.PARAM=VALUE.");
            p_.parameters.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
            break;
        }
        case kConfigFile:
            if (const std::string why = unreadableFile(arg); !why.empty())
                fail(": --config-file: file " + arg + why);
            p_.configFiles.push_back(arg);
            break;
        case kPlugin:
            p_.plugins.push_back(arg);
            break;
        case kTracePlugin: {
            static bool warned = false;
            if (!warned) {
                warned = true;
                warn(": --trace-plugin is deprecated. Use --plugin instead.");
            }
            p_.plugins.push_back(arg);
            break;
        }
        case kPrefix:
            warn(": --prefix has been removed. Use semihosting-prefix parameter instead.");
            break;
        case kSave:
        case kRestore:
            if (!isDirectory(arg))
                fail(std::string(": ") + (code == kSave ? "--save" : "--restore") +
                     ": The input argument provided is not a directory: '" + arg + "'");
            (code == kSave ? p_.saveDir : p_.restoreDir) = arg;
            break;
        case kCpiFile:
            vov_set_cpi_file(arg);
            break;
        case kHelp:
            help(false);
        case kHHelp:
            help(true);
        default:
            break;
    }
}

void Parser::run() {
    int code;
    while ((code = getOptLong(argc_, args_.data(), nullptr, activeList().data(), nullptr)) != -1) {
        if (code == kOptionError) {
            keepConsole = true;
            std::fprintf(stderr, "Try '%s --help' for more information.\n", prog_.c_str());
            std::exit(1);
        }
        act(code, optionArgument ? optionArgument : "");
    }
    for (int i = optionIndex; i < argc_; ++i) {
        const std::string operand = args_[i];
        if (p_.applicationOptionGiven)
            warn(": command line parameter '" + operand + "' is appended to parameters " +
                 "specified by option --application");
        p_.applicationsAll.push_back(operand);
    }
    handOver();
}

void Parser::handOver() {
    for (const std::string& spec : p_.plugins) {
        const std::string file = pluginFilePart(spec);
        if (file.find("<<internal><") == std::string::npos && !readable(file))
            fail(": '" + spec + "': plug-in not found with path: " + file);
        vov_load_plugin(spec);
    }
    // A file that cannot be read or applied has said why; the run does not start, as for a
    // refused -C setting.
    for (const std::string& file : p_.configFiles)
        if (!vov_load_parameter_file(file)) std::exit(1);
    for (const auto& [name, value] : p_.parameters) {
        // The engine's reason is a warning of its own; here it ends the program: an error.
        HeldWarnings reason(VOV_ID_PARAMETER_ERROR);
        const bool set = vov_set_parameter(name, value);
        reason.release(!set);
        if (!set) {
            std::fprintf(stderr, "--parameter: parameter %s not set\n", name.c_str());
            std::exit(1);
        }
    }
    if (p_.listParams) {
        if (p_.output.empty()) {
            printParameterList(std::cout);
            std::exit(0);
        }
        // The listing was asked for, not a simulation: an unopenable file is reported, and
        // the run ends as after a listing.
        std::ofstream out(p_.output);
        if (out) {
            printParameterList(out);
            out.close();
        } else {
            warn(": --output: cannot open file for writing '" + p_.output + "'");
        }
        std::exit(0);
    }
    if (!p_.restoreDir.empty()) vov_set_restore_dir(p_.restoreDir);
    if (!p_.saveDir.empty()) vov_set_save_dir(p_.saveDir);
    if (p_.listInstances) vov_list_instances(p_.output);
    if (p_.checkRegs)
        vov_check_regs(p_.output);
    else if (p_.listRegs)
        vov_list_regs(p_.output);
    if (p_.listMemory) vov_list_memory(p_.output);
    for (const auto& [instance, file] : p_.applications) {
        if (!readable(file)) fail(": '" + file + "': application file not found");
        vov_load_application(instance, file);
    }
    for (const std::string& file : p_.applicationsAll) {
        if (!readable(file)) fail(": '" + file + "': application file not found");
        vov_load_application_all(file);
    }
    for (const auto& b : p_.symbolBreakpoints) setSymbolBreakpoint(b);
    for (const auto& d : p_.data) {
        if (!readable(d.file)) fail(": '" + d.file + "': data file not found");
        vov_load_data(d.instance, d.file, d.address);
    }
    for (const auto& d : p_.dataAll) {
        if (!readable(d.file)) fail(": '" + d.file + "': data file not found");
        vov_load_data_all(d.file, d.address);
    }
    if (p_.skivServer && p_.allowDebugPlugin) {
        warn(
            ": command line option --allow-debug-plugin ignored because --skiv-server option "
            "specified");
        p_.allowDebugPlugin = false;
    }
    // Without an engine only the settings that ask for something reach it (and end the
    // process there); the defaults have nothing to go to.
    const bool e = engine_;
    if (e || p_.skivServer || p_.run || p_.allowDebugPlugin)
        vov_enable_debug(p_.skivServer, p_.run, p_.allowDebugPlugin);
    if (e || p_.skivLog) vov_enable_skiv_log(p_.skivLog);
    if (e || p_.printPortNumber) vov_print_port_number(p_.printPortNumber);
    if (e || p_.orviServer) vov_enable_orvi_server(p_.orviServer);
    if (e || p_.orviLogLevel) vov_enable_orvi_log(p_.orviLogLevel);
    if (p_.printPortNumber && !p_.skivServer && !p_.orviServer)
        warn(
            ": command line option --print-port-number ignored because no --skiv-server or "
            "--orvi-server option "
            "specified");
    if (e || p_.shutdownOnRelease)
        vov_simulation_engine_access().setShutdownOnRelease(p_.shutdownOnRelease);
    if (p_.timeLimit > 0 && p_.timeLimit < p_.cpuLimit) {
        warn(": command line option --cpulimit is ignored because it is greater than --timelimit");
        p_.cpuLimit = -1;
    }
    if (e || p_.cpuLimit != -1) vov_cpulimit(p_.cpuLimit);
    if (e || p_.timeLimit != -1) vov_timelimit(p_.timeLimit);
    const char* server = p_.skivServer ? "--skiv-server" : "--orvi-server";
    if (p_.skivServer || p_.orviServer) {
        if (p_.cycleLimit != 0)
            warn(std::string(": command line option --cyclelimit ignored because ") + server +
                 " option specified");
        if (p_.simLimit != 0) {
            warn(std::string(": command line option --simlimit ignored because ") + server +
                 " option specified");
            p_.simLimit = 0;
        }
    } else if (p_.cycleLimit != 0) {
        vov_cyclelimit(p_.cycleLimit);
    }
    if (p_.allowDebugPlugin && p_.simLimit != 0)
        warn(
            ": command line option --simlimit ignored because --allow-debug-plugin option "
            "specified");
    else if (p_.simLimit > 0)
        vov_set_simlimit(p_.simLimit);
    if (!p_.analyticsOff) vov_simulation_engine_access().doAnalytics();
    if (e || p_.stat) vov_print_statistics(p_.stat);
}

}  // namespace

bool addOptionByName(const char* name, bool searchSecondTable) {
    for (const OptionRecord* r = primaryOptions; r->name; ++r)
        if (std::strcmp(r->name, name) == 0) {
            activeList().push_back(*r);
            return true;
        }
    if (searchSecondTable)
        for (const OptionRecord* r = secondaryOptions; r->name; ++r)
            if (std::strcmp(r->name, name) == 0) {
                activeList().push_back(*r);
                return true;
            }
    return true;
}

const std::vector<OptionRecord>& activeOptions() { return activeList(); }

void setAnalyticsDefaultNames(const std::string& first, const std::string& second) {
    analyticsNames() = {first, second};
}

std::string pluginFilePart(const std::string& specification) {
    const size_t bar = specification.rfind('|');
    const size_t eq = specification.rfind('=');
    size_t cut = std::string::npos;
    if (bar != std::string::npos) cut = bar;
    if (eq != std::string::npos && (cut == std::string::npos || eq > cut)) cut = eq;
    return cut == std::string::npos ? specification : specification.substr(cut + 1);
}

}  // namespace vov

void vov_parse_command_line(int argc, char** argv, const char* extraHelp, bool installCtrlHandler) {
    vov::Parser parser(argc, argv, extraHelp, installCtrlHandler);
    parser.run();
}
