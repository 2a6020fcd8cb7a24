/*
 * Registers the three mapping behaviours under their names; binding functions to them is the
 * owner's job.
 */
#include "framework/pv/mapper/AddressMapControl.h"

namespace pv {

AddressMapControl::AddressMapControl() {
    addBehaviour("mapRange", &mapRange);
    addBehaviour("unmapRange", &unmapRange);
    addBehaviour("mapDefault", &mapDefault);
}

AddressMapControl::~AddressMapControl() = default;

}  // namespace pv
