// What the generated protocol interfaces and port adaptors name: the connector instances, the
// bus and signal types, and declarations of the types that travel only by pointer or reference.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "framework/pv/bus/PVConnectorInstances.h"
#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/Port.h"
#include "framework/tq/port/Signal.h"

// One ethernet frame on the virtual ethernet link, over bytes the caller owns for the duration of
// the call only: a callee that needs the bytes later copies them before it returns. The views are
// computed from `data` and `length` and never checked; `fcs` is null for a frame shorter than
// its four check bytes.
struct EthernetFrame {
    EthernetFrame(const uint8_t* bytes, int32_t count)
        : data(bytes),
          length(count),
          destination(bytes),
          source(bytes + 6),
          type(bytes + 12),
          fcs(count >= 4 ? bytes + count - 4 : nullptr) {}

    const uint8_t* data;
    int32_t length;
    const uint8_t* destination;
    const uint8_t* source;
    const uint8_t* type;
    const uint8_t* fcs;
};

namespace cp {
class SerializationInterface;
}

namespace tq {
class Params;
class SimulationEngine;
}  // namespace tq
