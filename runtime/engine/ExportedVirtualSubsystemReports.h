// Report helpers of the exported virtual subsystem's files: traces of message type
// "ExportedVirtualSubsystem" and warnings, all naming the subsystem's source.
#pragma once

#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineTraces.h"

#define EVS_TRACE(...) VOV_TRACE("ExportedVirtualSubsystem", ::vov::kSubsystemSource, __VA_ARGS__)
#define EVS_WARN(messageType, ...) \
    vov_get_report_handler()->warning(messageType, ::vov::kSubsystemSource, __LINE__, __VA_ARGS__)
