// The export layer's C-style configuration surface: vov_initialize creates the simulation
// engine, and every other vov_ function forwards to it (the engine getter ends the process
// when there is none). The layer's shared text parsers come with it (VovTextParsers.h).
// Simulation thread, start-up.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/SKIVRecords.h"
#include "host/VovTextParsers.h"

namespace ksnapi {
class CAInterface;
}

namespace vov {

class vov_simcontrol_if;

// The 21 variables vov_initialize reports, in order.
constexpr int kReportedVariableCount = 21;
extern const char* const kReportedVariables[kReportedVariableCount];

constexpr const char* kInstPrefetchPlugin = "InstPrefetch=<<internal><InstPrefetch>>";
constexpr const char* kTracePluginDeprecated =
    "vov_load_trace_plugin() is deprecated. Use vov_load_plugin() instead.";
constexpr unsigned kOrviFirstPort = 7100;
constexpr unsigned kOrviLastPort = 7163;

// The line reported for one variable: "NAME=value" or "NAME=<not set>".
std::string environmentVariableLine(const char* variable);
void reportEnvironmentVariables(const char* name, const char* variable);

void vov_set_single_evs();

}  // namespace vov

void vov_initialize(const char* name, vov::vov_simcontrol_if* controller);

void vov_load_application(const std::string& instance, const std::string& file);
void vov_load_application_all(const std::string& file);
void vov_load_data(const std::string& instance, const std::string& file,
                   const std::string& address);
void vov_load_data_all(const std::string& file, const std::string& address);
bool vov_load_parameter_file(const std::string& file);
bool vov_set_parameter(const std::string& name, const std::string& value);
bool vov_get_parameter(const std::string& name, std::string& value);
bool vov_get_parameter(const std::string& name, bool& value);
// long is 64 bits on this host, so it takes the 64-bit forms.
bool vov_get_parameter(const std::string& name, int16_t& value);
bool vov_get_parameter(const std::string& name, uint16_t& value);
bool vov_get_parameter(const std::string& name, int32_t& value);
bool vov_get_parameter(const std::string& name, uint32_t& value);
bool vov_get_parameter(const std::string& name, int64_t& value);
bool vov_get_parameter(const std::string& name, uint64_t& value);
bool vov_get_parameter(const std::string& name, long long& value);
bool vov_get_parameter(const std::string& name, unsigned long long& value);
std::vector<ksnapi::SKIVParameterInfo_t> vov_get_parameter_list();
std::map<std::string, std::string> vov_get_parameter_descriptions();
std::map<std::string, std::string> vov_get_parameter_values();
void vov_add_breakpoint(const std::string& instance, uint64_t address, bool threadGiven,
                        int thread);
void vov_add_dump(const std::string& instance, const std::string& file,
                  const std::string& memorySpace, uint64_t address, uint64_t size);
void vov_set_start_address(const std::string& instance, uint64_t address);
void vov_list_instances(const std::string& file);
void vov_list_regs(const std::string& file);
void vov_check_regs(const std::string& file);
void vov_list_memory(const std::string& file);
void vov_set_restore_dir(const std::string& directory);
void vov_set_save_dir(const std::string& directory);
void vov_cpulimit(double seconds);
void vov_timelimit(double seconds);
void vov_cyclelimit(uint64_t cycles);
void vov_set_cpi_file(const std::string& file);
void vov_add_simulation_thread(uint32_t threadId);
void vov_load_plugin(const std::string& specification);
void vov_load_trace_plugin(const std::string& specification);
void vov_enable_skiv_log(bool on);
void vov_enable_debug(bool skivServer, bool runAtStart, bool allowDebugPlugin);
void vov_print_port_number(bool on);
void vov_print_statistics(bool on);
void vov_enable_orvi_log(int level);
void vov_enable_orvi_server(bool on);
void vov_start_orvi_server(unsigned port, unsigned maxPort);
void vov_register_target(const ksnapi::SKIVTargetInfo_t* info, uint32_t id);
void vov_unregister_target(const std::string& name);
void vov_register_global_interface(const char* name, uint32_t revision,
                                   ksnapi::CAInterface* interface);
ksnapi::CAInterface* vov_get_orvi_interface();
