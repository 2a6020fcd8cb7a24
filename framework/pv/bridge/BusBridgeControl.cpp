#include "framework/pv/bridge/BusBridgeControl.h"

namespace pv {

BusBridgeControl::BusBridgeControl() {
    addBehaviour("revokePrefetch", &revokePrefetch);
    addBehaviour("configure", &configure);
}

BusBridgeControl::~BusBridgeControl() = default;

}  // namespace pv
