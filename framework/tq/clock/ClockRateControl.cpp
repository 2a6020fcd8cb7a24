/*
 * Registers the 32-bit and 64-bit rate setters, neither with a default.
 */
#include "framework/tq/clock/ClockRateControl.h"

namespace tq {

ClockRateControl::ClockRateControl() {
    setProtocolID(kProtocolId);
    addBehaviour("set", &set);
    addBehaviour("set64", &set64);
}

ClockRateControl::~ClockRateControl() = default;

}  // namespace tq
