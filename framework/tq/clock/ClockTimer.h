// Clock timers: children of peripherals that call their user back after a count of ticks of
// the clock on "clk_in". The 32-bit and 64-bit forms differ only in the width of the counts at
// their ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/checkpoint/SerializationInterface.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/clock/ClockTimer64Impl.h"
#include "framework/tq/clock/TimerPorts.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"

namespace tq {

// Checkpoint text of a timer: the remaining count in decimal, or this when it is not set.
constexpr const char* kTimerNotSetText = "None";

// Reads a checkpointed count: leading white space skipped, no digits give 0, values beyond
// the maximum give the maximum.
uint64_t parseTimerCount(const std::string& text, uint64_t maximum);

template <class Count, class ControlPort, class CallbackPort>
class BasicClockTimer : public ComponentWithSchedulerAccess, public cp::Serializable {
  public:
    BasicClockTimer(const std::string& name, SimulationContext* context)
        : ComponentWithSchedulerAccess(name, context),
          impl(std::make_unique<Impl>(this, getHierarchicalName(), scheduler)) {
        publishPeerPort("clk_in", &clk_in);
        publishPeerPort("timer_callback", &timer_callback);
        publishPeerPort("timer_control", &timer_control);
        clk_in.setClock.template bindMember<&BasicClockTimer::setClock>(this);
        timer_control.set.template bindMember<&BasicClockTimer::set>(this);
        timer_control.cancel.template bindMember<&BasicClockTimer::cancel>(this);
        timer_control.isSet.template bindMember<&BasicClockTimer::isSet>(this);
        timer_control.remaining.template bindMember<&BasicClockTimer::remaining>(this);
        getControlPort().serializeState.template bindMember<&BasicClockTimer::serializeState>(this);
        getControlPort().terminate.template bindMember<&BasicClockTimer::terminate>(this);
    }

    ~BasicClockTimer() override {
        clk_in.disconnectAll();
        impl.reset();
    }

    // The checkpoint text as one string member under the name.
    void serialize(const char* name, cp::SerializationInterface& visitor) override {
        std::string text;
        const bool saving = visitor.isSaving();
        if (saving)
            text = timer_control.isSet() ? std::to_string(timer_control.remaining())
                                         : std::string(kTimerNotSetText);
        visitor.field(name, text);
        if (saving) return;
        if (text == kTimerNotSetText)
            timer_control.cancel();
        else
            timer_control.set(static_cast<Count>(parseTimerCount(text, Count(~Count(0)))));
    }

    ClockTimer64_Impl& getImpl() { return *impl; }

    ClockSignal clk_in;
    CallbackPort timer_callback;
    ControlPort timer_control;

  protected:
    class Impl : public ClockTimer64_Impl {
      public:
        Impl(BasicClockTimer* owner, const std::string& name,
             v1_scheduler::SchedulerInterfaceForComponents* scheduler)
            : ClockTimer64_Impl(name, scheduler), owner(owner) {}
        uint64_t invokeCallback() override { return owner->timer_callback.signal(); }

      private:
        BasicClockTimer* owner;
    };

  private:
    void setClock(v1_scheduler::FrequencySource* source) { impl->setClock(source); }
    void set(Count ticks) { impl->set(ticks); }
    void cancel() { impl->cancel(); }
    bool isSet() { return impl->isSet(); }
    Count remaining() { return static_cast<Count>(impl->remaining()); }
    void terminate() { impl->setClock(nullptr); }
    void serializeState(const char* name, cp::SerializationInterface* visitor) {
        if (visitor) serialize(name, *visitor);
    }

    std::unique_ptr<Impl> impl;
};

class ClockTimer : public BasicClockTimer<uint32_t, TimerControl, TimerCallbackPort> {
  public:
    using BasicClockTimer::BasicClockTimer;
};

class ClockTimer64 : public BasicClockTimer<uint64_t, TimerControl64, TimerCallback64Port> {
  public:
    using BasicClockTimer::BasicClockTimer;
};

}  // namespace tq
