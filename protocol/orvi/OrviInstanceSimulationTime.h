#pragma once
// The simulation-time add-on: simulationTime_run, simulationTime_stop and simulationTime_get,
// and the event source "ORVI_SIMULATION_TIME_EVENT". The owner supplies the delegates that do
// the work and calls notifySimulationTimeEvent when simulation time starts or stops.
// No lock of its own: requests and notifications come on the dispatching thread.
// Lifetime: attached to one instance, whose decoder calls into it and whose event add-on holds
// its stream sets; destroy it before that instance.
#include <cstdint>

#include "protocol/orvi/OrviDelegate.h"

namespace orvi {
namespace r0master {

class OrviEventAddOnInterface;
class OrviEventStreamSetInterface;
class OrviInstance;
class OrviRequestContext;

class OrviInstanceSimulationTime {
  public:
    using RunDelegate = OrviDelegate<>;
    using StopDelegate = OrviDelegate<>;
    // (ticks, tickHz, running) -> code.
    using GetDelegate = OrviDelegate<uint64_t&, uint64_t&, bool&>;

    static constexpr const char* kSourceName = "ORVI_SIMULATION_TIME_EVENT";
    static constexpr const char* kSourceDescription =
        "This event is emitted whenever the simulation time starts or stops progressing.";
    static constexpr const char* kRunFailedMessage = "Failed to run simulation time";
    static constexpr const char* kStopFailedMessage = "Failed to stop simulation time";
    static constexpr const char* kGetFailedMessage = "Failed to get simulation time";

    explicit OrviInstanceSimulationTime(OrviInstance* instance = nullptr,
                                        OrviEventAddOnInterface* eventAddOn = nullptr);
    ~OrviInstanceSimulationTime();
    OrviInstanceSimulationTime(const OrviInstanceSimulationTime&) = delete;
    OrviInstanceSimulationTime& operator=(const OrviInstanceSimulationTime&) = delete;

    void attachTo(OrviInstance* instance);
    void setEventHandler(OrviEventAddOnInterface& eventAddOn);
    void setSimTimeRunDelegate(const RunDelegate& d) { run_ = d; }
    void setSimTimeStopDelegate(const StopDelegate& d) { stop_ = d; }
    void setSimTimeGetDelegate(const GetDelegate& d) { get_ = d; }
    void notifySimulationTimeEvent(int32_t reason);
    uint64_t getEventSourceId() const { return evSrcId_; }

  private:
    void simulationTime_run(OrviRequestContext& context);
    void simulationTime_stop(OrviRequestContext& context);
    void simulationTime_get(OrviRequestContext& context);
    void send(OrviRequestContext& context, const uint64_t* words);

    OrviInstance* instance_ = nullptr;
    OrviEventStreamSetInterface* streams_ = nullptr;
    uint64_t evSrcId_ = ~uint64_t(0);
    RunDelegate run_;
    StopDelegate stop_;
    GetDelegate get_;
};

}  // namespace r0master
}  // namespace orvi
