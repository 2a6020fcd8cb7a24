#pragma once
// The typed client side of the Orvi function set. Each operation writes the request, sends it
// through the owning instance (which waits for the response), decodes the result into the
// out-parameters and returns the error code. A throwing adapter throws an error response as
// OrviErrorExceptionString; a non-throwing one returns its code and the instance keeps the
// text as its last error. Out-parameters are untouched unless the call succeeded.
//
// Each operation has a plain form and a request form; the request form sends a request whose
// message is already written unchanged (for example one prepared with the no-wait flag).
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviInstanceClient;
class OrviRequest;

struct InstanceInfo {
    uint64_t instId = 0;
    std::string instName;
};

struct OrviEventCounterMode {
    bool overflowReload = false;
    bool overflowDisableTrace = false;
    bool overflowStopSim = false;
    bool overflowTrace = false;
    bool nonOverflowTrace = false;
};

struct OrviEventStreamCreateOptions {
    const std::vector<std::string>* fields = nullptr;  // all fields when null
    std::string ecFunc;                                // "ec_" + the source name when empty
    bool counter = false;
    uint64_t startVal = 0;
    const OrviEventCounterMode* counterMode = nullptr;
    bool disable = false;
    bool ringBuffer = false;
    bool syncEc = false;
};

struct OrviFunctionSupportQuery {
    std::string name;
    std::vector<std::string> args;
};

struct OrviSimulationTime {
    uint64_t ticks = 0;
    uint64_t tickHz = 0;
    bool running = false;
};

struct OrviInstantiationParameterArgument {
    std::string name;
    OrviValue value;
};

class OrviCallAdapter {
  public:
    OrviCallAdapter(OrviInstanceClient* client, bool throwOnError)
        : client_(client), throwOnError_(throwOnError) {}

    bool throwsOnError() const { return throwOnError_; }
    // Sends a prepared request unchanged; true when a successful response was decoded.
    bool sendRequest(OrviRequest& request);

