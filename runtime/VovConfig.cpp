#include "runtime/VovConfig.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

#include "host/EnvironmentVariables.h"
#include "host/InterfaceRegistry.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SimulationControl.h"

namespace vov {

const char* const kReportedVariables[kReportedVariableCount] = {
    "TARVEX_DISABLE_TA",
    "TARVEX_AUTO_SYNC",
    "TARVEX_DISABLE_NON_DMI_AUTO_SYNC",
    "TARVEX_DISABLE_GENERIC_TIMERS_AUTO_SYNC",
    "TARVEX_DISABLE_BARRIER_AUTO_SYNC",
    "QN_VOV_ENABLE_TIMER_LOCAL_TIME",
    "TQ_ENABLE_SKIV_LOG",
    "QN_ALLOW_DEBUG_PLUGIN",
    "QN_PLUGINS",
    "QN_PLUGINS_VERBOSE",
    "QN_TRACE_PLUGINS_VERBOSE",
    "QN_VOV_DEPRECATION_WARNINGS",
    "QN_VOV_VERBOSITY_LEVEL",
    "QN_VOV_ENABLE_ASYNC_REPORT",
    "QN_VOV_ASYNC_REPORT_MAX_SIZE",
    "VOV_EVS_VERBOSE",
    "QN_VOV_DISABLE_IDLE",
    "QN_VOV_STOP_PERIOD",
    "QN_VOV_DISABLE_SKIV_PROXYING",
    "QN_VOV_DISABLE_NON_DEFAULT_SYSC_ACTIONS",
    "ZYL_DISABLE_ANALYTICS",
};

namespace {

constexpr const char* kSimconfigSource = "Framework/Runtime/vov_simconfig";
constexpr const char* kSimdebugSource = "Framework/Runtime/vov_simdebug";

SimulationEngineAccess& engine() { return vov_simulation_engine_access(); }

// Sets `name` to `value` when it is absent or empty; returns the value in force afterwards.
std::string defaultVariable(const char* name, const char* value) {
    std::string current;
    if (!QNEnvironmentVariables::try_get_env(name, current) || current.empty()) {
        QNEnvironmentVariables::set_env_nonempty(name, value);
        return value;
    }
    return current;
}

template <class T>
bool getTyped(const std::string& name, T& out) {
    std::string text;
    if (!engine().getParameter(name, text)) return false;
    return convertParameterText(text, out);
}

}  // namespace

std::string environmentVariableLine(const char* variable) {
    std::string value;
    if (!QNEnvironmentVariables::try_get_env(variable, value)) value = "<not set>";
    return std::string(variable) + "=" + value;
}

void reportEnvironmentVariables(const char* name, const char* variable) {
    const std::string line = environmentVariableLine(variable);
    vov_get_report_handler()->info_verbose(500, name, kSimconfigSource, 137, "%s", line.c_str());
}

void vov_set_single_evs() { engine().setSingleSubsystem(); }

}  // namespace vov

void vov_initialize(const char* name, vov::vov_simcontrol_if* controller) {
    const char* shown = name ? name : "";
    if (!controller) {
        std::cerr << "\nFatal: " << vov::VOV_ID_SIMCONTROL_NULL << "initialize(" << shown << ")\n"
                  << std::flush;
        std::exit(1);
    }
    vov::vov_report_handler_if* handler = controller->get_report_handler();
    if (!handler) {
        std::cerr << "\nFatal: " << vov::VOV_ID_GET_REPORT_HANDLER_FAILED << "vov_initialize("
                  << shown << ")\n"
                  << std::flush;
        std::exit(1);
    }
    vov_set_report_handler(handler);
    vov::defaultVariable("QN_VOV_DISABLE_SKIV_PROXYING", "0");
    const std::string disableTa = vov::defaultVariable("TARVEX_DISABLE_TA", "0");
    for (const char* variable : vov::kReportedVariables)
        vov::reportEnvironmentVariables(shown, variable);
    vov::vov_create_simulation_engine(shown, controller);
    // Without an engine there is no plug-in list to queue on.
    if (disableTa != "1" && vov::vov_simulation_engine_present())
        vov_load_plugin(vov::kInstPrefetchPlugin);
}

