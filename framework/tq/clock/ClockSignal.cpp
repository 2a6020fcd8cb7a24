/*
 * Registers the four clock behaviours and gives defaults to getClock and setClock, the two that
 * pass a source; rateInHz and currentTicks get none here.
 */
#include "framework/tq/clock/ClockSignal.h"

namespace tq {

ClockSignal::ClockSignal() {
    setProtocolID(kProtocolId);
    addBehaviour("rateInHz", &rateInHz);
    addBehaviour("currentTicks", &currentTicks);
    addBehaviour("getClock", &getClock);
    addBehaviour("setClock", &setClock);
    getClock.bindDefaultFunction(this, &ClockSignal::noClock);
    setClock.bindDefaultFunction(this, &ClockSignal::ignoreClock);
}

ClockSignal::~ClockSignal() = default;

}  // namespace tq
