// The GUI heartbeat: a host thread that wakes every delay_ms milliseconds of real time and asks
// for one call of "gui_callback" on the simulation thread; while the simulation is stopped the
// control behaviour idle makes the same calls. One period gives one call, whichever path makes
// it, and at most one request waits for delivery.
//
// Threads: the poll thread only raises the asynchronous signal and sleeps; "gui_callback" runs
// on the simulation thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "framework/glue/PortAdaptors.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/port/AsyncSignal.h"
#include "host/HostSync.h"

namespace tv {
class SKIVTraceStub;
}  // namespace tv

// The GUI heartbeat component's factory.
extern "C" tq::ComponentFactory* GUIPoll_GetFactory();

class GUIPoll : public tq::Component {
  public:
    static constexpr uint32_t kDefaultDelayMs = 50;

    GUIPoll(const std::string& name, tq::SimulationContext* context, const tq::Params& params);
    ~GUIPoll() override;

    // Control behaviours.
    void start();   // init
    void stop();    // terminate: ends the thread at once, its wait included
    void onIdle();  // idle
    void onUpdateSignal();

    uint32_t delayMs() const { return delayMs_; }
    bool hasGui() const { return hasGui_; }
    bool threadRunning() const { return pollThread.joinable(); }

    KDR_TQB2_QXEv8M_QKT_NMS::GUIPollCallback_EA guiCallbackPort;

  private:
    void pollLoop();
    void nothing() {}

    std::atomic<bool> signalPending{false};
    std::atomic<bool> idleUpdateDue{false};
    std::atomic<bool> stopRequested{false};
    std::thread pollThread;
    tq::AsyncSignal updateSignal;
    HostEvent wake{true, false};  // set by stop: ends the current wait
    uint32_t delayMs_ = kDefaultDelayMs;
    bool hasGui_ = true;
    std::unique_ptr<tv::SKIVTraceStub> target_;  // its debug target: identity only
};

class GUIPollFactory : public tq::BasicComponentFactory {
  public:
    static constexpr const char* kTargetName = "GUIPoll";
    static constexpr const char* kVersion = "11.8.59";
    static constexpr const char* kDescription =
        "Trask component that encapsulates GUI polling support.";
    static constexpr const char* kComponentType = "Target";

    GUIPollFactory();
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext* context,
                                   const tq::Params& params) override;
};
