// The engine's hook: call logging wraps each target in a proxy made here.
#include <memory>
#include <string>

#include "remote/skivlog/SKIVLogger.h"
#include "runtime/engine/EngineDebugServers.h"

namespace SKIV2Logger {

namespace {

// A target the proxy refuses (none) leaves the caller with the bare target.
std::unique_ptr<ksnapi::SKIV> makeLogger(ksnapi::SKIV* target, const std::string& logName,
                                         const std::string& parameterFile) {
    try {
        return std::make_unique<SKIVLogger>(target, logName, parameterFile);
    } catch (const SKIVLoggerException&) {
        return nullptr;
    }
}

}  // namespace

void installLogger() { vov::setSkivLoggerFactory(&makeLogger); }

}  // namespace SKIV2Logger
