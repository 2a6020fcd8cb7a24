/*
 * Registers the setValue behaviour and binds ignoreValue as its default.
 */
#include "framework/tq/Signal.h"

namespace tq {

Signal::Signal() {
    setProtocolID(kProtocolId);
    addBehaviour("setValue", &setValue);
    setValue.bindDefaultFunction(this, &ignoreValue);
}

Signal::~Signal() = default;

}  // namespace tq
