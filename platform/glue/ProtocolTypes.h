// What the generated protocol interfaces and port adaptors name: the connector instances, the
// bus and signal types, and declarations of the types that travel only by pointer or reference.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "framework/pv/bus/PVConnectorInstances.h"
#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/Port.h"
#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/port/Signal.h"

namespace cp {
class SerializationInterface;
}

namespace tq {
class Params;
class SimulationEngine;
}  // namespace tq
