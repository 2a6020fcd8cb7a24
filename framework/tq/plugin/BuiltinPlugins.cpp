#include "framework/tq/plugin/BuiltinPlugins.h"

using ksnapi::SKIV_PARAM_BOOL;
using ksnapi::SKIV_PARAM_INT;
using ksnapi::SKIV_PARAM_STRING;
using ksnapi::SKIVParameterInfo_t;

namespace SKIVIPCRemoteConnection {

PluginFactory::PluginFactory()
    : tq::BuiltinPluginFactory(
          kType,
          {
              SKIVParameterInfo_t(kEnableRemote, "enable_remote_skiv", SKIV_PARAM_BOOL,
                                  "Allow connections from remote hosts", 0, 0, 1, 0, ""),
              SKIVParameterInfo_t(kListenAddress, "listen_address", SKIV_PARAM_STRING,
                                  "Network address the server should listen on if "
                                  "enable_remote_skiv is set (\"127.0.0.1\" by default)",
                                  0, 0, 0, 0, "127.0.0.1"),
              SKIVParameterInfo_t(kPort, "port", SKIV_PARAM_INT,
                                  "TCP port the server should listen on if enable_remote_skiv "
                                  "is set (31627 by default)",
                                  0, 1, 65535, 31627, ""),
              SKIVParameterInfo_t(kRange, "range", SKIV_PARAM_INT,
                                  "If requested port is not avaliable, search for next "
                                  "avaliable port in range: [port:port+range] (0 by default, "
                                  "only try specified port)",
                                  0, 0, 100, 0, ""),
          }) {}

PluginFactory& pluginFactory() {
    static PluginFactory factory;
    return factory;
}

}  // namespace SKIVIPCRemoteConnection

namespace {

InstPrefetchFactoryPlugin::PluginMaker instPrefetchMaker = nullptr;
DataPrefetchFactoryPlugin::PluginMaker dataPrefetchMaker = nullptr;

SKIVParameterInfo_t integerParameter(uint32_t id, const char* name, const char* description,
                                     int64_t minimum, int64_t maximum, int64_t defaultValue) {
    return SKIVParameterInfo_t(id, name, SKIV_PARAM_INT, description, 0, minimum, maximum,
                               defaultValue, "");
}

}  // namespace

InstPrefetchFactoryPlugin::InstPrefetchFactoryPlugin(const char* name, uint32_t,
                                                     const ksnapi::SKIVParameterValue_t*)
    : tq::FactoryPlugin<InstPrefetchPluginInterface>(name) {}

InstPrefetchPluginInterface* InstPrefetchFactoryPlugin::create() {
    return instPrefetchMaker ? instPrefetchMaker() : nullptr;
}

void InstPrefetchFactoryPlugin::setPluginMaker(PluginMaker maker) { instPrefetchMaker = maker; }

DataPrefetchFactoryPlugin::DataPrefetchFactoryPlugin(const char* name, uint32_t count,
                                                     const ksnapi::SKIVParameterValue_t* values)
    : tq::FactoryPlugin<DataPrefetchPluginInterface>(name), pluginName_(name ? name : "") {
    for (uint32_t i = 0; values && i < count; ++i)
        parameterValues_[values[i].parameterID] = values[i];
}

DataPrefetchPluginInterface* DataPrefetchFactoryPlugin::create() {
    return dataPrefetchMaker ? dataPrefetchMaker(pluginName_, parameterValues_) : nullptr;
}

void DataPrefetchFactoryPlugin::setPluginMaker(PluginMaker maker) { dataPrefetchMaker = maker; }

namespace tq {

BuiltinPluginFactory& instPrefetchPluginFactory() {
    static GenericPluginFactory<InstPrefetchFactoryPlugin> factory(InstPrefetchFactoryPlugin::kType,
                                                                   {});
    return factory;
}

BuiltinPluginFactory& dataPrefetchPluginFactory() {
    // The example prefetcher's own parameters first, then the core binding.
    static GenericPluginFactory<DataPrefetchFactoryPlugin> factory(
        DataPrefetchFactoryPlugin::kType,
        {
            integerParameter(9973, "history_length", "Length of history to maintain", 1, 63, 12),
            integerParameter(9976, "history_threshold",
                             "Number of historic misses before issuing pf", 1, 63, 3),
            integerParameter(9974, "lfb_entries", "Number of access streams to track", 1, 1024, 8),
            integerParameter(9975, "pf_count", "Number of prefetch streams available", 1, 1024, 4),
            integerParameter(9979, "pf_tracker_count",
                             "Number of prefetches tracked for utility measurement", 1, 1024, 100),
            integerParameter(9980, "pf_initial_number",
                             "Initial number of prefetches to issue for new stream", 1, 1024, 4),
            integerParameter(9977, "mbs_expire", "Lifetime for unused potential stride detection",
                             1, 1024, 256),
            // Minimum above maximum, as the prefetcher declares it.
            SKIVParameterInfo_t(9978, "prefetch_all_levels", SKIV_PARAM_BOOL,
                                "Prefetch to all cache levels", 0, 1, 0, 0, ""),
            integerParameter(0, "cluster", "Cluster number to bind to", 0, 7, 0),
            integerParameter(1, "subcluster", "Subcluster number to bind to", 0, 7, 0),
            integerParameter(2, "cores", "Bitmap of cores to bind to", 0, 65535, 65535),
        });
    return factory;
}

BuiltinPluginFactory& cpiPerClassPluginFactory() {
    static BuiltinPluginFactory factory(
        "CPI", {SKIVParameterInfo_t(0, "cpi_file", SKIV_PARAM_STRING,
                                    "A file path to the CPI file to be used for this simulation", 0,
                                    0, 0, 0, "")});
    return factory;
}

}  // namespace tq
