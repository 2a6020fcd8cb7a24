// Traces and failure reports of the engine and the exported virtual subsystem: information
// reports at verbosity 500 with a message type naming the class and the source naming its
// file, so a run at high verbosity shows every operation with its arguments.
#pragma once

#include "runtime/ReportHandler.h"

namespace vov {

// Sources the reports name.
constexpr const char* kEngineSource = "Framework/Runtime/VOVSimulationEngine";
constexpr const char* kSubsystemSource = "Framework/Runtime/VOVExportedVirtualSubsystem";
constexpr const char* kSKIVUtilsSource = "Framework/Runtime/SCXSKIVUtils";
constexpr const char* kSKIVCallbackObjSource = "Framework/Runtime/SCXSKIVCallbackObj";
constexpr const char* kModuleBaseSource = "Framework/Runtime/vov_module_base";

// Message type of the engine's traces and of its concerns'.
constexpr const char* kEngineTraceType = "SimulationEngine";

// Verbosity of every trace.
constexpr int kEngineTraceVerbosity = 500;

// Formats and writes one trace (info_verbose at kEngineTraceVerbosity).
void engineTrace(const char* messageType, const char* source, int line, const char* format, ...)
    VOV_PRINTF_FORMAT(4, 5);

}  // namespace vov

#define VOV_TRACE(messageType, source, ...) \
    ::vov::engineTrace(messageType, source, __LINE__, __VA_ARGS__)

// A trace of the engine or one of its concerns.
#define ENGINE_TRACE(...) VOV_TRACE(::vov::kEngineTraceType, ::vov::kEngineSource, __VA_ARGS__)
