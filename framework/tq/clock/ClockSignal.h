// The clock port protocol. What travels over a clock connection is a pointer to a frequency
// source, never a stream of edges: a consumer asks the source for its frequency and observes
// it for changes.
#pragma once

#include <cstdint>

#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/port/Port.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {

class ClockSignal : public Port {
  public:
    static constexpr const char* kProtocolId = "ZYL::tq.ClockSignal";

    ClockSignal();
    ~ClockSignal() override;

    // Peer behaviours: a call on one end runs the implementation bound at the other end.
    PeerConnector<double()> rateInHz;
    PeerConnector<uint64_t()> currentTicks;
    // Unbound: no source.
    PeerConnector<v1_scheduler::FrequencySource*()> getClock;
    // Unbound: nothing happens.
    PeerConnector<void(v1_scheduler::FrequencySource*)> setClock;

  private:
    static v1_scheduler::FrequencySource* noClock(void*) { return nullptr; }
    static void ignoreClock(void*, v1_scheduler::FrequencySource*) {}
};

}  // namespace tq
