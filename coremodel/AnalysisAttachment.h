// How the processors meet the analysis plug-ins: one attachment per simulation publishes the
// components "CPIPluginInterface", "InstPrefetchPluginInterface" and
// "DataPrefetchPluginInterface" in the component registry; a plug-in hands its factory to
// one of them, and the attachment makes the plug-in's object and a handler per processor.
// Processors of the core-model library join the program's attachment (or the program's
// processors theirs): every call between the two is virtual, no type is ever checked.
//
// Simulation thread only.
#pragma once

#include <cstdint>

#include "framework/tq/plugin/AnalysisPluginInterfaces.h"

namespace coremodel {

// A processor as the attachment sees it. The handlers it is given stay valid until it is
// given null for them, which happens before they are released.
class AnalysisCore {
  public:
    virtual const char* analysisInstanceName() = 0;
    virtual const char* analysisTypeName() = 0;
    virtual InstPrefetchCacheInterface* instructionCache() = 0;
    virtual DataPrefetchCacheInterface* dataCache() = 0;
    virtual void attachCpi(tq::CpiPluginHandlerInterface* handler) = 0;
    virtual void attachInstPrefetch(InstPrefetchHandlerInterface* handler) = 0;
    virtual void attachDataPrefetch(DataPrefetchHandlerInterface* handler) = 0;

  protected:
    ~AnalysisCore() = default;
};

class AnalysisAttachment : public ksnapi::CAInterface {
  public:
    // The attachment's own interface, answered by each of its three components.
    static constexpr const char* kInterfaceName = "coremodel.AnalysisAttachment";
    static constexpr int32_t kInstPrefetchDepth = 2;
    static constexpr int32_t kLineLength = 64;
    static constexpr const char* kNoInstPrefetcher =
        "instruction prefetcher refused, running without one";

    // The simulation's attachment, made and published when there is none yet; null without
    // a component registry. `simulation` is the simulation's interface registry.
    static AnalysisAttachment* obtain(ksnapi::CAInterface* simulation);

    // Processors join in order: their index is their position. A plug-in registered
    // already gets its handler made at once.
    virtual void join(AnalysisCore* core) = 0;
    // The processor was reset: its data prefetcher is reset.
    virtual void coreReset(AnalysisCore* core) = 0;
    // The processor's handlers are taken back and released; after the last processor the
    // plug-in objects are released and the attachment ends. Again for the same core: nothing.
    virtual void leave(AnalysisCore* core) = 0;

  protected:
    ~AnalysisAttachment() = default;
};

}  // namespace coremodel
