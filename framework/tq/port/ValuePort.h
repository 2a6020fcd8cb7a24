// A 32-bit value port: one peer behaviour, setValue, and no protocol name. An output calls it;
// driving a port that nothing is bound to does nothing.
#pragma once

#include <cstdint>

#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/Port.h"

namespace tq {

class ValuePort : public Port {
  public:
    ValuePort();
    ~ValuePort() override;

    PeerConnector<void(uint32_t)> setValue;

  private:
    static void ignoreValue(void*, uint32_t) {}
};

}  // namespace tq
