// The port through which a clock divider's ratio is changed while the simulation runs.
#pragma once

#include <cstdint>

#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/port/Port.h"

namespace tq {

class ClockRateControl : public Port {
  public:
    static constexpr const char* kProtocolId = "ZYL::tq.ClockRateControl";

    ClockRateControl();
    ~ClockRateControl() override;

    PeerConnector<void(uint32_t, uint32_t)> set;
    PeerConnector<void(uint64_t, uint64_t)> set64;
};

}  // namespace tq
