// The engine as its request hand-over sees it, for tests that drive the hand-over without an
// engine: a name, the end and stop flags the test sets, and counts of what was asked for.
#pragma once

#include <atomic>

#include "runtime/engine/EngineRequestHandOver.h"

namespace qntest {

class HandOverHostDouble : public vov::EngineRequestHandOverHost {
  public:
    const char* handOverName() const override { return "qntest::HandOverHostDouble"; }
    bool handOverEnded() const override { return ended.load(); }
    bool handOverStopping() const override { return stopping.load(); }
    void handOverResetSubsystems() override { ++resets; }
    void handOverIdleSubsystems() override { ++idles; }

    std::atomic<bool> ended{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> resets{0};
    std::atomic<int> idles{0};
};

}  // namespace qntest
