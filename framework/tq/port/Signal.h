// The signal port ("ZYL::tq.Signal"): one peer behaviour, setValue, carrying the line's level.
// An input binds setValue; an output calls it and reaches every input joined to it. Driving a
// port that nothing is bound to does nothing (a default binding answers).
#pragma once

#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/Port.h"
#include "framework/tq/port/SignalState.h"

namespace tq {

class Signal : public Port {
  public:
    using State = SignalState;
    static constexpr State Set = State::Set;
    static constexpr State Clear = State::Clear;
    static constexpr const char* kProtocolId = "ZYL::tq.Signal";
    static constexpr const char* kProtocolName = "Signal";

    Signal();
    ~Signal() override;

    PeerConnector<void(State)> setValue;

  private:
    static void ignoreValue(void*, State) {}
};

// A signal whose level can be read back ("ZYL::tq.StateSignal"): setValue as the signal has it
// (silent when unconnected), then the peer behaviour getValue, which has no default: reading a
// line that nothing answers is reported as a call to an undefined behaviour.
class StateSignal : public Signal {
  public:
    static constexpr const char* kProtocolId = "ZYL::tq.StateSignal";
    static constexpr const char* kProtocolName = "StateSignal";

    StateSignal();
    ~StateSignal() override;

    PeerConnector<State()> getValue;
};

}  // namespace tq
