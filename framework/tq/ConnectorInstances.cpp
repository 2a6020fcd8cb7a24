// The typed connectors the framework provides for its own ports (the control protocol and the
// engine's execution-control ports), compiled once here.
#include <cstdint>
#include <map>
#include <string>

#include "framework/tq/ConnectorInstances.h"
#include "framework/tq/ConnectorTemplates.h"
#include "framework/tq/Params.h"
#include "framework/tq/SKIVTargetTable.h"

// The signatures declared in ConnectorInstances.h.
QN_TQ_DIRECTED_SIGNATURES(QN_CONNECTOR_DEFINE)
QN_TQ_PEER_SIGNATURES(QN_CONNECTOR_DEFINE)
