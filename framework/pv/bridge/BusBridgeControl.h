// The control port of a bus bridge: the device side revokes direct access it granted over a
// range, and replaces the bridge's slave configuration. No protocol id of its own.
#pragma once

#include <cstdint>

#include "framework/pv/bus/PVConnectorInstances.h"
#include "framework/tq/port/Port.h"

namespace pv {

class BusBridgeControl : public tq::Port {
  public:
    BusBridgeControl();
    ~BusBridgeControl() override;

    // first, last (inclusive).
    tq::SlaveConnector<void(uint64_t, uint64_t)> revokePrefetch;
    tq::SlaveConnector<void(slave_config_t*)> configure;
};

}  // namespace pv
