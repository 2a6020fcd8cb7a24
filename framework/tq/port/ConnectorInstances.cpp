// The typed connectors the framework provides for its own ports (the control protocol and the
// engine's execution-control ports), compiled once here.
#include "framework/tq/port/ConnectorInstances.h"

#include <cstdint>
#include <map>
#include <string>

#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/port/ConnectorTemplates.h"

// The signatures declared in ConnectorInstances.h.
QN_TQ_DIRECTED_SIGNATURES(QN_CONNECTOR_DEFINE)
QN_TQ_PEER_SIGNATURES(QN_CONNECTOR_DEFINE)
