#include "framework/tq/plugin/StartupObjects.h"

#include <cstdlib>

#include "framework/tq/plugin/BuiltinPlugins.h"
#include "host/EnvironmentVariables.h"
#include "host/ProcessSingletonRegistry.h"

namespace vov {

const char* const kPortMapFileName = "hvdbg.db";
const char* const kDefaultSmscMacAddress = "02:51:4e:00:00:01";

namespace {

using ksnapi::SKIVParameterInfo_t;
using ksnapi::SKIVTargetInfo_t;

constexpr uint32_t S = ksnapi::SKIV_PARAM_STRING;
constexpr uint32_t B = ksnapi::SKIV_PARAM_BOOL;
constexpr uint32_t I = ksnapi::SKIV_PARAM_INT;
constexpr int64_t U32 = 0xFFFFFFFFLL;
constexpr int64_t U64 = -1;  // all ones

SKIVParameterInfo_t param(uint32_t id, const char* name, uint32_t type, const char* description,
                          int64_t min, int64_t max, int64_t def, const char* defText = "",
                          bool runTime = false) {
    return SKIVParameterInfo_t(id, name, type, description, runTime ? 1 : 0, min, max, def,
                               defText);
}
SKIVParameterInfo_t boolean(uint32_t id, const char* name, const char* description, bool def,
                            bool runTime = false, int64_t max = 1) {
    return param(id, name, B, description, 0, max, def ? 1 : 0, "", runTime);
}
SKIVParameterInfo_t text(uint32_t id, const char* name, const char* description, const char* def,
                         int64_t max = 0) {
    return param(id, name, S, description, 0, max, 0, def);
}
SKIVParameterInfo_t integer(uint32_t id, const char* name, const char* description, int64_t min,
                            int64_t max, int64_t def) {
    return param(id, name, I, description, min, max, def);
}

ComponentMetadata component(const char* name, const char* version, const char* description,
                            const char* classification, uint32_t count,
                            std::vector<SKIVParameterInfo_t> params) {
    return {SKIVTargetInfo_t(0, name, "", version, description, classification, count),
            std::move(params)};
}

constexpr const char* kReentrancySupport =
    "Must be one of: on/off/cacheglobal/env: 'on': hazard checking per cache line (normal mode), "
    "'off': no "
    "hazard checking (use only for single master systems), 'cacheglobal': hazard checking globally "
    "for cache (not "
    "per cache line, testing feature, provokes more hazards than necessary), 'env' (or empty "
    "string): take value "
    "from QN_REENTRANCY_SUPPORT env var, if this is not set use 'on', default is 'env'";
constexpr const char* kCmoEviction =
    "When a Cache Maintenance Operation received Dirty data from a snoop request then it has to "
    "write it "
    "downstream.  This describes what attributes to use:-\n    0 -- use WriteThrough (recommended "
    "by Ovex)\n    1 "
    "-- use model-only extensions to the snoop response to use the real attributes (not available "
    "in SystemC)\n    "
    "2 -- use WriteBack";
constexpr const char* kNonSharedBitmaps =
    "If there are a set of caches that treat non-shared as shared then all of those caches should "
    "have "
    "bitmap_of_upstream_ports_that_treat_non_shared_as_shared set and those caches that represent "
    "the boundary of "
    "where shared should be converted back to non-shared should have "
    "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared set for the "
    "appropriate "
    "downstream ports.";
constexpr const char* kLatencyTail = " This is only used when cache_state_modelled=true";

std::string latency(const char* head) { return std::string(head) + kLatencyTail; }

std::vector<ComponentMetadata> buildTables() {
    const char* retention = "(0: not supported, 1: static, 2: dynamic)";
    auto ppuLevel = [&](uint32_t id, const char* name, const char* what) {
        const std::string d = std::string(what) + " " + retention;
        return integer(id, name, d.c_str(), 0, 2, 0);
    };
    const std::string readLat =
        latency("Timing annotation latency for read accesses given in ticks per byte accessed.");
    const std::string writeLat =
        latency("Timing annotation latency for write accesses given in ticks per byte accessed.");
    const std::string snoopLat = latency(
        "Timing annotation latency for received snoop accesses that perform a data transfer given "
        "in ticks per byte "
        "accessed.");
    const std::string issueLat = latency(
        "Timing annotation latency for snoop accesses issued by this cache in total ticks.");
    const std::string cmoLat = latency(
        "Timing annotation latency for cache maintenance operations received by this cache in "
        "total ticks.");
    const std::string readAccLat = latency(
        "Timing annotation latency for read accesses given in ticks per access (based on the size "
        "of "
        "read_bus_width_in_bytes). If this parameter is non-zero, per-access latencies will be "
        "used instead of "
        "per-byte even if read_latency is set.");
    const std::string writeAccLat = latency(
        "Timing annotation latency for write accesses given in ticks per access (based on the size "
        "of "
        "write_bus_width_in_bytes). If this parameter is non-zero, per-access latencies will be "
        "used instead of "
        "per-byte even if write_latency is set.");

    std::vector<ComponentMetadata> t;
    t.push_back(component(
        "HostBridge", "unreleased", "Host Socket Interface Component", "Peripheral", 5,
        {text(0, "interfaceName", "Host Interface", ""),
         boolean(1, "userNetworking", "Enable user-mode networking", false),
         text(2, "userNetSubnet", "Virtual subnet for user-mode networking", "172.20.51.0/24"),
         text(3, "userNetPorts", "Listening ports to expose in user-mode networking", ""),
         text(4, "userNetOptions",
              "Control options for UserNet TCP/IP (for internal use only, please do not use)",
              "")}));
    t.push_back(component(
        "SMSC_91C111", "1.00", "SMSC 91C111 ethernet controller", "Target", 5,
        {boolean(1, "enabled", "Host interface connection enabled", false),
         text(2, "mac_address", "Host/model MAC address", kDefaultSmscMacAddress),
         boolean(3, "promiscuous", "Put host into promiscuous mode", true),
         integer(4, "cache_size", "Size of cache memory in SMSC MMU", 8192, 131072, 65536),
         boolean(4, "not_lan911x", "Gracefully fail SMSC LAN911x driver probe", false)}));
    t.push_back(
        component("TelnetTerminal", "11.8.59", "Telnet terminal interface", "Target", 5,
                  {text(1, "mode", "Terminal initialisation mode", "telnet"),
                   boolean(1, "start_telnet", "Start telnet if nothing connected", true),
                   integer(1, "start_port", "Telnet TCP Port Number", 0, U32, 5000),
                   boolean(1, "quiet", "Avoid output on stdout/stderr", false, false, U32),
                   text(1, "terminal_command",
                        "Commandline to launch a terminal application and connect to the opened "
                        "TCP port. Keywords %port and "
                        "%title will be replaced with the opened port number and component name "
                        "respectively. An empty string "
                        "(default behaviour) will launch xterm (Linux) or telnet.exe (Windows)",
                        "", U32)}));
    t.push_back(component("GUIPoll", "11.8.59",
                          "Trask component that encapsulates GUI polling support.", "Target", 1,
                          {integer(1, "delay_ms", "GUI update period in ms", 0, U32, 50),
                           boolean(2, "has_gui", "GUI is enabled", true)}));
    t.push_back(component(
        "PPUv0", "unreleased", "ZYL Power Policy Unit (PPU) architectural model", "Peripheral", 12,
        {integer(0, "device_channels", "Number of device channels (0: P-Channel, 1-8: Q-Channels)",
                 0, 8, 0),
         boolean(1, "default_power_state_on", "Default power state ON", false),
         ppuLevel(2, "func_ret", "Functional Retention"), ppuLevel(3, "mem_off", "Memory Off"),
         ppuLevel(4, "full_ret", "Full Retention"), ppuLevel(5, "mem_ret", "Memory Retention"),
         boolean(6, "dynamic_off", "Dynamic Off", false),
         boolean(7, "dynamic_on", "Dynamic On", false), ppuLevel(8, "logic_ret", "Logic Retention"),
         boolean(9, "dynamic_warm_reset", "Dynamic Warm Reset", false),
         boolean(10, "use_active_signal", "Use device-active signal", false),
         text(11, "revision", "Revision", "r0p0")}));
    t.push_back(component(
        "PDCM", "unreleased", "ZYL Power Dependency Control Matrix (PDCM) model", "Peripheral", 1,
        {integer(0, "ppu_version", "The target PPU version (0: v0.8 based PPU, 1: v1.1 based PPU)",
                 0, 1, 0)}));
    t.push_back(component(
        "PVBusExclusiveMonitor", "unreleased", "Global exclusive monitor", "Bus", 9,
        {boolean(0, "enable_component", "Enable component", true),
         integer(1, "number_of_monitors", "Number of monitors", 1, U32, 8),
         integer(2, "log2_granule_size", "log2 of address granule size", 0, 11, 0),
         boolean(3, "match_access_width", "Fail STREX if not the same access width as LDREX",
                 false),
         boolean(4, "monitor_non_excl_stores", "Monitor non-exclusive stores from the same master",
                 false),
         boolean(5, "match_secure_state", "Treat the secure state like an address bit", true),
         integer(6, "shareability_domain",
                 "Maximum shareability domain of interest, transactions outside of the domain will "
                 "pass through "
                 "un-monitored (0-non-shared, 1-inner, 2-outer, 3-system)",
                 0, 3, 3),
         boolean(7, "apply_access_width_criteria_to_non_excl_stores",
                 "Apply the given exclusive store width matching criteria to non-exclusive stores",
                 true),
         boolean(8, "clear_on_strex_address_mismatch",
                 "Whether monitor is cleared when strex fails due to address mismatch", true)}));
    t.push_back(component("IDAU", "11.8.59", "IDAU Component", "Bus", 0, {}));
    t.push_back(
        component("MPAMCache", "11.8.59", "L3 Cache", "Bus", 1,
                  {boolean(1, "cache_state_modelled", "Model the cache state.", false, true)}));
    t.push_back(component(
        "PVBusLogger", "unreleased", "Bus Logger", "Bus", 2,
        {boolean(0, "trace_snoops", "Enable tracing of ACE snoop requests", false, false, 0),
         boolean(1, "trace_debug", "Enable tracing of debug transactions", false, false, 0)}));
    t.push_back(component(
        "PVCache", "11.8.59", "PV Cache", "Bus", 22,
        {integer(1, "number_of_sets", "Number of sets", 1, U32, 2),
         integer(2, "number_of_ways", "Number of ways", 1, U32, 2),
         integer(3, "cache_line_length_in_bytes", "Number of bytes in a cache line", 8, U32, 8),
         boolean(4, "allow_prefetch_responses", "Allow prefetch responses.", true),
         boolean(5, "cache_state_modelled", "Model the cache state.", true, true),
         boolean(6, "ignore_local_dvm_messages", "Ignore local DVM messages passed to us.", false),
         integer(7, "percent_of_stexes_to_fail",
                 "The percent of store-exclusives to fail, even if they might have passed.", 0, 99,
                 0),
         integer(8, "bitmap_of_downstream_ports_with_a_snoop_channel",
                 "Bitmap of which downstream ports have a snoop channel.  Thus ACE-Lite ports do "
                 "not have a snoop "
                 "channel, neither do I-side caches.",
                 0, U32, U32),
         text(9, "reentrancy_support", kReentrancySupport, "env"),
         integer(10, "number_of_phantom_entries",
                 "Number of phantom entries in the cache. Phantom entries are used by certain "
                 "cache operations to hold "
                 "temporary data. Usually this should be left at the default value which is safe "
                 "for all systems "
                 "containing up to 32 masters.",
                 1, U32, 32),
         integer(11, "read_latency", readLat.c_str(), 0, U64, 0),
         integer(12, "write_latency", writeLat.c_str(), 0, U64, 0),
         integer(13, "snoop_data_transfer_latency", snoopLat.c_str(), 0, U64, 0),
         integer(14, "snoop_issue_latency", issueLat.c_str(), 0, U64, 0),
         integer(15, "cache_maintenance_latency", cmoLat.c_str(), 0, U64, 0),
         integer(16, "read_access_latency", readAccLat.c_str(), 0, U64, 0),
         integer(17, "write_access_latency", writeAccLat.c_str(), 0, U64, 0),
         integer(18, "read_bus_width_in_bytes",
                 "Read bus width in bytes used to calculate per-access timing annotations", 1, U32,
                 8),
         integer(19, "write_bus_width_in_bytes",
                 "Write bus width in bytes used to calculate per-access timing annotations", 1, U32,
                 8),
         integer(20, "cmo_eviction_attributes_policy", kCmoEviction, 0, 2, 0),
         integer(21, "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared",
                 kNonSharedBitmaps, 0, U64, 0),
         integer(22, "bitmap_of_upstream_ports_that_treat_non_shared_as_shared", kNonSharedBitmaps,
                 0, U64, 0)}));
    return t;
}

// Built before sc_main, like the other start-up objects.
const std::vector<ComponentMetadata>& tables() {
    static const std::vector<ComponentMetadata> built = buildTables();
    return built;
}

const int g_cacheVerbosity = cacheVerbosityFor(std::getenv("TARVEX_PVCACHE_VERBOSE"));
const bool g_cachePreload = std::getenv("CACHE_TEST_PRELOAD") != nullptr;
const std::vector<ComponentMetadata>& g_tablesAtStartup = tables();
const ProcessSingletonAtStartup<WriteSnooperSingleton> writeSnooperAtStartup;

}  // namespace

int cacheVerbosityFor(const char* value) {
    if (!value) return 0;
    return static_cast<int>(std::strtol(value, nullptr, 0));
}

int cacheDiagnosticVerbosity() { return g_cacheVerbosity; }
bool cachePreloadTest() { return g_cachePreload; }

const std::vector<ComponentMetadata>& componentMetadataTables() {
    (void)g_tablesAtStartup;
    return tables();
}

const ComponentMetadata* findComponentMetadata(const std::string& name) {
    for (const ComponentMetadata& m : componentMetadataTables())
        if (name == m.info.targetName) return &m;
    return nullptr;
}

// The built-in factory's own table: one description of the four parameters.
const std::vector<ksnapi::SKIVParameterInfo_t>& remoteSkivServerParameters() {
    return SKIVIPCRemoteConnection::pluginFactory().parameters();
}

const std::vector<ksnapi::SKIVParameterInfo_t>& emptyPluginParameters() {
    static const std::vector<SKIVParameterInfo_t> params;
    return params;
}

const std::vector<ksnapi::SKIVParameterInfo_t>& prefetchPluginParameters() {
    static const std::vector<SKIVParameterInfo_t> params = {
        integer(0, "cluster", "Cluster number to bind to", 0, 7, 0),
        integer(1, "subcluster", "Subcluster number to bind to", 0, 7, 0),
        integer(2, "cores", "Bitmap of cores to bind to", 0, 0xFFFF, 0xFFFF)};
    return params;
}

const std::vector<ksnapi::SKIVParameterInfo_t>& cpiPluginParameters() {
    static const std::vector<SKIVParameterInfo_t> params = {
        text(0, "cpi_file", "A file path to the CPI file to be used for this simulation", "")};
    return params;
}

}  // namespace vov
