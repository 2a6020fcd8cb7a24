// The ports of a clock timer: control ("cancel", "set", "isSet", "remaining", implemented by
// the timer) and the callback "signal" its user implements, in 32-bit and 64-bit forms.
#pragma once

#include <cstdint>

#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/port/Port.h"

namespace tq {

template <class Count>
class BasicTimerControl : public Port {
  public:
    BasicTimerControl(const char* protocolId) {
        setProtocolID(protocolId);
        addBehaviour("cancel", &cancel);
        addBehaviour("set", &set);
        addBehaviour("isSet", &isSet);
        addBehaviour("remaining", &remaining);
    }

    SlaveConnector<void()> cancel;
    SlaveConnector<void(Count)> set;
    SlaveConnector<bool()> isSet;
    SlaveConnector<Count()> remaining;
};

// "signal" answers the next interval in clock ticks, 0 to stop; unconnected it answers 0.
template <class Count>
class BasicTimerCallbackPort : public Port {
  public:
    BasicTimerCallbackPort(const char* protocolId) {
        setProtocolID(protocolId);
        addBehaviour("signal", &signal);
        signal.bindDefaultFunction(this, &BasicTimerCallbackPort::noInterval);
    }

    PeerConnector<Count()> signal;

  private:
    static Count noInterval(void*) { return 0; }
};

class TimerControl : public BasicTimerControl<uint32_t> {
  public:
    TimerControl() : BasicTimerControl("ZYL::tq.TimerControl") {}
};
class TimerControl64 : public BasicTimerControl<uint64_t> {
  public:
    TimerControl64() : BasicTimerControl("ZYL::tq.TimerControl64") {}
};
class TimerCallbackPort : public BasicTimerCallbackPort<uint32_t> {
  public:
    TimerCallbackPort() : BasicTimerCallbackPort("ZYL::tq.TimerCallback") {}
};
class TimerCallback64Port : public BasicTimerCallbackPort<uint64_t> {
  public:
    TimerCallback64Port() : BasicTimerCallbackPort("ZYL::tq.TimerCallback64") {}
};

}  // namespace tq
