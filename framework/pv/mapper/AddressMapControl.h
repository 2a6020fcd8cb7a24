// The address-map control port of a bus decoder: its owner maps ranges (each a new master port
// of the decoder), a default range, and removes them again. No protocol id of its own.
#pragma once

#include <cstdint>

#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/Port.h"

namespace pv {

class AddressMapControl : public tq::Port {
  public:
    AddressMapControl();
    ~AddressMapControl() override;

    // (first, last, remap first, remap last), all inclusive; returns the new range port.
    tq::SlaveConnector<tq::Port*(uint64_t, uint64_t, uint64_t, uint64_t)> mapRange;
    tq::SlaveConnector<void(tq::Port*)> unmapRange;
    tq::SlaveConnector<tq::Port*()> mapDefault;
};

}  // namespace pv
