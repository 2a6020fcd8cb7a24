#pragma once
// The function descriptions of every Orvi function registered from a fixed text: one JSON
// object each with "descr", "args", "errors" and "retval", in ascending order of the function
// names. A registration passes the text of its function by name:
//     decoder.registerFunction(this, &X::memory_read, "memory_read",
//                              orviFunctionDescription::memory_read, "X");
#include <cstddef>

namespace orvi {
namespace r0master {

struct OrviFunctionDescriptionEntry {
    // Null for the positions that no class registers.
    const char* name;
    const char* json;
};

// All 84 positions, in order.
extern const OrviFunctionDescriptionEntry kOrviFunctionDescriptions[84];
constexpr size_t kOrviFunctionDescriptionCount = 84;

namespace orviFunctionDescription {
#define QN_ORVI_FUNCTION_DESCRIPTION_DECL(name) extern const char* const name;
// The formatter does not settle on one layout of this list.
// clang-format off
#define QN_ORVI_REGISTERED_FUNCTIONS(X)                                                          \
    X(breakpoint_delete) X(breakpoint_getAdditionalConditions) X(breakpoint_getList)             \
    X(breakpoint_set) X(debuggableState_getAcknowledge) X(debuggableState_setRequest)            \
    X(disassembler_disassembleOpcode) X(disassembler_getCurrentMode)                             \
    X(disassembler_getDisassembly) X(disassembler_getModes) X(eventStream_create)                \
    X(eventStream_destroy) X(eventStream_disable) X(eventStream_enable) X(eventStream_getCounter) \
    X(eventStream_getState) X(eventStream_setTraceRanges) X(event_getEventSource)                \
    X(event_getEventSources) X(image_clearMetaInfoList) X(image_getMetaInfoList)                 \
    X(image_loadData) X(image_loadDataPull) X(image_loadDataRead) X(image_loadFile)              \
    X(instanceRegistry_getInstanceInfoByInstId) X(instanceRegistry_getInstanceInfoByName)        \
    X(instanceRegistry_getList) X(instanceRegistry_registerInstance)                             \
    X(instanceRegistry_unregisterInstance) X(instance_checkFunctionSupport)                      \
    X(instance_getCppInterfaceOrviInstance) X(instance_getFunctionInfo) X(instance_getProperties) \
    X(instance_ping) X(memory_getMemorySpaces) X(memory_getSidebandInfo)                         \
    X(memory_getUsefulAddressTranslations) X(memory_read) X(memory_translateAddress)             \
    X(memory_write) X(perInstanceExecution_getState) X(perInstanceExecution_getStateAll)         \
    X(perInstanceExecution_setState) X(perInstanceExecution_setStateAll)                         \
    X(plugin_getInstantiationParameterInfo) X(plugin_load) X(resource_getList)                   \
    X(resource_getListOfResourceGroups) X(resource_read) X(resource_write)                       \
    X(semihosting_notImplemented) X(semihosting_provideInputData) X(semihosting_return)          \
    X(service_connect) X(service_disconnect) X(simulationTime_get) X(simulationTime_run)         \
    X(simulationTime_stop) X(simulation_getInstantiationParameterInfo) X(simulation_instantiate) \
    X(simulation_requestShutdown) X(simulation_reset)                                            \
    X(simulation_setInstantiationParameterValues) X(simulation_waitForInstantiation)             \
    X(step_getRemainingSteps) X(step_getStepCounterValue) X(step_setup) X(table_getList)         \
    X(table_read) X(table_write) X(tcpServer_getPort) X(tcpServer_start) X(tcpServer_stop)
// clang-format on
QN_ORVI_REGISTERED_FUNCTIONS(QN_ORVI_FUNCTION_DESCRIPTION_DECL)
#undef QN_ORVI_FUNCTION_DESCRIPTION_DECL
// The arguments of the plug-in factory's plugin_instantiate (which registers a text built at
// run time) and the form of every event callback.
extern const char* const plugin_instantiate_arguments;
extern const char* const eventCallback;
}  // namespace orviFunctionDescription

}  // namespace r0master
}  // namespace orvi