void vov_load_application(const std::string& instance, const std::string& file) {
    vov::engine().loadApplication(instance, file);
}
void vov_load_application_all(const std::string& file) { vov::engine().loadApplicationAll(file); }
void vov_load_data(const std::string& instance, const std::string& file,
                   const std::string& address) {
    vov::engine().loadData(instance, file, address);
}
void vov_load_data_all(const std::string& file, const std::string& address) {
    vov::engine().loadDataAll(file, address);
}
bool vov_load_parameter_file(const std::string& file) {
    return vov::engine().loadParameterFile(file);
}
bool vov_set_parameter(const std::string& name, const std::string& value) {
    return vov::engine().setParameter(name, value);
}
bool vov_get_parameter(const std::string& name, std::string& value) {
    return vov::engine().getParameter(name, value);
}
bool vov_get_parameter(const std::string& name, bool& value) {
    std::string text;
    if (!vov::engine().getParameter(name, text)) return false;
    int error = 0;
    const bool parsed = vov::parseBool(text.c_str(), &error);
    if (error) return false;
    value = parsed;
    return true;
}
bool vov_get_parameter(const std::string& name, int16_t& value) {
    return vov::getTyped(name, value);
}
bool vov_get_parameter(const std::string& name, uint16_t& value) {
    return vov::getTyped(name, value);
}
bool vov_get_parameter(const std::string& name, int32_t& value) {
    return vov::getTyped(name, value);
}
bool vov_get_parameter(const std::string& name, uint32_t& value) {
    return vov::getTyped(name, value);
}
bool vov_get_parameter(const std::string& name, int64_t& value) {
    return vov::getTyped(name, value);
}
bool vov_get_parameter(const std::string& name, uint64_t& value) {
    return vov::getTyped(name, value);
}
bool vov_get_parameter(const std::string& name, long long& value) {
    int64_t v;
    if (!vov::getTyped(name, v)) return false;
    value = v;
    return true;
}
bool vov_get_parameter(const std::string& name, unsigned long long& value) {
    uint64_t v;
    if (!vov::getTyped(name, v)) return false;
    value = v;
    return true;
}
std::vector<ksnapi::SKIVParameterInfo_t> vov_get_parameter_list() {
    return vov::engine().getParameterList();
}
std::map<std::string, std::string> vov_get_parameter_descriptions() {
    std::map<std::string, std::string> out;
    for (const ksnapi::SKIVParameterInfo_t& info : vov_get_parameter_list())
        out[info.name] = info.description;
    return out;
}
std::map<std::string, std::string> vov_get_parameter_values() {
    return vov::engine().getParameterValues();
}
void vov_add_breakpoint(const std::string& instance, uint64_t address, bool threadGiven,
                        int thread) {
    vov::engine().addBreakpoint(instance, address, threadGiven, thread);
}
void vov_add_dump(const std::string& instance, const std::string& file,
                  const std::string& memorySpace, uint64_t address, uint64_t size) {
    vov::engine().addDump(instance, file, memorySpace, address, size);
}
void vov_set_start_address(const std::string& instance, uint64_t address) {
    vov::engine().setStartAddress(instance, address);
}
void vov_list_instances(const std::string& file) { vov::engine().setListInstancesFile(file); }
void vov_list_regs(const std::string& file) { vov::engine().setListRegistersFile(file); }
void vov_check_regs(const std::string& file) { vov::engine().setCheckRegistersFile(file); }
void vov_list_memory(const std::string& file) { vov::engine().setListMemoryFile(file); }
void vov_set_restore_dir(const std::string& directory) {
    vov::engine().setRestoreDirectory(directory);
}
void vov_set_save_dir(const std::string& directory) { vov::engine().setSaveDirectory(directory); }
void vov_cpulimit(double seconds) { vov::engine().setCpuTimeLimit(seconds); }
void vov_timelimit(double seconds) { vov::engine().setWallClockLimit(seconds); }
void vov_cyclelimit(uint64_t cycles) { vov::engine().setCycleLimit(cycles); }
void vov_set_cpi_file(const std::string& file) {
    vov_load_plugin("|cpi_file=" + file + "|CPIPerClass=<<internal><CPIPerClass>>");
}
void vov_add_simulation_thread(uint32_t threadId) { vov::engine().addSimulationThread(threadId); }
void vov_load_plugin(const std::string& specification) { vov::engine().loadPlugin(specification); }
void vov_load_trace_plugin(const std::string& specification) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        vov_get_report_handler()->warning(vov::VOV_ID_QN_DEPRECATION, vov::kSimdebugSource, 107,
                                          "%s", vov::kTracePluginDeprecated);
    vov_load_plugin(specification);
}
void vov_enable_skiv_log(bool on) { vov::engine().enableLogging(on); }
void vov_enable_debug(bool skivServer, bool runAtStart, bool allowDebugPlugin) {
    (void)vov::engine().enableDebug(skivServer, runAtStart, allowDebugPlugin);
}
void vov_print_port_number(bool on) { vov::engine().printPortNumber(on); }
void vov_print_statistics(bool on) {
    vov::SimulationEngineAccess& e = vov::engine();
    e.setStatisticsRequest(e.initialised() ? false : on);
}
void vov_enable_orvi_log(int level) { vov::engine().enableOrviLog(static_cast<unsigned>(level)); }
void vov_enable_orvi_server(bool on) {
    if (on)
        vov::engine().startOrviServer(vov::kOrviFirstPort, vov::kOrviLastPort);
    else
        vov::engine().stopOrviServer();
}
void vov_start_orvi_server(unsigned port, unsigned maxPort) {
    vov::engine().startOrviServer(port, maxPort);
}
void vov_register_target(const ksnapi::SKIVTargetInfo_t* info, uint32_t id) {
    if (info) vov::engine().registerTarget(*info, id);
}
void vov_unregister_target(const std::string& name) { vov::engine().unregisterTarget(name); }
void vov_register_global_interface(const char* name, uint32_t revision,
                                   ksnapi::CAInterface* interface) {
    if (ksnapi::CAInterfaceRegistry* registry = vov::engine().interfaceRegistry())
        registry->RegisterInterface(name, revision, interface);
}
ksnapi::CAInterface* vov_get_orvi_interface() { return vov::engine().orviInterface(); }
