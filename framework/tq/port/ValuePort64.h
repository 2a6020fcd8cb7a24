// A 64-bit value port: one peer behaviour, setValue. An output calls it; driving a port that
// nothing is bound to does nothing.
#pragma once

#include <cstdint>

#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/Port.h"

namespace tq {

class ValuePort64 : public Port {
  public:
    ValuePort64();
    ~ValuePort64() override;

    PeerConnector<void(uint64_t)> setValue;

  private:
    static void ignoreValue(void*, uint64_t) {}
};

}  // namespace tq
