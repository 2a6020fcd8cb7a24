// The client calls through which the plug-in manager loads and instantiates Orvi plug-ins. The
// simulation engine's Orvi instance answers them: plugin_load to the global instance, the
// others to a plug-in's factory instances. Every call either succeeds (E_ok) or throws an
// orvi::r0master::OrviErrorException.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviInstantiationResult.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace tq {

struct OrviPluginInstanceInfo {
    uint64_t instId = 0;
    std::string instName;
};

struct OrviFunctionSupportRequest {
    std::string name;
    std::vector<std::string> args;  // left out of the request when empty
};

class OrviPluginCalls {
  public:
    virtual ~OrviPluginCalls() = default;

    virtual orvi::r0master::OrviErrorCode plugin_load(
        const std::string& path, std::vector<OrviPluginInstanceInfo>& instances) = 0;
    virtual orvi::r0master::OrviErrorCode instance_checkFunctionSupport(
        uint64_t target, const std::vector<OrviFunctionSupportRequest>& functions,
        bool& supported) = 0;
    virtual orvi::r0master::OrviErrorCode plugin_getInstantiationParameterInfo(
        uint64_t target, std::vector<orvi::r0master::ResourceInfo>& parameters) = 0;
    virtual orvi::r0master::OrviErrorCode plugin_instantiate(
        uint64_t target, const std::string& instName,
        const std::vector<orvi::r0master::InstantiationParameterValue>& paramValues,
        orvi::r0master::InstantiationResult& result) = 0;
};

}  // namespace tq
