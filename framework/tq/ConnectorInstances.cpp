// The typed connectors the framework provides for its own ports (the control protocol and the
// engine's execution-control ports), compiled once here.
#include <cstdint>
#include <map>
#include <string>

#include "framework/tq/ConnectorInstances.h"
#include "framework/tq/ConnectorTemplates.h"
#include "framework/tq/Params.h"
#include "framework/tq/SKIVTargetTable.h"

namespace ksnapi {
class SKIV;
struct SKIVTargetInfo_t;
}  // namespace ksnapi

namespace tq {

class Runnable;

// uint32_t results are the debug interface's status codes (ksnapi::SKIVReturn_t).
template class SlaveConnector<uint32_t()>;
template class SlaveConnector<uint32_t(Runnable&)>;
template class SlaveConnector<uint32_t(uint32_t)>;
template class SlaveConnector<uint32_t(uint64_t)>;
template class SlaveConnector<uint32_t(ksnapi::SKIV*, ksnapi::SKIVTargetInfo_t*)>;
template class SlaveConnector<ksnapi::CAInterface*()>;
template class SlaveConnector<void*()>;
template class MasterConnector<void()>;
template class SlaveConnector<void()>;
template class SlaveConnector<bool()>;
template class SlaveConnector<std::string(const std::string&)>;
template class MasterConnector<std::string(const std::string&)>;
template class MasterConnector<void(const std::string&)>;
template class SlaveConnector<void(const std::string&)>;
template class MasterConnector<void(uint32_t)>;
template class SlaveConnector<void(void*)>;
template class SlaveConnector<void(const char*)>;
template class SlaveConnector<void(int)>;
template class SlaveConnector<void(const Params&)>;
template class SlaveConnector<void(SKIVMap&, const std::string&)>;
template class MasterConnector<void(const std::string&, int)>;
template class PeerConnector<void()>;

}  // namespace tq

// The framework-typed signatures of the platform's ports (declared in ConnectorInstances.h).
QN_TQ_DIRECTED_SIGNATURES(QN_CONNECTOR_DEFINE)
QN_TQ_PEER_SIGNATURES(QN_CONNECTOR_DEFINE)