    OrviErrorCode eventStream_create(uint64_t target, uint64_t evSrcId, uint64_t ecInstId,
                                     const OrviEventStreamCreateOptions& options, uint64_t& esId);
    OrviErrorCode eventStream_create(OrviRequest& request, uint64_t target, uint64_t evSrcId,
                                     uint64_t ecInstId, const OrviEventStreamCreateOptions& options,
                                     uint64_t& esId);
    OrviErrorCode eventStream_disable(uint64_t target, uint64_t esId);
    OrviErrorCode eventStream_disable(OrviRequest& request, uint64_t target, uint64_t esId);
    OrviErrorCode eventStream_enable(uint64_t target, uint64_t esId);
    OrviErrorCode eventStream_enable(OrviRequest& request, uint64_t target, uint64_t esId);
    // The source's description object is returned whole; evSrcId is read from it.
    OrviErrorCode event_getEventSource(uint64_t target, const std::string& name, uint64_t& evSrcId,
                                       OrviValue* sourceInfo = nullptr);
    OrviErrorCode event_getEventSource(OrviRequest& request, uint64_t target,
                                       const std::string& name, uint64_t& evSrcId,
                                       OrviValue* sourceInfo = nullptr);
    OrviErrorCode image_loadDataRead(uint64_t target, uint64_t tag, uint64_t position,
                                     uint64_t size, bool end, std::vector<uint64_t>& data,
                                     uint64_t& dataSize);
    OrviErrorCode image_loadDataRead(OrviRequest& request, uint64_t target, uint64_t tag,
                                     uint64_t position, uint64_t size, bool end,
                                     std::vector<uint64_t>& data, uint64_t& dataSize);
    OrviErrorCode instanceRegistry_getList(const std::string& prefix,
                                           std::vector<InstanceInfo>& list);
    OrviErrorCode instanceRegistry_getList(OrviRequest& request, const std::string& prefix,
                                           std::vector<InstanceInfo>& list);
    OrviErrorCode instanceRegistry_registerInstance(const std::string& instName, uint64_t channelId,
                                                    bool uniquify, InstanceInfo& info);
    OrviErrorCode instanceRegistry_registerInstance(OrviRequest& request,
                                                    const std::string& instName, uint64_t channelId,
                                                    bool uniquify, InstanceInfo& info);
    OrviErrorCode instanceRegistry_unregisterInstance(uint64_t aInstId);
    OrviErrorCode instanceRegistry_unregisterInstance(OrviRequest& request, uint64_t aInstId);
    OrviErrorCode instance_checkFunctionSupport(
        uint64_t target, const std::vector<OrviFunctionSupportQuery>& functions, bool& supported);
    OrviErrorCode instance_checkFunctionSupport(
        OrviRequest& request, uint64_t target,
        const std::vector<OrviFunctionSupportQuery>& functions, bool& supported);
    // attrib: an Object value, or Null for none. error: the optional "error" member, else Null.
    OrviErrorCode memory_read(uint64_t target, uint64_t spaceId, uint64_t address,
                              uint64_t byteWidth, uint64_t count, const OrviValue& attrib,
                              std::vector<uint64_t>& data, OrviValue& error);
    OrviErrorCode memory_read(OrviRequest& request, uint64_t target, uint64_t spaceId,
                              uint64_t address, uint64_t byteWidth, uint64_t count,
                              const OrviValue& attrib, std::vector<uint64_t>& data,
                              OrviValue& error);
    OrviErrorCode memory_write(uint64_t target, uint64_t spaceId, uint64_t address,
                               uint64_t byteWidth, uint64_t count,
                               const std::vector<uint64_t>& data, const OrviValue& attrib,
                               OrviValue& error);
    OrviErrorCode memory_write(OrviRequest& request, uint64_t target, uint64_t spaceId,
                               uint64_t address, uint64_t byteWidth, uint64_t count,
                               const std::vector<uint64_t>& data, const OrviValue& attrib,
                               OrviValue& error);
    OrviErrorCode perInstanceExecution_getState(uint64_t target, bool& enable);
    OrviErrorCode perInstanceExecution_getState(OrviRequest& request, uint64_t target,
                                                bool& enable);
    OrviErrorCode perInstanceExecution_setState(uint64_t target, bool enable);
    OrviErrorCode perInstanceExecution_setState(OrviRequest& request, uint64_t target, bool enable);
    // The parameter descriptions as the array value they arrive in.
    OrviErrorCode plugin_getInstantiationParameterInfo(uint64_t target, OrviValue& parameters);
    OrviErrorCode plugin_getInstantiationParameterInfo(OrviRequest& request, uint64_t target,
                                                       OrviValue& parameters);
    OrviErrorCode plugin_instantiate(uint64_t target, const std::string& instName,
                                     const std::vector<OrviInstantiationParameterArgument>& values,
                                     bool& success, OrviValue& errors);
    OrviErrorCode plugin_instantiate(OrviRequest& request, uint64_t target,
                                     const std::string& instName,
                                     const std::vector<OrviInstantiationParameterArgument>& values,
                                     bool& success, OrviValue& errors);
    OrviErrorCode plugin_load(const std::string& path, std::vector<InstanceInfo>& instances);
    OrviErrorCode plugin_load(OrviRequest& request, const std::string& path,
                              std::vector<InstanceInfo>& instances);
    // simulationTime_get; without a target it asks instance 1.
    OrviErrorCode getSimulationTime(OrviSimulationTime& time) { return getSimulationTime(1, time); }
    OrviErrorCode getSimulationTime(uint64_t target, OrviSimulationTime& time);
    OrviErrorCode getSimulationTime(OrviRequest& request, uint64_t target,
                                    OrviSimulationTime& time);
    OrviErrorCode simulationTime_stop() { return simulationTime_stop(uint64_t(1)); }
    OrviErrorCode simulationTime_stop(uint64_t target);
    OrviErrorCode simulationTime_stop(OrviRequest& request, uint64_t target);
    OrviErrorCode tcpServer_getPort(uint16_t& port);
    OrviErrorCode tcpServer_getPort(OrviRequest& request, uint16_t& port);
    OrviErrorCode tcpServer_start(uint16_t minPort, uint16_t maxPort, uint16_t& port);
    OrviErrorCode tcpServer_start(OrviRequest& request, uint16_t minPort, uint16_t maxPort,
                                  uint16_t& port);
    OrviErrorCode tcpServer_stop();
    OrviErrorCode tcpServer_stop(OrviRequest& request);

  private:
    OrviInstanceClient* client_;
    bool throwOnError_;
};

}  // namespace r0master
}  // namespace orvi
