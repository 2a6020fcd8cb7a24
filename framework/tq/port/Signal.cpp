#include "framework/tq/port/Signal.h"

namespace tq {

Signal::Signal() {
    setProtocolID(kProtocolId);
    addBehaviour("setValue", &setValue);
    setValue.bindDefaultFunction(this, &ignoreValue);
}

Signal::~Signal() = default;

StateSignal::StateSignal() {
    setProtocolID(kProtocolId);
    addBehaviour("getValue", &getValue);
}

StateSignal::~StateSignal() = default;

}  // namespace tq
