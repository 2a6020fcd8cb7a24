// The checkpoint object a component would give the core: one stream, "core".
#pragma once

#include "coremodel/ThumbCore.h"
#include "framework/checkpoint/CheckpointBase.h"

namespace coremodeltest {

class CoreCheckpoint : public cp::BaseCheckpoint {
  public:
    explicit CoreCheckpoint(coremodel::ThumbCore& core)
        : cp::BaseCheckpoint(nullptr), core_(core) {}

  protected:
    void serializeStreams(cp::StreamInterface*, bool) override {
        core_.serialize("core", openCheckpointStream("core"));
    }

  private:
    coremodel::ThumbCore& core_;
};

}  // namespace coremodeltest
