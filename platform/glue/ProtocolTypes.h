// What the generated protocol interfaces and port adaptors name: the connector instances, the
// bus and signal types, and declarations of the types that travel only by pointer or reference.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "framework/pv/PVConnectorInstances.h"
#include "framework/tq/ConnectorInstances.h"
#include "framework/tq/Port.h"
#include "framework/tq/SKIVTargetTable.h"
#include "framework/tq/Signal.h"

namespace cp {
class SerializationInterface;
}

namespace tq {
class Params;
class SimulationEngine;
}  // namespace tq
