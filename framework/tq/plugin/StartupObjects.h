// Objects that exist before sc_main, and the static description tables of the hand-written
// framework components: their component information and parameter records, as the factories,
// the debug servers and "--list-params" report them. The tables never change once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/SKIVRecords.h"

namespace vov {

struct ComponentMetadata {
    ksnapi::SKIVTargetInfo_t info;  // id 0, empty instance name
    std::vector<ksnapi::SKIVParameterInfo_t> parameters;
};

// In the order HostBridge, SMSC_91C111, TelnetTerminal, GUIPoll, PPUv0, PDCM,
// PVBusExclusiveMonitor, IDAU, MPAMCache, PVBusLogger, PVCache.
const std::vector<ComponentMetadata>& componentMetadataTables();
// The table of a component type, or null.
const ComponentMetadata* findComponentMetadata(const std::string& component);

// The remote SKIV server plug-in's four parameters.
const std::vector<ksnapi::SKIVParameterInfo_t>& remoteSkivServerParameters();
// The built-in plug-ins' parameter lists: none; the prefetch plug-ins' processor binding; the
// CPI plug-in's cpi_file.
const std::vector<ksnapi::SKIVParameterInfo_t>& emptyPluginParameters();
const std::vector<ksnapi::SKIVParameterInfo_t>& prefetchPluginParameters();
const std::vector<ksnapi::SKIVParameterInfo_t>& cpiPluginParameters();

// The port-map file name of the remote SKIV server.
extern const char* const kPortMapFileName;
// Markers of an invalid value in the host network back ends.
constexpr uint64_t kNetworkInvalid64 = ~uint64_t(0);
constexpr uint16_t kNetworkInvalid16 = 0xFFFF;
// The default MAC address of the ethernet controller (locally administered).
extern const char* const kDefaultSmscMacAddress;

// Read once at start-up: TARVEX_PVCACHE_VERBOSE in C notation (0 when absent or not a
// number) and whether CACHE_TEST_PRELOAD is present.
int cacheDiagnosticVerbosity();
bool cachePreloadTest();
// The value TARVEX_PVCACHE_VERBOSE gives (null: absent).
int cacheVerbosityFor(const char* value);

// The write snooper's process-wide record, held in the process singleton registry (registered
// at start-up; the write snooper finds it there under this type).
struct WriteSnooperSingleton {
    uint64_t state = 0;
    uint64_t magic = 0x1caf6809fd6cd5c2ULL;
    void* handlers = nullptr;
    uint64_t pageMask = 0xfffff;
    uint64_t count = 0;
};

}  // namespace vov
